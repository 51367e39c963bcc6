// The built program's line on a real terminal's screen, through a
// pseudo-terminal drawn by libvterm: wide and combining characters, a line
// wider than the terminal and a terminal resized under it, a redraw after a
// stop on a row of its own, and prompts that reach the terminal through a
// pipe. Each screen starts at the left operand's prompt row.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/dialogue_scenarios.hpp"
#include "support/scenario.hpp"
#include "support/screen.hpp"
#include "support/table_rows.hpp"
#include "support/terminal_session.hpp"

namespace {

using namespace dialogue_scenarios;
using harness::terminal_session;
using scenario::play;
using scenario::steps;
using table_rows::PrintTo;

const std::string prompt = "  Left Fraction:> ";
const std::string han = "\xe6\xbc\xa2";
const std::string zi = "\xe5\xad\x97";
const std::string grin = "\xf0\x9f\x98\x80";
const std::string acute = "\xcc\x81";

std::vector<std::string> rows_of(std::string_view bytes, int columns, std::size_t count) {
    screen drawn(24, columns);
    drawn.feed(bytes);
    std::vector<std::string> rows = drawn.shown_rows();
    rows.resize(count);
    return rows;
}

// A UTF-8 terminal (stty iutf8), as the characters need.
harness::session_options utf8(bool output_to_pipe = false) {
    harness::session_options options;
    termios mode = harness::cooked_mode();
    mode.c_iflag |= IUTF8;
    options.mode_at_start = mode;
    options.output_to_pipe = output_to_pipe;
    return options;
}

// Through a pipe, or on a terminal that cannot, nothing clears the screen.
void to_the_left_operand(terminal_session& s, bool output_to_pipe = false, bool clears = true) {
    s.expect_line_mode(*utf8().mode_at_start);
    const bool cleared = clears && !output_to_pipe;
    play(s, greeting + steps{shows(cleared ? clear_screen + menu : menu), press("a"), enter(""),
                             shows(picked("Addition") + operand_prompt)});
    if (output_to_pipe) {
        s.terminal_until("\r\n");  // Enter's echo, at the terminal
    }
}

struct typed_case {
    const char* name;
    std::string typed;   // ends with Enter
    std::string shown;   // the operands' row
    std::string result;  // the sum, reduced
};

class OnTheScreen : public testing::TestWithParam<typed_case> {};

// The row shows what the program computes from.
TEST_P(OnTheScreen, IsWhatTheLineHolds) {
    terminal_session s(FRACTIONS_PROGRAM, utf8());
    to_the_left_operand(s);
    s.type(GetParam().typed);
    const std::string echo = s.output_until(result_line);
    s.expect(GetParam().result);
    EXPECT_EQ(rows_of(prompt + echo, 80, 1), std::vector<std::string>{GetParam().shown});
}

const typed_case typed_cases[] = {
    {"AWideCharacterErased",
     "3/4" + han +
         "\x7f"
         "5 1/4\r",
     prompt + "3/45 1/4", "19/60"},
    {"AnEmojiErased",
     "1/" + grin +
         "\x7f"
         "2 1/3\r",
     prompt + "1/2 1/3", "5/6"},
    {"ACombiningMarkErased", "1/2 1/3e" + acute + "\x7f\x7f\r", prompt + "1/2 1/3", "5/6"},
    {"AKillOfWideCharacters",
     han + zi + grin +
         "\x15"
         "1/2 1/3\r",
     prompt + "1/2 1/3", "5/6"},
    {"AWordEraseOverWideCharacters",
     "1/2 " + han + zi +
         "\x17"
         "1/3\r",
     prompt + "1/2 1/3", "5/6"},
    {"ATabErasedAfterWideCharacters",
     "1/2 " + han + zi +
         "\t\x7f\x7f\x7f"
         "1/3\r",
     prompt + "1/2 1/3", "5/6"},
};

INSTANTIATE_TEST_SUITE_P(Typed, OnTheScreen, testing::ValuesIn(typed_cases),
                         table_rows::row_name{});

// Erasing goes back up across the row end: at a width the terminal had from
// the start, and at one it was resized to in the middle of the line.
TEST(LineOnTheScreen, ErasesBackAcrossTheRowEnd) {
    for (const bool resized_midway : {false, true}) {
        terminal_session s(FRACTIONS_PROGRAM, utf8());
        if (!resized_midway) {
            s.resize(24, 30);
        }
        to_the_left_operand(s);
        s.type("1/2 123456789012");
        std::string echo = s.terminal_until("9012");
        if (resized_midway) {
            s.resize(24, 30);
        }
        s.type(std::string(12, '\x7f') + "1/3\r");
        echo += s.output_until(result_line);
        s.expect("5/6");
        // A terminal that reflows its rows shows all of it at the new width.
        EXPECT_EQ(rows_of(prompt + echo, 30, 2),
                  (std::vector<std::string>{prompt + "1/2 1/3", right_prompt.substr(0, 17)}))
            << (resized_midway ? "resized midway" : "narrow from the start");
    }
}

// A row filled to its last column: the erase takes the last character.
TEST(LineOnTheScreen, ErasesAtAFullRow) {
    terminal_session s(FRACTIONS_PROGRAM, utf8());
    s.resize(24, 25);
    to_the_left_operand(s);
    s.type("1/2 1/4");  // 18 + 7: the row is full
    std::string echo = s.terminal_until("1/4");
    s.type(
        "\x7f"
        "3\r");
    echo += s.output_until(result_line);
    s.expect("5/6");
    EXPECT_EQ(rows_of(prompt + echo, 25, 1), std::vector<std::string>{prompt + "1/2 1/3"});
}

// Stopped and continued with no shell to begin a row (kill -STOP, then
// -CONT; or Ctrl-Z where no job control can stop the program): the prompt
// and line are drawn again on a row of their own.
TEST(LineOnTheScreen, RedrawsOnARowOfItsOwn) {
    struct stop_case {
        const char* name;
        bool typed;
        std::string shown_first;
    };
    for (const stop_case& c : {stop_case{"kill -STOP", false, prompt + "1/2 3"},
                               stop_case{"Ctrl-Z", true, prompt + "1/2 3^Z"}}) {
        terminal_session s(FRACTIONS_PROGRAM, utf8());
        to_the_left_operand(s);
        s.type("1/2 3");
        std::string echo = s.terminal_until("1/2 3");
        if (c.typed) {
            s.type_now("\x1a");
        } else {
            s.send_signal(SIGSTOP);
            s.send_signal(SIGCONT);
        }
        echo += s.terminal_until(prompt + "1/2 3");
        s.type(
            "\x7f"
            "4\r");
        echo += s.output_until(result_line);
        s.expect("9/2");
        EXPECT_EQ(
            rows_of(prompt + echo, 80, 3),
            (std::vector<std::string>{c.shown_first, prompt + "1/2 4", right_prompt.substr(0, 17)}))
            << c.name;
    }
}

// TERM=dumb: no capabilities to draw with, so the echo is the kernel's,
// but for the columns a wide character takes.
TEST(LineOnTheScreen, ADumbTerminalGetsTheKernelsEcho) {
    harness::session_options dumb = utf8();
    dumb.term = "dumb";
    terminal_session s(FRACTIONS_PROGRAM, dumb);
    to_the_left_operand(s, false, false);
    s.type("3/4" + han +
           "\x7f"
           "5 1/4\r");
    s.expect_raw("3/4" + han +
                 "\b \b\b \b"
                 "5 1/4\r\n");
    s.expect(right_prompt + result("19/60", "0.316667"));
}

// fractions | tee log: the prompts go through the pipe, the echo straight to
// the terminal; the program still knows the prompt's column, and a redraw
// brings the prompt along.
TEST(LineOnTheScreen, PromptsThroughAPipe) {
    const harness::session_options through_a_pipe = utf8(true);
    {
        terminal_session s(FRACTIONS_PROGRAM, through_a_pipe);
        to_the_left_operand(s, true);
        // A tab from column 18 and its erase: back to 18, not into the prompt.
        s.type(
            "\t\x7f"
            "1/2 1/3\r");
        const std::string echo = s.terminal_until("1/3\r\n");
        s.expect(right_prompt);
        EXPECT_EQ(rows_of(prompt + echo, 80, 1), std::vector<std::string>{prompt + "1/2 1/3"});
    }
    {
        terminal_session s(FRACTIONS_PROGRAM, through_a_pipe);
        to_the_left_operand(s, true);
        s.type("1/2");
        std::string echo = s.terminal_until("1/2");
        s.send_signal(SIGSTOP);
        s.send_signal(SIGCONT);
        echo += s.terminal_until(prompt + "1/2");
        EXPECT_EQ(rows_of(prompt + echo, 80, 2),
                  (std::vector<std::string>{prompt + "1/2", prompt + "1/2"}));
    }
}

// fractions >log: the prompts go into a file, and the terminal's cursor is
// at the row's start after Enter's echo; a tab's erase goes back there.
void output_into_a_file() {
    char name[] = "/tmp/fractions-output-XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

TEST(LineOnTheScreen, PromptsIntoAFile) {
    harness::session_options options = utf8();
    options.prepare_child = output_into_a_file;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect_line_mode(*options.mode_at_start);
    s.press_key("t");
    s.press_key("c");
    s.press_key("a");
    s.type("\r");
    s.terminal_until("\r\n");
    s.type(
        "\t\x7f"
        "1/2 1/3\r");
    const std::string echo = s.terminal_until("1/3\r\n");
    EXPECT_EQ(rows_of(echo, 80, 1), std::vector<std::string>{"1/2 1/3"})
        << screen_texts::visible(echo);
}

// A terminal without xenl wraps as soon as a character fills a row's last
// column, where libvterm (as xterm) waits for the next one.
std::vector<std::string> rows_without_pending_wrap(std::string_view bytes, int columns,
                                                   std::size_t count) {
    screen drawn(24, columns);
    int escape = 0;  // 1: after ESC, 2: within a control sequence
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const int column_before = drawn.cursor().second;
        drawn.feed(std::string_view(&c, 1));
        if (escape == 1) {
            escape = byte == '[' ? 2 : 0;
        } else if (escape == 2) {
            escape = byte >= 0x40 && byte <= 0x7e ? 0 : 2;
        } else if (byte == 0x1b) {
            escape = 1;
        } else if (byte >= 0x20 && byte < 0x7f && column_before == columns - 1) {
            drawn.feed("\r\n");
        }
    }
    std::vector<std::string> rows = drawn.shown_rows();
    rows.resize(count);
    return rows;
}

using setting = void (*)(termios&);
void as_is(termios&) {}
void no_cr_at_column_zero(termios& m) {
    m.c_oflag |= ONOCR;
}

struct row_end_case {
    const char* name;
    const char* term;
    setting change;
    unsigned short columns;
    std::string typed;  // ends with Enter
    std::vector<std::string> shown;
    std::string result;
};

class AtTheRowEnd : public testing::TestWithParam<row_end_case> {};

TEST_P(AtTheRowEnd, TheScreenShowsTheLineHeld) {
    const row_end_case& c = GetParam();
    harness::session_options options = utf8();
    options.term = c.term;
    c.change(*options.mode_at_start);
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect_line_mode(*options.mode_at_start);
    s.resize(24, c.columns);
    s.press_key("t");
    s.press_key("c");
    s.press_key("a");
    s.type("\r");
    s.output_until(prompt);
    s.type(c.typed);
    const std::string echo = s.output_until(screen_texts::with_cr_lf(result_line));
    s.expect(c.result);
    const bool xenl = std::string_view(c.term) != "cygwin";
    EXPECT_EQ(xenl ? rows_of(prompt + echo, c.columns, c.shown.size())
                   : rows_without_pending_wrap(prompt + echo, c.columns, c.shown.size()),
              c.shown)
        << screen_texts::visible(echo);
}

const row_end_case row_end_cases[] = {
    // 18 columns of prompt and 12 of line fill a row of 30.
    {"WithoutXenlErasedAcross",
     "cygwin",
     as_is,
     30,
     "1/2 12345678\x7f"
     "89012" +
         std::string(12, '\x7f') + "1/3\r",
     {prompt + "1/2 1/3", right_prompt.substr(0, 17)},
     "5/6"},
    {"CtrlVCaretInTheLastColumn",
     "xterm",
     as_is,
     25,
     "1/2 1/\x16"
     "3\r",
     {prompt + "1/2 1/3", right_prompt.substr(0, 17)},
     "5/6"},
    // The line fills the row: the tab goes nowhere while the wrap is pending.
    {"TabErasedAtAFullRow",
     "xterm",
     as_is,
     23,
     "1/2 1\t\x7f"
     "/3\r",
     {prompt + "1/2 1", "/3", right_prompt.substr(0, 17)},
     "5/6"},
    {"TabErasedAtTheLastColumn",
     "xterm",
     as_is,
     24,
     "1/2 1\t\x7f"
     "/3\r",
     {prompt + "1/2 1/", "3", right_prompt.substr(0, 17)},
     "5/6"},
    {"NoCarriageReturnAtColumnZero",
     "xterm",
     no_cr_at_column_zero,
     80,
     "1/2 9\x7f"
     "1/3\r",
     {prompt + "1/2 1/3", right_prompt.substr(0, 17)},
     "5/6"},
};

INSTANTIATE_TEST_SUITE_P(Typed, AtTheRowEnd, testing::ValuesIn(row_end_cases),
                         table_rows::row_name{});

}  // namespace
