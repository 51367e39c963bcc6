// Every key and every byte where the user meant it, through a pseudo-terminal:
// what follows a session stays for the next reader, text typed ahead is
// edited and shown where it is used, an end of file closes a line, every
// kind of key press is one key, and the echo goes to the terminal and nowhere
// else. Signals and job control are in dialogue_test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/dialogue_scenarios.hpp"
#include "support/scenario.hpp"
#include "support/screen_texts.hpp"
#include "support/table_rows.hpp"
#include "support/terminal_modes.hpp"
#include "support/terminal_session.hpp"

namespace {

using namespace dialogue_scenarios;
using harness::expect_clean_end;
using harness::terminal_session;
using scenario::play;
using table_rows::PrintTo;

const std::string session_then_command = "kka\r1/2 1/3\rnkecho AFTER-$((6*7))\r";

// A whole session and a shell command pasted at the first key: the program
// takes only what the session uses, and the command stays in the terminal.
TEST(TerminalInput, WhatFollowsASessionStaysForTheNextReader) {
    // Runs the program, then reads one line, as a shell would read the next command.
    const harness::temporary_script script(std::string(FRACTIONS_PROGRAM) +
                                           "\nIFS= read -r rest\nprintf 'after:%s\\n' \"$rest\"\n");
    terminal_session s(script.path());
    s.expect(title_box);
    s.press_key(session_then_command);
    s.expect(check_screen + clear_screen + menu + "\n" + picked("Addition") + operand_prompt +
             "1/2 1/3\n" + right_prompt + result("5/6", "0.833333") + go_on_question + farewell);
    s.expect("after:echo AFTER-$((6*7))\n");
    expect_clean_end(s);
}

// From a file, the offset is left just past the last byte the session used,
// however little was read ahead.
TEST(TerminalInput, AFileIsLeftJustPastTheLastByteUsed) {
    for (const std::string rest : {"\nthe next line\nand more\n", "\n"}) {
        char name[] = "/tmp/fractions-session-XXXXXX";
        const int fd = mkstemp(name);
        const std::string session = "k\nk\na\n1/2 1/3\nn\nk" + rest;
        ASSERT_EQ(write(fd, session.data(), session.size()), static_cast<ssize_t>(session.size()));
        close(fd);
        const std::string out = std::string(name) + ".out";
        const std::string command =
            std::string("{ ") + FRACTIONS_PROGRAM + " >/dev/null; cat; } <" + name + " >" + out;
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream file(out);
        const std::string after{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(after, rest) << "the last key takes only itself";
        unlink(name);
        unlink(out.c_str());
    }
}

// Line text pasted while a key is awaited is shown when the line reader
// takes it, and is still the line being edited: Backspace erases the 3.
TEST(TerminalInput, PastedLineTextIsShownAndEditedAsItIsUsed) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu), press("a\r1/2 1/3")});
    s.expect("\n" + picked("Addition") + operand_prompt + "1/2 1/3");
    s.type("\x7f");
    s.expect_raw("\b \b");
    s.type("4\r");
    s.expect_raw("4\r\n");
    play(s, {shows(right_prompt + result("3/4", "0.75") + go_on_question)});
    play(s, leaving);
    expect_clean_end(s);
}

// The Enter after a pasted line with a trailing blank ends that line; the key
// is the one after it.
TEST(TerminalInput, TheKeyIsTheOneAfterTheOpenLinesEnd) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu), press("a\r1/2 1/3 ")});
    s.expect("\n" + picked("Addition") + operand_prompt + "1/2 1/3 ");
    s.type("\r");
    s.expect_raw("\r\n");
    play(s, {shows(right_prompt + result("5/6", "0.833333") + go_on_question)});
    // The held line end is the Enter the menu key asks for.
    play(s, {press("y"), shows(clear_screen + menu), press("m"),
             shows(picked("Multiplication") + operand_prompt)});
    play(s, calculating("2/3 9/4", "3/2", "1.5") + leaving);
    expect_clean_end(s);
}

// Ctrl-D twice in an operand line: the first hands over the text, the second
// closes the line, so the go-on key is taken at once.
TEST(TerminalInput, EndOfFileInsideALineClosesIt) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + choosing("a", "Addition"));
    s.type("1/2 1/3\x04");
    s.expect_raw("1/2 1/3");
    s.type("\x04");
    play(s, {shows(right_prompt + result("5/6", "0.833333") + go_on_question), press("y"),
             shows(clear_screen + menu)});
    play(s, steps{press("a"), enter("")} + steps{shows(picked("Addition") + operand_prompt)} +
                calculating("1/2 1/4", "3/4", "0.75") + leaving);
    expect_clean_end(s);
}

struct speed_row {
    const char* name;
    speed_t speed;
};

class Vt100AtEveryLineSpeed : public testing::TestWithParam<speed_row> {};

// Its clear carries a delay, which is never turned into padding.
TEST_P(Vt100AtEveryLineSpeed, ClearsWithoutPadding) {
    termios mode = harness::cooked_mode();
    cfsetispeed(&mode, GetParam().speed);
    cfsetospeed(&mode, GetParam().speed);
    harness::session_options options;
    options.term = "vt100";
    options.mode_at_start = mode;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect_line_mode(mode);
    play(s, greeting + steps{shows(std::string("\x1b[H\x1b[J") + menu), press("a")});
    s.type("\x04");
    s.expect("\n");
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Vt100AtEveryLineSpeed,
                         testing::Values(speed_row{"B9600", B9600}, speed_row{"B38400", B38400},
                                         speed_row{"B57600", B57600},
                                         speed_row{"B115200", B115200}),
                         table_rows::row_name{});

struct key_row {
    const char* name;
    std::string bytes;
};

class OneKeyPressAtTheGoOnQuestion : public testing::TestWithParam<key_row> {};

// One press is one "no": the program still waits for the last key.
TEST_P(OneKeyPressAtTheGoOnQuestion, IsOneNo) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") +
                steps{press(GetParam().bytes), shows(farewell), press("x")});
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKeyPressAtTheGoOnQuestion,
    testing::Values(key_row{"AltUp", "\x1b\x1b[A"}, key_row{"AltF1", "\x1b\x1bOP"},
                    key_row{"AltEAcute", "\x1b\xc3\xa9"}, key_row{"ShiftF1AsSs3", "\x1bO2P"},
                    key_row{"CtrlUp", "\x1b[1;5A"}, key_row{"Euro", "\xe2\x82\xac"}),
    table_rows::row_name{});

// A key's bytes that arrive apart, while the program is stopped between them,
// are still one key: the key wait reads the rest as soon as it is there.
TEST(TerminalInput, AnEscapeWhoseRestFollowsIsOneKey) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu)});
    s.await_key();
    s.send_signal(SIGSTOP);
    s.type_now("\x1b");
    s.type_now("[A");
    s.send_signal(SIGCONT);
    play(s, steps{enter(""), shows(invalid_choice), press("k"), enter("")} +
                choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") + leaving);
    expect_clean_end(s);
}

// The rest of a key's bytes is awaited for tens of milliseconds, as a
// terminal over a slow line or ssh may send them: a gap of a few is still one
// key. A run whose gap the machine stretched proves nothing, and is run again.
TEST(TerminalInput, AnEscapeWhoseRestComesMillisecondsLaterIsOneKey) {
    using clock = std::chrono::steady_clock;
    for (int run = 0; run < 5; ++run) {
        terminal_session s(FRACTIONS_PROGRAM);
        play(s, greeting + steps{shows(clear_screen + menu)});
        s.await_key();
        const clock::time_point escape = clock::now();
        s.type_now("\x1b");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.type_now("[A");
        if (clock::now() - escape > std::chrono::milliseconds(25)) {
            continue;
        }
        play(s, steps{enter(""), shows(invalid_choice), press("k"), enter("")} +
                    choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") +
                    leaving);
        expect_clean_end(s);
        return;
    }
    GTEST_SKIP() << "the machine never typed the two parts within 25 ms";
}

// ---- Typed ahead: every byte a line read takes is edited as the terminal's
// settings say, whenever it arrived ----

using setting = void (*)(termios&);
void as_is(termios&) {}
void erase_with_ctrl_h(termios& m) {
    m.c_cc[VERASE] = 010;
}

struct typed_ahead_row {
    const char* name;
    setting change;
    std::string line;   // typed at the menu right after "a" and Enter, in one burst
    std::string shown;  // its echo
    const char* text;
    const char* decimal;
};

class TypedAhead : public testing::TestWithParam<typed_ahead_row> {};

TEST_P(TypedAhead, IsEditedAsIfTypedAtThePrompt) {
    const typed_ahead_row& row = GetParam();
    termios mode = harness::cooked_mode();
    row.change(mode);
    harness::session_options options;
    options.mode_at_start = mode;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect_line_mode(mode);
    play(s, greeting + steps{shows(clear_screen + menu), press("a\r" + row.line + "\r")});
    s.expect("\n" + picked("Addition") + operand_prompt);
    s.expect_raw(row.shown + "\r\n");
    play(s, steps{shows(right_prompt + result(row.text, row.decimal) + go_on_question)} + leaving);
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedAhead,
    testing::Values(
        typed_ahead_row{"Erase", as_is,
                        "1/2\x7f"
                        "3 1/3",
                        "1/2\b \b3 1/3", "2/3", "0.666667"},
        typed_ahead_row{"EraseSetToCtrlH", erase_with_ctrl_h, "1/2\b3 1/3", "1/2\b \b3 1/3", "2/3",
                        "0.666667"},
        typed_ahead_row{"Kill", as_is,
                        "9/9\x15"
                        "1/2 1/3",
                        "9/9\b \b\b \b\b \b1/2 1/3", "5/6", "0.833333"},
        typed_ahead_row{"WordErase", as_is,
                        "1/2 99\x17"
                        "1/3",
                        "1/2 99\b \b\b \b1/3", "5/6", "0.833333"},
        typed_ahead_row{"LiteralNext", as_is, "1/2\x16\x15 1/3", "1/2^\b^U 1/3", "5/6", "0.833333"},
        typed_ahead_row{"Reprint", as_is, "1/2\x12 1/3", "1/2^R\r\n1/2 1/3", "5/6", "0.833333"}),
    table_rows::row_name{});

TEST(TerminalInput, ACtrlCTypedAheadInterrupts) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu), press("a\r1/2\x03"
                                                               "1/3\r")});
    s.expect("\n" + picked("Addition") + operand_prompt);
    s.expect_raw("1/2^C");
    s.expect_end();
    EXPECT_TRUE(harness::killed_by(s.wait(), SIGINT));
    EXPECT_TRUE(harness::mode_is(s.mode(), s.initial_mode()));
}

TEST(TerminalInput, ACtrlDTypedAheadOnAnEmptyLineEndsTheInput) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu), press("a\r\x04")});
    s.expect("\n" + picked("Addition") + operand_prompt + "\n");
    expect_clean_end(s);
}

// Thirty calculations pasted at the menu arrive in pieces: each piece is
// shown where it is used, never in the middle of later output.
TEST(TerminalInput, APasteInPiecesIsShownInOrder) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu)});
    std::string paste;
    std::string shown;
    for (int i = 1; i <= 30; ++i) {
        const std::string n = std::to_string(i);
        paste += "m\r" + n + "/1 1/1\r" + (i < 30 ? "y" : "nk");
        shown += screen_texts::with_cr_lf("\n" + picked("Multiplication") + operand_prompt) + n +
                 "/1 1/1\r\n" +
                 screen_texts::with_cr_lf(right_prompt + result(n + "/1", n) + go_on_question +
                                          (i < 30 ? clear_screen + menu : farewell));
    }
    s.await_key();
    for (std::size_t at = 0; at < paste.size(); at += 7) {
        s.type_now(paste.substr(at, 7));
        std::this_thread::sleep_for(std::chrono::microseconds(300));  // pieces, not a check
    }
    s.expect_raw(shown);
    expect_clean_end(s);
}

// The echo goes to the terminal, through a descriptor that can write to it,
// and never into redirected output.
void standard_input_read_only() {
    const int fd = open(ttyname(STDIN_FILENO), O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
}

TEST(TerminalInput, StandardInputOpenForReadingOnlyStillShowsTheLine) {
    harness::session_options options;
    options.prepare_child = standard_input_read_only;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting + steps{shows(clear_screen + menu), press("a\r1/2 1/3\r")});
    s.expect("\n" + picked("Addition") + operand_prompt);
    s.expect_raw("1/2 1/3\r\n");
    play(s, steps{shows(right_prompt + result("5/6", "0.833333") + go_on_question)} + leaving);
    expect_clean_end(s);
}

TEST(TerminalInput, OutputRedirectedGetsNoEcho) {
    harness::session_options options;
    options.output_to_pipe = true;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect(title_box);
    s.press_key("k");
    s.expect(check_screen);
    s.press_key("k");
    s.expect(menu);
    s.press_key("a");
    s.type("\r1/2 1/3\r");
    s.expect_on_terminal("\r\n1/2 1/3\r\n");
    s.expect(picked("Addition") + operand_prompt + right_prompt + result("5/6", "0.833333") +
             go_on_question);
    s.press_key("n");
    s.expect(farewell);
    s.press_key("x");
    s.expect_end();
    EXPECT_TRUE(harness::exited_with(s.wait(), 0));
}

// A terminal whose Enter sends CR LF, with CR ignored: Enter is one key.
TEST(TerminalInput, EnterAsCrLfIsOneKeyWhenCrIsIgnored) {
    termios mode = harness::cooked_mode();
    mode.c_iflag |= IGNCR;
    harness::session_options options;
    options.mode_at_start = mode;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect_line_mode(mode);
    s.expect(title_box);
    s.press_key("\r\n");
    s.expect(check_screen);
    s.await_key();  // still waiting: the LF was not a second key
    s.press_key("c");
    s.expect(clear_screen + menu);
    s.press_key("a");
    s.type("\r\n");
    s.expect_raw("\r\n");
    s.expect(picked("Addition") + operand_prompt);
    s.type("1/2 1/3\r\n");
    s.expect_raw("1/2 1/3\r\n");
    play(s, steps{shows(right_prompt + result("5/6", "0.833333") + go_on_question)} + leaving);
    expect_clean_end(s);
}

// A pasted line longer than a terminal line keeps what a terminal keeps, and
// the keys after it are still the keys after it.
TEST(TerminalInput, ALineLongerThanATerminalLineKeepsTheOrder) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + choosing("m", "Multiplication"));
    const std::string head = "2/3 3/4";
    s.type(head + std::string(5000, ' ') + "\rys\r1/2 1/4\rnk");
    const std::size_t kept = 4095 - head.size();
    s.expect_raw(head + std::string(kept, ' ') + std::string(5000 - kept, '\a') + "\r\n");
    s.expect(right_prompt + result("1/2", "0.5") + go_on_question + clear_screen + menu +
             picked("Subtraction") + operand_prompt);
    s.expect_raw("\r\n1/2 1/4\r\n");
    s.expect(right_prompt + result("1/4", "0.25") + go_on_question + farewell);
    expect_clean_end(s);
}

// Pastes come bracketed while a line is read, and only then: the brackets
// reach neither the line nor the go-on question, and a pasted line end ends
// the line. Also where another program left the mode on, at a key wait.
TEST(TerminalInput, PastesAreBracketedWhileALineIsRead) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + choosing("a", "Addition"));
    EXPECT_TRUE(s.pastes_bracketed());
    s.type("\x1b[200~1/2 3/4\r\x1b[201~");
    s.expect_raw("1/2 3/4\r\n");
    s.expect(right_prompt + result("5/4", "1.25") + go_on_question);
    EXPECT_FALSE(s.pastes_bracketed());
    s.press_key("\x1b[200~y\x1b[201~");
    s.expect(clear_screen + menu);
    s.press_key("\x1b[200~a\x1b[201~");
    play(s, steps{enter(""), shows(picked("Addition") + operand_prompt)});
    EXPECT_TRUE(s.pastes_bracketed());
    play(s,
         steps{enter("1/2 1/3"), shows(right_prompt + result("5/6", "0.833333") + go_on_question)} +
             leaving);
    expect_clean_end(s);
    EXPECT_FALSE(s.pastes_bracketed());
}

// A terminal that is standard input but not the controlling terminal is
// used as it is.
void without_controlling_terminal() {
    signal(SIGHUP, SIG_IGN);
    ioctl(STDIN_FILENO, TIOCNOTTY);
    signal(SIGHUP, SIG_DFL);
}

TEST(TerminalInput, ATerminalThatIsNotTheControllingOneIsUsedAsItIs) {
    harness::session_options options;
    options.prepare_child = without_controlling_terminal;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting + choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") +
                leaving);
    expect_clean_end(s);
}

}  // namespace
