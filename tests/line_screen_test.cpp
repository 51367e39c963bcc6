// The line editing where the kernel is blind to the screen: characters two
// columns wide or none, lines wider than the terminal, a terminal resized,
// a redraw after a stop. Keys in, the screen as libvterm draws it out; each
// row also says what the kernel's way shows there, and why that is wrong.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "line_discipline.hpp"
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
    line_discipline discipline;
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
    // The kernel erases one column of a wide character: the other stays.
    {"WideCharacterErased",
     80,
     "Left:> ",
     {keys("3/4" + han +
           "\x7f"
           "5")},
     "3/45",
     {"Left:> 3/45"},
     {0, 11},
     {"Left:> 3/4" + han + "5"}},
    {"EmojiErased",
     80,
     "> ",
     {keys("1" + grin +
           "\x7f"
           "2")},
     "12",
     {"> 12"},
     {0, 4},
     {"> 1" + grin + "2"}},
    // The kernel moves back over a mark that took no column.
    {"CombiningMarkErased",
     80,
     "> ",
     {keys("ae" + acute + "\x7f")},
     "ae",
     {"> ae"},
     {0, 4},
     {"> a"}},
    {"WordEraseOverWideCharacters",
     80,
     "> ",
     {keys("1/2 " + han + zi +
           "\x17"
           "x")},
     "1/2 x",
     {"> 1/2 x"},
     {0, 7},
     {"> 1/2 " + han + "x"}},
    // Counting a column for each mark, the kernel's kill eats the prompt.
    {"KillAfterMarksKeepsThePrompt",
     80,
     "> ",
     {keys("e" + acute + "e" + acute + "\x15")},
     "",
     {">"},
     {0, 2},
     {}},
    {"KillOfWideCharacters",
     80,
     "> ",
     {keys(han + zi + han +
           "\x15"
           "1")},
     "1",
     {"> 1"},
     {0, 3},
     {"> " + han + zi + "1"}},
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
     {"> 1234567", han + "8"}},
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
    // begins one itself. The kernel's way draws after the ^Z.
    {"RedrawAfterAStopMidRow",
     80,
     "  Left:> ",
     {keys("1/2 3"), elsewhere("^Z"), continued()},
     "1/2 3",
     {"  Left:> 1/2 3^Z", "  Left:> 1/2 3"},
     {1, 14},
     {"  Left:> 1/2 3^Z  Left:> 1/2 3"}},
    // A shell's "fg" left the cursor at a row's start: no blank row.
    {"RedrawAtARowStart",
     80,
     "  Left:> ",
     {keys("1/2 3"), elsewhere("^Z\r\n$ fg\r\nfractions\r\n"), continued(),
      keys("\x7f"
           "4")},
     "1/2 4",
     {"  Left:> 1/2 3^Z", "$ fg", "fractions", "  Left:> 1/2 4"},
     {3, 14},
     {"  Left:> 1/2 3^Z", "$ fg", "fractions", "  Left:> 1/2 4"}},
    {"RedrawOfAWrappedLineThenErase",
     10,
     "> ",
     {keys("123456789"), elsewhere("^Z"), continued(), keys("\x7f\x7f")},
     "1234567",
     {"> 12345678", "9^Z", "> 1234567"},
     {2, 9},
     {"> 12345678", "9^Z> 12345", "67"}},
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

// Where the kernel's echo is right, within one row, the bytes are its own:
// the same with a screen to draw on as without (which the kernel tests hold
// to Linux's echo byte for byte).
TEST(ScreenEcho, WithinOneRowIsTheKernels) {
    const std::string typed[] = {
        "12\x7f"
        "3\r",
        "a\tbc\tdefghijk\t\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\r",
        "ab c\xe2\x82\xac\x15"
        "d\r",
        "1/2 3/4 \t\x17"
        "5/6\x17\x17\x17"
        "x\r",
        "a\x01\x7f\x1b\x7f\x16\x7f\x16\x15\r",
        "\xc3\xa9\xc2\xbd\x15"
        "1/2\x12 1/3\r",
    };
    for (const std::string& keys : typed) {
        line_discipline drawing;
        line_discipline kernel;
        drawing.set_screen(xterm_screen(80));
        drawing.note_output("  Left Fraction:> ");
        kernel.note_output("  Left Fraction:> ");
        std::string drawn;
        std::string kernels;
        for (const char c : keys) {
            drawing.take(static_cast<unsigned char>(c));
            kernel.take(static_cast<unsigned char>(c));
            drawn += drawing.echo();
            kernels += kernel.echo();
        }
        EXPECT_EQ(drawn, kernels) << keys;
    }
}

}  // namespace
