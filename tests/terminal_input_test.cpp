// Every key and every byte where the user meant it, through a pseudo-terminal:
// what follows a session stays for the next reader, pasted line text is shown
// as it is used, an end of file closes a line, every kind of key press is one
// key, and the terminal is restored whatever signal ends the program.

#include <gtest/gtest.h>
#include <signal.h>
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
using harness::terminal_session;
using scenario::play;
using table_rows::PrintTo;

void expect_clean_end(terminal_session& s) {
    s.expect_end();
    EXPECT_TRUE(harness::exited_with(s.wait(), 0));
    EXPECT_TRUE(harness::mode_is(s.mode(), s.initial_mode()));
}

// A script that runs the program and then reads one line, as a shell would
// read the next command.
class after_program_script {
  public:
    after_program_script() {
        char name[] = "/tmp/fractions-after-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        const std::string text = std::string("#!/bin/sh\n") + FRACTIONS_PROGRAM +
                                 "\nIFS= read -r rest\nprintf 'after:%s\\n' \"$rest\"\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        fchmod(fd, 0700);
        close(fd);
    }
    ~after_program_script() { unlink(path_.c_str()); }
    after_program_script(const after_program_script&) = delete;
    after_program_script& operator=(const after_program_script&) = delete;
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

const std::string session_then_command = "kka\r1/2 1/3\rnkecho AFTER-$((6*7))\r";

// A whole session and a shell command pasted at the first key: the program
// takes only what the session uses, and the command stays in the terminal.
TEST(TerminalInput, WhatFollowsASessionStaysForTheNextReader) {
    const after_program_script script;
    terminal_session s(script.path());
    s.expect(title_box);
    s.press_key(session_then_command);
    s.expect(check_screen + clear_screen + menu + "\n" + picked("Addition") + operand_prompt +
             "1/2 1/3\n" + right_prompt + result("5/6", "0.833333") + go_on_question + farewell);
    s.expect("after:echo AFTER-$((6*7))\n");
    expect_clean_end(s);
}

// From a file, the offset is left just past the last byte the session used.
TEST(TerminalInput, AFileIsLeftJustPastTheLastByteUsed) {
    char name[] = "/tmp/fractions-session-XXXXXX";
    const int fd = mkstemp(name);
    const std::string session = "k\nk\na\n1/2 1/3\nn\nk\nthe next line\nand more\n";
    ASSERT_EQ(write(fd, session.data(), session.size()), static_cast<ssize_t>(session.size()));
    close(fd);
    const std::string out = std::string(name) + ".out";
    const std::string command =
        std::string("{ ") + FRACTIONS_PROGRAM + " >/dev/null; cat; } <" + name + " >" + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(out);
    const std::string rest{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(rest, "\nthe next line\nand more\n") << "the last key takes only itself";
    unlink(name);
    unlink(out.c_str());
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

// A terminal sends a key's bytes together; ten milliseconds apart still is.
TEST(TerminalInput, AnEscapeWhoseRestFollowsShortlyIsOneKey) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu), press("\x1b")});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    play(s, steps{press("[A"), enter(""), shows(invalid_choice), press("k"), enter("")} +
                choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") + leaving);
    expect_clean_end(s);
}

}  // namespace
