// The line editing where the kernel is blind to the screen: characters two
// columns wide or none, lines wider than the terminal, a terminal resized,
// a redraw after a stop. Keys in, the screen as libvterm draws it out; each
// row also says what the kernel's way shows there, and why that is wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "char_width.hpp"
#include "line_editor.hpp"
#include "support/screen.hpp"
#include "support/screen_texts.hpp"
#include "support/table_rows.hpp"

namespace {

using table_rows::PrintTo;

struct step {
    enum kind { keys, elsewhere, redraw, resize } what;
    std::string text;  // typed, or written by someone else
    unsigned columns = 0;
};

step keys(std::string text) {
    return {step::keys, std::move(text)};
}
step elsewhere(std::string text) {
    return {step::elsewhere, std::move(text)};
}
step continued() {
    return {step::redraw, {}};
}
step resized(unsigned columns) {
    return {step::resize, {}, columns};
}

struct row {
    const char* name;
    unsigned columns;
    std::string prompt;
    std::vector<step> steps;
    std::string line;  // what the line holds at the end
    std::vector<std::string> shown;
    std::pair<int, int> cursor;
    std::vector<std::string> kernel_shows;  // and why that is wrong: the name says
};

struct played {
    std::vector<std::string> rows;
    std::pair<int, int> cursor;
    std::string line;
};

// A resize is drawn as a terminal that reflows its rows shows it: what was
// on them, rewrapped at the new width.
played play(const row& r, bool draws) {
    line_editor discipline;
    unsigned columns = r.columns;
    if (draws) {
        discipline.set_screen(xterm_screen(columns));
    }
    std::string sent = r.prompt;
    discipline.note_output(r.prompt);
    std::string line;
    for (const step& s : r.steps) {
        switch (s.what) {
            case step::keys:
                for (const char c : s.text) {
                    const auto what = discipline.take(static_cast<unsigned char>(c));
                    sent += screen_texts::with_cr_lf(discipline.echo());
                    const auto held = discipline.line();
                    line.assign(held.begin(), held.end());
                    static_cast<void>(what);
                }
                break;
            case step::elsewhere:
                sent += s.text;
                break;
            case step::redraw:
                discipline.redraw();
                sent += screen_texts::with_cr_lf(discipline.echo());
                break;
            case step::resize: {
                screen before(24, static_cast<int>(columns));
                before.feed(sent);
                sent.clear();
                for (const std::string& shown : before.shown_rows()) {
                    sent += shown;
                }
                columns = s.columns;
                if (draws) {
                    discipline.set_screen(xterm_screen(columns));
                }
                break;
            }
        }
    }
    screen drawn(24, static_cast<int>(columns));
    drawn.feed(sent);
    return {drawn.shown_rows(), drawn.cursor(), line};
}

class ScreenRows : public testing::TestWithParam<row> {};

TEST_P(ScreenRows, ShowWhatTheLineHolds) {
    const row& r = GetParam();
    const played program = play(r, true);
    EXPECT_EQ(program.line, r.line);
    EXPECT_EQ(program.rows, r.shown);
    EXPECT_EQ(program.cursor, r.cursor);
    const played kernel = play(r, false);
    EXPECT_EQ(kernel.line, r.line) << "the kernel's way holds the same line";
    EXPECT_EQ(kernel.rows, r.kernel_shows);
}

const std::string han = "\xe6\xbc\xa2";       // 漢, two columns
const std::string zi = "\xe5\xad\x97";        // 字, two columns
const std::string grin = "\xf0\x9f\x98\x80";  // an emoji, two columns
const std::string acute = "\xcc\x81";         // a combining accent, none

const row rows[] = {
    // The kernel erases one column of a wide character; without a screen to
    // draw on the program erases both, and moves over a mark in place.
    {"WideCharacterErased",
     80,
     "Left:> ",
     {keys("3/4" + han +
           "\x7f"
           "5")},
     "3/45",
     {"Left:> 3/45"},
     {0, 11},
     {"Left:> 3/45"}},
    {"EmojiErased",
     80,
     "> ",
     {keys("1" + grin +
           "\x7f"
           "2")},
     "12",
     {"> 12"},
     {0, 4},
     {"> 12"}},
    {"CombiningMarkErased",
     80,
     "> ",
     {keys("ae" + acute + "\x7f")},
     "ae",
     {"> ae"},
     {0, 4},
     {"> ae"}},
    {"WordEraseOverWideCharacters",
     80,
     "> ",
     {keys("1/2 " + han + zi +
           "\x17"
           "x")},
     "1/2 x",
     {"> 1/2 x"},
     {0, 7},
     {"> 1/2 x"}},
    // Counting a column for each mark, the kernel's kill eats the prompt.
    {"KillAfterMarksKeepsThePrompt",
     80,
     "> ",
     {keys("e" + acute + "e" + acute + "\x15")},
     "",
     {">"},
     {0, 2},
     {">"}},
    {"KillOfWideCharacters",
     80,
     "> ",
     {keys(han + zi + han +
           "\x15"
           "1")},
     "1",
     {"> 1"},
     {0, 3},
     {"> 1"}},
    // The kernel counts each wide character as one column before the tab.
    {"TabAfterWideCharactersErased",
     80,
     "> ",
     {keys(han + zi + "\t\x7fx")},
     han + zi + "x",
     {"> " + han + zi + "x"},
     {0, 7},
     {"> " + han + "x"}},
    // The kernel's backspace stops at the row's start.
    {"EraseBackAcrossTheRowEnd",
     10,
     "> ",
     {keys("123456789\x7f\x7f"
           "ab")},
     "1234567ab",
     {"> 1234567a", "b"},
     {1, 1},
     {"> 12345678", "ab"}},
    // At a full row the cursor waits in the last column, so the kernel's
    // backspace lands one short and blanks the character before.
    {"EraseAtAFullRow",
     10,
     "> ",
     {keys("12345678\x7f"
           "x")},
     "1234567x",
     {"> 1234567x"},
     {0, 9},
     {"> 123456x8"}},
    {"KillAcrossRows",
     10,
     "> ",
     {keys("123456789abc\x15"
           "x")},
     "x",
     {"> x"},
     {0, 3},
     {"> 12345678", "x"}},
    {"WordEraseAcrossRows",
     10,
     "> ",
     {keys("1/2 345678901\x17")},
     "1/2 ",
     {"> 1/2"},
     {0, 6},
     {"> 1/2 3456"}},
    {"TabErasedOnASecondRow",
     10,
     "> ",
     {keys("12345678a\t\x7f"
           "b")},
     "12345678ab",
     {"> 12345678", "ab"},
     {1, 2},
     {"> 12345678", "a  b"}},
    // A wide character that does not fit in the last column begins the next row.
    {"WideCharacterPastTheLastColumn",
     10,
     "> ",
     {keys("1234567" + han +
           "\x7f"
           "8")},
     "12345678",
     {"> 12345678"},
     {0, 9},
     {"> 1234567", "8"}},
    // Rows end where the new width ends them: erasing goes back up
    // across the new row end, where the kernel's way stops at a row's start.
    {"ResizedWider",
     10,
     "> ",
     {keys("1234567890123"), resized(12), keys("\x7f\x7f\x7f\x7fx")},
     "123456789x",
     {"> 123456789x"},
     {0, 11},
     {"> 1234567890", "x"}},
    {"ResizedNarrower",
     20,
     "> ",
     {keys("123456789"), resized(6), keys("\x7f\x7f\x7f\x7f\x7f\x7fx")},
     "123x",
     {"> 123x"},
     {0, 5},
     {"> 1234", "x"}},
    // A stop shown after the line, and no shell to begin a row: the redraw
    // begins one itself, without a screen to draw on by a line feed.
    {"RedrawAfterAStopMidRow",
     80,
     "  Left:> ",
     {keys("1/2 3"), elsewhere("^Z"), continued()},
     "1/2 3",
     {"  Left:> 1/2 3^Z", "  Left:> 1/2 3"},
     {1, 14},
     {"  Left:> 1/2 3^Z", "  Left:> 1/2 3"}},
    // A shell's "fg" left the cursor at a row's start: no blank row, but for
    // the line feed where nothing can be known of the cursor.
    {"RedrawAtARowStart",
     80,
     "  Left:> ",
     {keys("1/2 3"), elsewhere("^Z\r\n$ fg\r\nfractions\r\n"), continued(),
      keys("\x7f"
           "4")},
     "1/2 4",
     {"  Left:> 1/2 3^Z", "$ fg", "fractions", "  Left:> 1/2 4"},
     {3, 14},
     {"  Left:> 1/2 3^Z", "$ fg", "fractions", "", "  Left:> 1/2 4"}},
    {"RedrawOfAWrappedLineThenErase",
     10,
     "> ",
     {keys("123456789"), elsewhere("^Z"), continued(), keys("\x7f\x7f")},
     "1234567",
     {"> 12345678", "9^Z", "> 1234567"},
     {2, 9},
     {"> 12345678", "9^Z", "> 12345678"}},
    // Ctrl-R begins its own row already; erasing goes on from there.
    {"ReprintOfAWrappedLineThenErase",
     10,
     "> ",
     {keys("123456789\x12\x7f\x7f")},
     "1234567",
     {"> 12345678", "9^R", "1234567"},
     {2, 7},
     {"> 12345678", "9^R", "1234567"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ScreenRows, testing::ValuesIn(rows), table_rows::row_name{});

// A key's echo is what it changed: at the end of a line the character
// alone, or a step back and a clear; an insert at the start of a line of
// 4,000 characters writes each of them once, and no more than the moves
// back up over its rows besides.
TEST(ScreenEcho, IsWhatTheKeyChanged) {
    line_editor editor;
    editor.set_screen(xterm_screen(80));
    editor.note_output("> ");
    const std::string line(4000, '7');
    for (const char c : line) {
        editor.take(static_cast<unsigned char>(c));
    }
    editor.take('8');
    EXPECT_EQ(editor.echo(), "8");
    editor.take(0x7f);
    EXPECT_EQ(editor.echo(), "\b \b");
    editor.take(0x01);  // Ctrl-A
    EXPECT_LT(editor.echo().size(), 200u);
    editor.take('1');
    const std::string_view echo = editor.echo();
    EXPECT_EQ(std::count(echo.begin(), echo.end(), '7'), 4000);
    EXPECT_LT(echo.size(), 4000u + 2 * 51 * 3 + 16);
}

// The width table against the C library's, over every character both give a
// width: they part only where glibc widens two blocks that Unicode 15 gives
// as neither wide nor fullwidth.
TEST(CharWidth, AgreesWithTheCLibrary) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    const auto glibc_widens = [](char32_t c) {
        return (c >= 0x3248 && c <= 0x324f) || (c >= 0x4dc0 && c <= 0x4dff);
    };
    long compared = 0;
    for (char32_t c = 0x20; c < 0x110000; ++c) {
        const int theirs = wcwidth(static_cast<wchar_t>(c));
        if (theirs < 0 || (c >= 0xd800 && c < 0xe000)) {
            continue;
        }
        ++compared;
        const int expected = glibc_widens(c) ? 1 : theirs;
        ASSERT_EQ(char_width(c), expected) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_GT(compared, 200000);
    std::setlocale(LC_CTYPE, "C");
    // And where the C library says nothing: control characters, C1 included.
    EXPECT_EQ(char_width(0x1b), 0);
    EXPECT_EQ(char_width(0x85), 0);
}

}  // namespace
