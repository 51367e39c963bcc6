// The terminal's settings as the user has them, through a pseudo-terminal:
// no echo means none, even of a signal key; a signal key on the erase key's
// byte is shown as the terminal shows it; the echo goes to the terminal typed
// at; settings changed while the program is stopped hold, for bytes typed
// before it goes on too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/dialogue_scenarios.hpp"
#include "support/table_rows.hpp"
#include "support/terminal_modes.hpp"
#include "support/terminal_session.hpp"

namespace {

using namespace dialogue_scenarios;
using harness::terminal_session;
using table_rows::PrintTo;

const std::string left_prompt = "Left Fraction:> ";

// From the start to the left operand's prompt, whatever the echo.
void to_the_left_operand(terminal_session& s) {
    s.press_key("t");
    s.press_key("c");
    s.press_key("a");
    s.type("\r");
    s.output_until(left_prompt);
}

using setting = void (*)(termios&);

struct signal_key_row {
    const char* name;
    setting change;
    std::string typed;  // then the interrupt key, once its echo is shown
    std::string shown;
    std::string key;
    std::string key_shown;
};

class ASignalKeyAtALine : public testing::TestWithParam<signal_key_row> {};

// Shown as the terminal would show it, and nothing after it.
TEST_P(ASignalKeyAtALine, IsShownAsTheTerminalShowsIt) {
    termios mode = harness::cooked_mode();
    GetParam().change(mode);
    harness::session_options options;
    options.mode_at_start = mode;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect_line_mode(mode);
    to_the_left_operand(s);
    s.type(GetParam().typed);
    s.expect_raw(GetParam().shown);
    s.type_now(GetParam().key);
    s.expect_raw(GetParam().key_shown);
    s.expect_end();
    EXPECT_TRUE(harness::killed_by(s.wait(), SIGINT));
    EXPECT_TRUE(harness::mode_is(s.mode(), s.initial_mode()));
}

void no_echo(termios& m) {
    m.c_lflag &= ~static_cast<tcflag_t>(ECHO);
}
void interrupt_on_delete(termios& m) {
    m.c_cc[VINTR] = 0x7f;
    m.c_cc[VERASE] = 010;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ASignalKeyAtALine,
    testing::Values(signal_key_row{"NoEchoShowsNothing", no_echo, "1/2", "", "\x03", ""},
                    signal_key_row{"InterruptOnTheDeleteByte", interrupt_on_delete, "1/2", "1/2",
                                   "\x7f", "^?"}),
    table_rows::row_name{});

// The output on another terminal than the one typed at.
int other_terminal = -1;
void output_to_the_other_terminal() {
    dup2(other_terminal, STDOUT_FILENO);
}

std::string read_until(int fd, const std::string& marker) {
    std::string got;
    while (got.find(marker) == std::string::npos &&
           harness::ready_before(fd, POLLIN, harness::clock_type::now() + harness::patience)) {
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            break;
        }
        got += c;
    }
    return got;
}

TEST(TerminalSettings, TheEchoGoesToTheTerminalTypedAt) {
    const harness::descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_GE(master.get(), 0);
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    const harness::descriptor slave(open(ptsname(master.get()), O_RDWR | O_NOCTTY));
    ASSERT_GE(slave.get(), 0);
    const termios mode = harness::cooked_mode();
    ASSERT_EQ(tcsetattr(slave.get(), TCSANOW, &mode), 0);
    other_terminal = slave.get();
    harness::session_options options;
    options.prepare_child = output_to_the_other_terminal;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.press_key("t");
    s.press_key("c");
    s.press_key("a");
    s.type("\r");
    EXPECT_TRUE(read_until(master.get(), left_prompt).ends_with(left_prompt));
    s.type("1/2 1/3\r");
    s.expect_on_terminal("\r\n1/2 1/3\r\n");
    const std::string rest =
        screen_texts::with_cr_lf(right_prompt + result("5/6", "0.833333") + go_on_question);
    EXPECT_EQ(read_until(master.get(), rest), rest);
}

// `stty -echo` at the shell while the program is stopped in a line: what is
// typed after `fg` is not shown.
TEST(TerminalSettings, NoEchoSetWhileStoppedHoldsAfterFg) {
    harness::session_options options;
    options.job = harness::job_control::foreground;
    terminal_session s(FRACTIONS_PROGRAM, options);
    scenario::play(s, greeting + choosing("a", "Addition"));
    s.type("1/2 1");
    s.expect_raw("1/2 1");
    s.send_signal(SIGTSTP);
    EXPECT_EQ(s.expect_stopped(), SIGTSTP);
    termios quiet = s.initial_mode();
    no_echo(quiet);
    s.adopt_line_mode(quiet);
    s.continue_in_foreground();
    s.type("/3\r");
    const std::string shown = s.output_until(screen_texts::with_cr_lf(right_prompt));
    EXPECT_EQ(shown.find("/3"), std::string::npos) << screen_texts::visible(shown);
    s.expect(result("5/6", "0.833333") + go_on_question);
}

struct stopped_row {
    const char* name;
    void (*prepare)();
};

class StoppedInALine : public testing::TestWithParam<stopped_row> {};

// Stopped in a line (kill -STOP), the erase key changed and keys typed
// meanwhile: continued, the line is shown again, and those keys are edited
// with the new erase key.
TEST_P(StoppedInALine, KeysTypedMeanwhileTakeTheNewSettings) {
    harness::session_options options;
    options.prepare_child = GetParam().prepare;
    terminal_session s(FRACTIONS_PROGRAM, options);
    to_the_left_operand(s);
    s.type("1/2 1");
    s.terminal_until("1/2 1");
    s.send_signal(SIGSTOP);
    termios now = s.mode();
    now.c_cc[VERASE] = 010;
    s.set_mode(now);
    termios users = s.initial_mode();
    users.c_cc[VERASE] = 010;
    s.expect_line_mode(users);
    s.type_now("5\b/3\r");
    s.send_signal(SIGCONT);
    s.terminal_until(left_prompt + "1/2 1");
    s.output_until(screen_texts::with_cr_lf(result_line));
    s.expect("5/6");
}

// Started by a program that ignores SIGCONT (nohup-like wrappers can): the
// program still learns of the continue.
void ignore_continue() {
    signal(SIGCONT, SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Started, StoppedInALine,
                         testing::Values(stopped_row{"AsUsual", nullptr},
                                         stopped_row{"WithContinueIgnored", ignore_continue}),
                         table_rows::row_name{});

}  // namespace
