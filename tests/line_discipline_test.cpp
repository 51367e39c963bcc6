// The program's line editing against Linux's own: the same keys under the
// same settings must hand the same lines to a read and draw the same screen.
// Then what the kernel has no say in: a full line, signal keys, a redraw.

#include "line_discipline.hpp"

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
    m.c_oflag |= XTABS;
}
// A return at column 0 is not written, and moves no column; control
// characters echo as they are, and a return is no line end.
void no_cr_at_column_zero_shown_raw(termios& m) {
    m.c_oflag |= ONOCR;
    m.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    m.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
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

// Each after Ctrl-V, taken as it is.
std::string literally(char c, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += '\x16';
        out += c;
    }
    return out;
}

struct row {
    const char* name;
    setting change;
    std::string typed;
    std::string prompt = "Fraction:> ";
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
    {"ControlCharacters", as_is, "a\x01\t\x07\x1f\0b\x1b[2J\x1b[A\r"s},
    {"C1BytesAreNotControlCharacters", as_is,
     "\xc2\x9b"
     "2J\x85\r"},
    {"Erase", as_is,
     "12\x7f"
     "3\r"},
    {"EraseAUtf8CharacterWhole", as_is, "a" + utf8 + "\x7f\x7f\x7f\r"},
    {"EraseAUtf8CharacterAtTheStart", as_is,
     "\xe2\x82\xac\x7f"
     "x\r"},
    {"EraseACaretForm", as_is, "a\x01\x7f\x1b\x7f\r"},
    {"EraseTabsAfterThePrompt", as_is,
     "a\tbc\tdefghijk\t\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\r"},
    {"EraseTabAfterAControlCharacter", as_is, "\x01\t\x7f\x7f\r"},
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
    {"WordErase", as_is,
     "1/2 3/4 \t\x17"
     "5/6\x17\x17\x17"
     "x\r"},
    {"WordEraseOverUtf8AndUnderscores", as_is, "ab_c\xc3\xa9 \xe2\x82\xac\x17\x17\r"},
    {"LiteralNext", as_is,
     "a\x16\x7f\x16\x15\x16\x17\x16\x04\x16\n\x16\x16"
     "b\r"},
    {"Reprint", as_is, "1/2\x01\x12 1/3\r"},
    {"EndOfFileAloneAndInALine", as_is,
     "ab\x04"
     "cd\x04\x04"},
    {"EndOfFileErasesNothingAfterIt", as_is,
     "ab\x04\x7f"
     "c\r"},
    {"NoEchoctl", no_echoctl,
     "a\x01\x7f\x02\t\x7f\x7f"
     "b\x1b"
     "c\r"},
    {"NoEchoe", no_echoe,
     "abc\x7f\x7f\x15"
     "d\r"},
    {"NoEchoke", no_echoke,
     "abc\x15"
     "d\r"},
    {"NoEchok", no_echok,
     "abc\x15"
     "d\r"},
    {"Echoprt", echoprt,
     "abc\x7f\x7f"
     "d\xe2\x82\xac\x7f\x7f\x7f\x7f"
     "e\r"},
    {"EchoprtThenEnter", echoprt, "ab\x7f\rc\r"},
    {"EraseATabAfterACarriageReturn", no_icrnl, "b\t\r\x7f\x7f\x15\n"},
    {"EchoprtOverUtf8ThenTabs", echoprt,
     "aaa1_b\xac_\x17"
     "a__\t\t\xc3\t_\xa9\t\t\r",
     ">>>>>>>>>>>>>>>\t"},
    {"NoEcho", no_echo,
     "ab\x7f"
     "c\x15"
     "d\r"},
    {"NoEchoButNewlines", no_echo_but_newlines, "ab\r\r"},
    {"NoIexten", no_iexten,
     "ab\x17"
     "c\x16\x12\r"},
    {"NoIutf8", no_iutf8, "a\xe2\x82\xac\x7f\x7f\r"},
    {"NoIcrnl", no_icrnl, "ab\rc\n"},
    {"Igncr", igncr, "ab\r\ncd\r\n"},
    {"TabsAsSpaces", xtabs, "a\tb\x7f\x7f\x7f\r"},
    // Literal backspaces take the cursor to column 0, where a literal return
    // is dropped; the tab after it is still counted from the line's start.
    {"ReturnDroppedAtColumnZeroThenTabErased", no_cr_at_column_zero_shown_raw,
     "a" + literally('\b', 12) + literally('\r', 1) +
         "\t\x7f"
         "b\n"},
    {"OwnKeys", own_keys, "12\b3Kab cWxyVKz;de,fg\n1RDhD"},
    // The second line end is one of the extensions: text without them.
    {"SecondLineEndWithoutIexten", own_line_ends_without_iexten, "1;2,3\r"},
};

INSTANTIATE_TEST_SUITE_P(Rows, AgainstTheKernel, testing::ValuesIn(rows), table_rows::row_name{});

struct outcome {
    std::string echo;
    std::vector<std::string> handed;
};

outcome play(line_discipline& discipline, std::string_view typed) {
    outcome got;
    for (const char c : typed) {
        const line_discipline::event what = discipline.take(static_cast<unsigned char>(c));
        got.echo += discipline.echo();
        if (what == line_discipline::event::line_ended) {
            const auto line = discipline.line();
            got.handed.emplace_back(line.begin(), line.end());
        } else if (what == line_discipline::event::input_ended) {
            got.handed.emplace_back("<end>");
        } else if (what == line_discipline::event::signal) {
            got.handed.emplace_back("<signal>");
        }
    }
    return got;
}

const std::string erase = "\b \b";

// Where a full line differs from today's kernels on purpose: they show the
// keys they then drop. Here a key that would not fit rings instead, and
// erasing makes room again.
TEST(LineDisciplineLimit, AFullLineRingsAndKeepsRoomForItsEnd) {
    line_discipline discipline;
    const std::string most(line_discipline::capacity - 1, 'a');
    const outcome got = play(discipline, most +
                                             "b\xc3\xa9\x7f"
                                             "c\n");
    EXPECT_EQ(got.echo, most + "\a\a\a" + erase + "c\n");
    ASSERT_EQ(got.handed.size(), 1u);
    EXPECT_EQ(got.handed[0], most.substr(1) + "c\n");
}

// The signal keys are shown as the terminal shows them and reported; the
// line so far stays, to go on with after a stop.
TEST(LineDisciplineSignals, SignalKeysAreShownReportedAndKeepTheLine) {
    struct key_row {
        char key;
        line_discipline::signal_key signal;
    };
    const key_row keys[] = {{'\x03', line_discipline::signal_key::interrupt},
                            {'\x1c', line_discipline::signal_key::quit},
                            {'\x1a', line_discipline::signal_key::suspend}};
    for (const key_row& r : keys) {
        line_discipline discipline;
        play(discipline, "1/2");
        EXPECT_EQ(discipline.take(static_cast<unsigned char>(r.key)),
                  line_discipline::event::signal);
        EXPECT_EQ(discipline.signal(), r.signal);
        EXPECT_EQ(discipline.echo(), std::string("^") + static_cast<char>(r.key ^ 0x40));
        const outcome rest = play(discipline, "\n");
        EXPECT_EQ(rest.handed, std::vector<std::string>{"1/2\n"});
    }
    line_discipline without_signals;
    line_settings settings;
    settings.isig = false;
    without_signals.configure(settings);
    EXPECT_EQ(play(without_signals, "a\x03\n").handed, std::vector<std::string>{"a\x03\n"});
}

// Flow control is the terminal's own while lines are read; typed while a key
// was awaited, its keys reach the line editing, which drops them.
TEST(LineDisciplineFlowControl, StartAndStopKeysAreNoText) {
    line_discipline with_flow_control;
    EXPECT_EQ(play(with_flow_control,
                   "a\x13"
                   "b\x11\n")
                  .handed,
              std::vector<std::string>{"ab\n"});
    line_discipline without;
    line_settings settings;
    settings.ixon = false;
    without.configure(settings);
    const outcome got = play(without, "a\x13\n");
    EXPECT_EQ(got.handed, std::vector<std::string>{"a\x13\n"});
    EXPECT_EQ(got.echo, "a^S\n");
}

// After a stop the prompt and the line so far are drawn again from the
// start of a line, and erasing goes on from there.
TEST(LineDisciplineRedraw, ThePromptAndTheLineSoFar) {
    line_discipline discipline;
    discipline.note_output("\n\n--> Enter two Fractions\n  Left Fraction:> ");
    play(discipline, "1/2\x01");
    discipline.redraw();
    EXPECT_EQ(discipline.echo(), "  Left Fraction:> 1/2^A");
    // The tab began at column 23 (18 of prompt, 5 of line): one back.
    EXPECT_EQ(play(discipline, "\t\x7f").echo, "\t\b");
    line_settings quiet;
    quiet.echo = false;
    discipline.configure(quiet);
    discipline.redraw();
    EXPECT_EQ(discipline.echo(), "  Left Fraction:> ");
}

// Word erase takes a word as the kernel counts words: Linux's letters, digits
// and "_", or, elsewhere, whatever lies between blanks; with what follows it.
TEST(LineDisciplineWords, TheWordClassDecidesWhatWordEraseTakes) {
    struct word_row {
        word_class words;
        std::string_view typed;
        std::string_view handed;
    };
    const word_row word_rows[] = {
        {word_class::letters_digits_underscore, "1/2 3/4\x17\n", "1/2 3/\n"},
        {word_class::non_blank, "1/2 3/4\x17\n", "1/2 \n"},
        {word_class::letters_digits_underscore, "a+b  \x17\n", "a+\n"},
        {word_class::non_blank, "a+b  \x17\n", "\n"},
        {word_class::non_blank, "x\ty+\x17\n", "x\t\n"},
    };
    for (const word_row& r : word_rows) {
        line_discipline discipline;
        line_settings settings;
        settings.words = r.words;
        discipline.configure(settings);
        EXPECT_EQ(play(discipline, r.typed).handed, std::vector<std::string>{std::string(r.handed)})
            << r.typed;
    }
}

}  // namespace
