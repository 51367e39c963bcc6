// The line editor against Linux's own line editing, for the keys both have
// (no cursor movement, no word erase), on ASCII lines or with iutf8: the
// same keys under the same settings must hand the same lines to a read and
// draw the same screen. Then what the kernel has no say in: a full line,
// signal keys, a redraw, the cursor, words, history.

#include "line_editor.hpp"

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/kernel_line_editing.hpp"
#include "support/screen.hpp"
#include "support/table_rows.hpp"

namespace {

using namespace std::string_literals;

// A change to a fresh terminal's settings, as stty would make it.
using setting = void (*)(termios&);

void as_is(termios&) {}
void no_echoctl(termios& m) {
    m.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
}
void no_echoe(termios& m) {
    m.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
}
void no_echoke(termios& m) {
    m.c_lflag &= ~static_cast<tcflag_t>(ECHOKE);
}
void no_echok(termios& m) {
    m.c_lflag &= ~static_cast<tcflag_t>(ECHOK | ECHOKE);
}
void echoprt(termios& m) {
    m.c_lflag |= ECHOPRT;
}
void no_echo(termios& m) {
    m.c_lflag &= ~static_cast<tcflag_t>(ECHO);
}
void no_echo_but_newlines(termios& m) {
    m.c_lflag = (m.c_lflag & ~static_cast<tcflag_t>(ECHO)) | ECHONL;
}
void no_iexten(termios& m) {
    m.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
}
void no_iutf8(termios& m) {
    m.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
}
void no_icrnl(termios& m) {
    m.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
}
void igncr(termios& m) {
    m.c_iflag |= IGNCR;
}
void xtabs(termios& m) {
    m.c_oflag = (m.c_oflag & ~static_cast<tcflag_t>(TABDLY)) | TAB3;
}
void own_keys(termios& m) {
    m.c_cc[VERASE] = 010;  // Ctrl-H
    m.c_cc[VKILL] = 'K';
    m.c_cc[VWERASE] = 'W';
    m.c_cc[VEOF] = 'D';
    m.c_cc[VEOL] = ';';
    m.c_cc[VEOL2] = ',';
    m.c_cc[VREPRINT] = 'R';
    m.c_cc[VLNEXT] = 'V';
}
void own_line_ends_without_iexten(termios& m) {
    m.c_cc[VEOL] = ';';
    m.c_cc[VEOL2] = ',';
    m.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
}

struct row {
    const char* name;
    setting change;
    std::string typed;
    std::string prompt = "Fraction:> ";
    // The kernel's rarely used echo styles went: the same lines, each
    // shown as the common style shows it.
    bool same_screen = true;
};

void PrintTo(const row& r, std::ostream* out) {
    *out << r.name;
}

class AgainstTheKernel : public testing::TestWithParam<row> {};

TEST_P(AgainstTheKernel, SameLinesAndSameScreen) {
    termios mode = oracle::line_mode();
    GetParam().change(mode);
    const oracle::edited kernel = oracle::kernel_edits(mode, GetParam().prompt, GetParam().typed);
    const oracle::edited program = oracle::program_edits(mode, GetParam().prompt, GetParam().typed);
    ASSERT_FALSE(kernel.failed || program.failed) << "no pseudo-terminal";
    ASSERT_FALSE(kernel.lines.empty() && kernel.shown.size() <= GetParam().prompt.size())
        << "the kernel did nothing: the row shows nothing";
    EXPECT_EQ(program.lines, kernel.lines);
    if (!GetParam().same_screen) {
        return;
    }
    EXPECT_EQ(oracle::visible(program.shown), oracle::visible(kernel.shown));
    screen kernel_screen;
    screen program_screen;
    kernel_screen.feed(kernel.shown);
    program_screen.feed(program.shown);
    EXPECT_EQ(program_screen.text(), kernel_screen.text());
}

const std::string utf8 = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf";

const row rows[] = {
    {"TextAndEnter", as_is, "1/2 1/3\r"},
    {"LineFeedAndSeveralLines", as_is, "a\nb\r\r"},
    {"Utf8", as_is, utf8 + "\r"},
    {"ControlCharacters", as_is, "a\x02\t\x07\x1f\0b\x1d\r"s},
    {"C1BytesAreNotControlCharacters", as_is,
     "\xc2\x9b"
     "2J\x85\r"},
    {"Erase", as_is,
     "12\x7f"
     "3\r"},
    // One column each: the kernel erases a wide character's first only.
    {"EraseAUtf8CharacterWhole", as_is, "a\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf\x7f\x7f\r"},
    {"EraseAUtf8CharacterAtTheStart", as_is,
     "\xe2\x82\xac\x7f"
     "x\r"},
    {"EraseACaretForm", as_is, "a\x02\x7f\x1d\x7f\r"},
    {"EraseTabsAfterThePrompt", as_is,
     "a\tbc\tdefghijk\t\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\r"},
    {"EraseTabAfterAControlCharacter", as_is, "\x02\t\x7f\x7f\r"},
    {"EraseTabWithAPromptPastEight", as_is,
     "\t\x7f"
     "x\r",
     "Left Fraction:> "},
    {"EraseMoreThanThereIs", as_is,
     "ab\x7f\x7f\x7f\x7f"
     "c\r"},
    {"Kill", as_is,
     "ab c\xe2\x82\xac\x15"
     "d\r"},
    {"WordEraseOfAWordAlone", as_is, "ab_c\xc3\xa9 \xe2\x82\xac\x17\x17\r"},
    {"LiteralNext", as_is,
     "a\x16\x7f\x16\x15\x16\x17\x16\x04\x16\n\x16\x16"
     "b\r"},
    // The carriage return stays one: Enter, after literal next, is text.
    {"LiteralNextThenEnter", as_is, "a\x16\rb\r"},
    {"Reprint", as_is, "1/2\x02\x12 1/3\r"},
    {"EndOfFileAloneAndInALine", as_is,
     "ab\x04"
     "cd\x04\x04"},
    {"EndOfFileErasesNothingAfterIt", as_is,
     "ab\x04\x7f"
     "c\r"},
    {"NoEchoctl", no_echoctl,
     "a\x02\x7f\x02\t\x7f\x7f"
     "b\x1d"
     "c\r"},
    {"NoEchoe", no_echoe,
     "abc\x7f\x7f\x15"
     "d\r",
     "Fraction:> ", false},
    {"NoEchoke", no_echoke,
     "abc\x15"
     "d\r",
     "Fraction:> ", false},
    {"NoEchok", no_echok,
     "abc\x15"
     "d\r",
     "Fraction:> ", false},
    {"Echoprt", echoprt,
     "abc\x7f\x7f"
     "d\xe2\x82\xac\x7f\x7f"
     "e\r",
     "Fraction:> ", false},
    {"EchoprtThenEnter", echoprt, "ab\x7f\rc\r", "Fraction:> ", false},
    {"EraseATabAfterACarriageReturn", no_icrnl, "b\t\r\x7f\x7f\x15\n"},
    {"NoEcho", no_echo,
     "ab\x7f"
     "c\x15"
     "d\r"},
    {"NoEchoButNewlines", no_echo_but_newlines, "ab\r\r"},
    {"NoIexten", no_iexten,
     "ab\x17"
     "c\x16\x12\r"},
    {"NoIutf8OnAsciiLines", no_iutf8,
     "ab\x7f\x15"
     "cd\x7f\r"},
    {"NoIcrnl", no_icrnl, "ab\rc\n"},
    {"Igncr", igncr, "ab\r\ncd\r\n"},
    {"IgncrButALiteralCarriageReturn", igncr, "a\x16\rb\r\n"},
    {"TabsAsSpaces", xtabs, "a\tb\x7f\x7f\x7f\r"},
    {"OwnKeys", own_keys, "12\b3Kab cWxyVKz;de,fg\n1RDhD"},
    // The second line end is one of the extensions: text without them.
    {"SecondLineEndWithoutIexten", own_line_ends_without_iexten, "1;2,3\r"},
};

INSTANTIATE_TEST_SUITE_P(Rows, AgainstTheKernel, testing::ValuesIn(rows), table_rows::row_name{});

struct outcome {
    std::string echo;
    std::vector<std::string> handed;
};

outcome play(line_editor& discipline, std::string_view typed) {
    outcome got;
    for (const char c : typed) {
        const line_editor::event what = discipline.take(static_cast<unsigned char>(c));
        got.echo += discipline.echo();
        if (what == line_editor::event::line_ended) {
            const auto line = discipline.line();
            got.handed.emplace_back(line.begin(), line.end());
        } else if (what == line_editor::event::input_ended) {
            got.handed.emplace_back("<end>");
        } else if (what == line_editor::event::signal) {
            got.handed.emplace_back("<signal>");
        }
    }
    return got;
}

const std::string erase = "\b \b";

// Where a full line differs from today's kernels on purpose: they show the
// keys they then drop. Here a key that would not fit rings instead, and
// erasing makes room again.
TEST(LineEditorLimit, AFullLineRingsAndKeepsRoomForItsEnd) {
    line_editor editor;
    const std::string most(line_editor::capacity - 1, 'a');
    const outcome got = play(editor, most +
                                         "b\xc3\xa9\x7f"
                                         "c\n");
    EXPECT_EQ(got.echo, most + "\a\a" + erase + "c\n");
    ASSERT_EQ(got.handed.size(), 1u);
    EXPECT_EQ(got.handed[0], most.substr(1) + "c\n");
}

// The signal keys are shown as the terminal shows them and reported; the
// line so far stays, to go on with after a stop.
TEST(LineEditorSignals, SignalKeysAreShownReportedAndKeepTheLine) {
    struct key_row {
        char key;
        line_editor::signal_key signal;
    };
    const key_row keys[] = {{'\x03', line_editor::signal_key::interrupt},
                            {'\x1c', line_editor::signal_key::quit},
                            {'\x1a', line_editor::signal_key::suspend}};
    for (const key_row& r : keys) {
        line_editor editor;
        play(editor, "1/2");
        EXPECT_EQ(editor.take(static_cast<unsigned char>(r.key)), line_editor::event::signal);
        EXPECT_EQ(editor.signal(), r.signal);
        EXPECT_EQ(editor.echo(), std::string("^") + static_cast<char>(r.key ^ 0x40));
        const outcome rest = play(editor, "\n");
        EXPECT_EQ(rest.handed, std::vector<std::string>{"1/2\n"});
    }
    line_editor without_signals;
    line_settings settings;
    settings.isig = false;
    without_signals.configure(settings);
    EXPECT_EQ(play(without_signals, "a\x03\n").handed, std::vector<std::string>{"a\x03\n"});
}

// Flow control is the terminal's own while lines are read; typed while a key
// was awaited, its keys reach the line editing, which drops them.
TEST(LineEditorFlowControl, StartAndStopKeysAreNoText) {
    line_editor with_flow_control;
    EXPECT_EQ(play(with_flow_control,
                   "a\x13"
                   "b\x11\n")
                  .handed,
              std::vector<std::string>{"ab\n"});
    line_editor without;
    line_settings settings;
    settings.ixon = false;
    without.configure(settings);
    const outcome got = play(without, "a\x13\n");
    EXPECT_EQ(got.handed, std::vector<std::string>{"a\x13\n"});
    EXPECT_EQ(got.echo, "a^S\n");
}

// After a stop the prompt and the line so far are drawn again on a row of
// their own, which without a screen to draw on takes a line feed, and
// erasing goes on from there.
TEST(LineEditorRedraw, ThePromptAndTheLineSoFar) {
    line_editor editor;
    editor.note_output("\n\n--> Enter two Fractions\n  Left Fraction:> ");
    play(editor, "1/2\x02");
    editor.redraw();
    EXPECT_EQ(editor.echo(), "\n  Left Fraction:> 1/2^B");
    // The tab began at column 23 (18 of prompt, 5 of line): one back.
    EXPECT_EQ(play(editor, "\t\x7f").echo, "\t\b");
    line_settings quiet;
    quiet.echo = false;
    editor.configure(quiet);
    editor.redraw();
    EXPECT_EQ(editor.echo(), "\n  Left Fraction:> ");
}

// Keys as terminals send them, on a screen that can move the cursor: the
// line handed over, and libvterm's row with the cursor where it stands.
struct key_row {
    const char* name;
    std::string typed;
    std::string line;  // before Enter
    int cursor;        // its column, after the prompt "> "
};

void PrintTo(const key_row& r, std::ostream* out) {
    *out << r.name;
}

class CursorKeys : public testing::TestWithParam<key_row> {};

TEST_P(CursorKeys, EditTheLineWhereTheCursorIs) {
    const key_row& r = GetParam();
    line_editor editor;
    editor.set_screen(xterm_screen(80));
    editor.note_output("> ");
    screen drawn(24, 80);
    drawn.feed("> ");
    drawn.feed(play(editor, r.typed).echo);
    EXPECT_EQ(drawn.shown_rows(), std::vector<std::string>{"> " + r.line});
    EXPECT_EQ(drawn.cursor(), std::make_pair(0, r.cursor));
    const outcome ended = play(editor, "\n");
    EXPECT_EQ(ended.handed, std::vector<std::string>{r.line + "\n"});
}

const std::string left = "\x1b[D";

const key_row key_rows[] = {
    {"LeftTwiceThenADigit", "1/3" + left + left + "2", "12/3", 4},
    {"LeftInApplicationModeAndRight",
     "1/3\x1bOD\x1bOD\x1b[C"
     "4",
     "1/43", 5},
    {"HomeEndAndTheirControlKeys",
     "2/3\x1b[H"
     "1 \x1b[F x\x01"
     "(\x05)",
     "(1 2/3 x)", 11},
    {"HomeAndEndAsVt220Keys",
     "b\x1b[1~"
     "a\x1b[4~"
     "c",
     "abc", 5},
    {"CtrlLeftAndRightAWordOfDigits",
     "1/2 3/4\x1b[1;5D\x1b[1;5Dx\x1b[1;5C"
     "y",
     "1/2 x3y/4", 9},
    {"AltBAndAltF",
     "1/2 3/4\x1b"
     "b\x1b"
     "b\x1b"
     "bx\x1b"
     "fy",
     "1/x2y 3/4", 7},
    {"RxvtCtrlLeft",
     "ab cd\x1bOd"
     "x",
     "ab xcd", 6},
    {"DeleteUnderTheCursor", "1/23" + left + left + "\x1b[3~", "1/3", 4},
    {"CtrlKToTheEnd", "1/2 3/4" + left + left + "\x0b", "1/2 3", 7},
    {"KillBeforeTheCursor", "1/2 3/4" + left + left + "\x15", "/4", 2},
    {"WordEraseTakesAWholeFraction",
     "1/2 9/9\x17"
     "1/3",
     "1/2 1/3", 9},
    {"WordEraseBackToABlankFromTheCursor", "1/2 3/4" + left + left + "\x17", "1/2 /4", 6},
    {"AltBackspaceAWordOfDigits", "1/2 3/45\x1b\x7f", "1/2 3/", 8},
    {"EraseBeforeTheCursor", "123" + left + "\x7f", "13", 3},
    {"CtrlHErasesToo", "123\b", "12", 4},
    {"KeysWithoutMeaningLeaveTheLine",
     "1/2\x1b[1;2D\x1b[1;3D\x1bOP\x1b[15~\x1b[5~\x1b[6~\x1b[2~\x1b[1;2A\x1b"
     "x",
     "1/2", 5},
    {"EscapeThenEnterIsEnter", "12\x1b", "12", 4},
    {"PasteBracketsAreNoText", "\x1b[200~1/2 3/4\x1b[201~", "1/2 3/4", 9},
    {"WideAndCombiningCharactersAreOneStep",
     "a\xe6\xbc\xa2"
     "e\xcc\x81" +
         left + left + "x",
     "ax\xe6\xbc\xa2"
     "e\xcc\x81",
     4},
};

INSTANTIATE_TEST_SUITE_P(Rows, CursorKeys, testing::ValuesIn(key_rows), table_rows::row_name{});

// Where one of readline's keys is a key of the terminal's settings, the
// setting wins; the entry's own names for keys count beside the common ones.
TEST(LineEditorKeys, SettingsWinAndTheEntryNamesKeys) {
    line_editor editor;
    editor.set_screen(xterm_screen(80));
    line_settings settings;
    settings.kill = 0x01;  // Ctrl-A
    editor.configure(settings);
    key_names names;
    names.left = "\x1b[99z";
    editor.set_keys(names);
    EXPECT_EQ(play(editor, "ab\x1b[99z\x01x\n").handed, std::vector<std::string>{"xb\n"});
}

// Up and Down: the lines entered before, one history for every line read,
// empty lines not kept; Down past the newest gives back what was typed; an
// edited line, entered, is a new one.
TEST(LineEditorHistory, UpAndDownBringBackEarlierLines) {
    line_editor editor;
    editor.set_screen(xterm_screen(80));
    const std::string up = "\x1b[A";
    const std::string down = "\x1b[B";
    const outcome got = play(editor, "1/2\n\n3/4\n" + up + "\n5" + up + up + up + up + down + down +
                                         down + "6\n" + up + up +
                                         "\x7f"
                                         "9\n" +
                                         up + up + "\n");
    EXPECT_EQ(got.handed,
              (std::vector<std::string>{"1/2\n", "\n", "3/4\n", "3/4\n", "56\n", "3/9\n", "56\n"}));
}

// An edit to a recalled line stays with its entry while Up and Down go
// through the history, beside the line being typed; after Enter every entry
// is again as it was entered.
TEST(LineEditorHistory, EditsStayWithTheirEntriesUntilTheLineEnds) {
    line_editor editor;
    editor.set_screen(xterm_screen(80));
    const std::string up = "\x1b[A";
    const std::string down = "\x1b[B";
    play(editor, "1/2\n1/3\n1/4\n");
    const outcome got = play(editor, "x" + up +
                                         "\x7f"
                                         "5" +
                                         up +
                                         "\x7f"
                                         "6" +
                                         down + "7" + down + "y" + up + up + "\n" + up + up + "\n" +
                                         up + up + up + up + "\n");
    EXPECT_EQ(got.handed, (std::vector<std::string>{"1/6\n", "1/4\n", "1/3\n"}));
}

// With every place taken, a new edit forgets the one made longest ago.
TEST(LineEditorHistory, AFullStoreOfEditsForgetsTheOldest) {
    history_edits<2, 4> edits;
    const auto text = [](std::string_view s) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()),
                                              s.size());
    };
    const auto found = [&](std::size_t entry) {
        const auto got = edits.find(entry);
        return got ? std::string(got->begin(), got->end()) : std::string("<none>");
    };
    edits.keep(1, text("a"));
    edits.keep(2, text("b"));
    edits.keep(1, text("cc"));
    edits.keep(3, text("d"));
    EXPECT_EQ(found(1), "cc");
    EXPECT_EQ(found(2), "<none>");
    EXPECT_EQ(found(3), "d");
    edits.forget(1);
    edits.keep(4, text("e"));
    EXPECT_EQ(found(1), "<none>");
    EXPECT_EQ(found(3), "d");
    EXPECT_EQ(found(4), "e");
    edits.clear();
    EXPECT_EQ(found(3), "<none>");
}

// Without a screen to move the cursor on (TERM=dumb, no width), the keys
// that need it ring the bell, and none of their bytes reach the line.
TEST(LineEditorPlain, KeysThatMoveTheCursorRing) {
    line_editor editor;
    const outcome got = play(editor,
                             "12\x1b[D\x1b[H\x01"
                             "3\x1b[A\n");
    EXPECT_EQ(got.handed, std::vector<std::string>{"123\n"});
    EXPECT_EQ(got.echo, "12\a\a\a3\n");
}

// A character is a UTF-8 character wherever the bytes are one, whatever
// iutf8 says: erase takes it whole; a byte of none is one.
TEST(LineEditorCharacters, EraseTakesAUtf8CharacterWhole) {
    line_editor editor;
    EXPECT_EQ(play(editor, "a\xe2\x82\xac\x7f\n").handed, std::vector<std::string>{"a\n"});
    EXPECT_EQ(play(editor, "a\xe9\xe2\x82\x7f\n").handed, std::vector<std::string>{"a\xe9\n"});
}

}  // namespace
