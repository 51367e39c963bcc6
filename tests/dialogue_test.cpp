// The built program driven end to end through a pseudo-terminal: as a person
// types at it, and as a job of a shell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pty_session.hpp"
#include "screen_texts.hpp"

namespace {

using namespace screen_texts;
using namespace std::string_literals;
using pty_testing::enter;
using pty_testing::exited_with;
using pty_testing::job_control;
using pty_testing::killed_by;
using pty_testing::mode_is;
using pty_testing::play;
using pty_testing::press;
using pty_testing::shows;
using pty_testing::step;
using pty_testing::terminal_session;
using pty_testing::type;
using steps = std::vector<step>;

// ---- Sessions as data ----

const steps greeting = {shows(title_box), press("t"), shows(check_screen), press("c")};

// From the menu to the left operand prompt.
steps choosing(std::string key, std::string_view operation) {
    return {shows(clear_screen + menu), press(std::move(key)), enter(""),
            shows(picked(operation) + operand_prompt)};
}

// Both operands typed on one line, through to the go-on question.
steps calculating(std::string operands, std::string_view text, std::string_view decimal) {
    return {enter(std::move(operands)),
            shows(right_prompt + result(text, decimal) + go_on_question)};
}

const steps leaving = {press("n"), shows(farewell), press("x")};

// End of input ends the run on a fresh line.
const steps end_of_input = {type("\x04"), shows("\n")};

// Quietly and cleanly: status 0 and the terminal as it was at start-up.
void expect_clean_end(terminal_session& s) {
    s.expect_end();
    EXPECT_TRUE(exited_with(s.wait(), 0));
    EXPECT_TRUE(mode_is(s.mode(), s.initial_mode()));
}

// A table row is known by its name, in test names and in messages alike.
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

template <typename Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// ---- Through a pseudo-terminal ----

// Every key press checks the exact key mode and every typed line the exact
// mode the program was started in, so each test here also shows that key
// mode is on only while a key is awaited; a key echoed would break the
// byte stream.
TEST(DialogueOnTerminal, WholeSessionByteForByte) {
    struct calculation {
        const char* key;
        const char* operation;
        const char* left;
        const char* right;
        const char* text;
        const char* decimal;
        const char* go_on;
    };
    const calculation calculations[] = {
        {"A", "Addition", "1/2", "1/3", "5/6", "0.833333", "y"},
        {"s", "Subtraction", "3/4", "1/4", "1/2", "0.5", "Y"},
        {"M", "Multiplication", "2/3", "9/4", "3/2", "1.5", "y"},
        {"d", "Division", "1/2", "-1/4", "2/-1", "-2", "n"},
    };

    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + steps{shows(clear_screen + menu), press("x"), enter(""),
                             shows(invalid_choice), press("k"), enter("")});
    for (const calculation& c : calculations) {
        SCOPED_TRACE(c.operation);
        // No Enter after the go-on key: the line end after the right operand
        // is what the program skips.
        play(s, choosing(c.key, c.operation) +
                    steps{enter(c.left), shows(right_prompt), enter(c.right),
                          shows(result(c.text, c.decimal) + go_on_question), press(c.go_on)});
    }
    play(s, {shows(farewell), press("x")});
    expect_clean_end(s);
}

TEST(DialogueOnTerminal, BothOperandsOnOneLine) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + choosing("a", "Addition") + calculating("1/2 3/4", "5/4", "1.25") + leaving);
    expect_clean_end(s);
}

// Only the first character of the line after the menu key is skipped; the
// rest is already the left operand.
TEST(DialogueOnTerminal, RestOfTheMenuLineIsTheLeftOperand) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting +
                steps{shows(clear_screen + menu), press("m"), enter("x2/3 3/4"),
                      shows(picked("Multiplication") + operand_prompt + right_prompt +
                            result("1/2", "0.5") + go_on_question)} +
                leaving);
    expect_clean_end(s);
}

// A paste, or keys a tool types ahead, is used in order whichever kind of
// read comes next: keys where keys are awaited, lines where lines are. The
// line end after the right operand stays for the read after the go-on key.
// Line text that came while a key was awaited, unechoed, is shown as the
// line reader takes it, as the terminal would have shown it typed.
TEST(DialogueOnTerminal, WholeSessionWrittenInOnePieceAtTheFirstKey) {
    terminal_session s(FRACTIONS_PROGRAM);
    s.expect(title_box);
    s.press_key("kkx\rk\ra\r1/2 1/3\rys\r3/4 1/4\rnk");
    s.expect(check_screen + clear_screen + menu + "\n" + invalid_choice + "\n" + clear_screen +
             menu + "\n" + picked("Addition") + operand_prompt + "1/2 1/3\n" + right_prompt +
             result("5/6", "0.833333") + go_on_question + clear_screen + menu + "\n" +
             picked("Subtraction") + operand_prompt + "3/4 1/4\n" + right_prompt +
             result("1/2", "0.5") + go_on_question + farewell);
    expect_clean_end(s);
}

TEST(DialogueOnTerminal, CtrlCIsAnOrdinaryKeyWhileOneIsAwaited) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting +
                steps{shows(clear_screen + menu), press("\x03"), enter(""), shows(invalid_choice),
                      press("k"), enter("")} +
                choosing("S", "Subtraction") + calculating("1/2 3/4", "-1/4", "-0.25") +
                steps{press("\x03"), shows(farewell), press("\x03")});  // a "no", then the last key
    expect_clean_end(s);
}

TEST(DialogueOnTerminal, CtrlCDuringLineInputKillsTheProgramSilently) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + choosing("a", "Addition"));
    s.type("1/2");
    s.expect_raw("1/2");
    s.type("\x03");
    s.expect_raw("^C");  // the terminal's echo; the program adds nothing
    s.expect_end();
    EXPECT_TRUE(killed_by(s.wait(), SIGINT));
}

// A key that sends several bytes is one key, and none of its bytes may be
// left over for the next key or the line input.
TEST(DialogueOnTerminal, EveryKeyAtTheMenuIsOneInvalidKeyHoweverManyBytesItSends) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting);
    const std::string_view keys[] = {
        "\x1b[A",            // arrow up
        "\x1b[15~",          // F5
        "\x1bOP",            // F1, as xterm sends it
        "\x1b[[A",           // F1 on the Linux console
        "\x1b\x61",          // Alt+a
        "\xc3\xa9",          // é in UTF-8
        "\xe2\x82\xac",      // €
        "\xf0\x9f\x98\x80",  // an emoji
        "\x1b",              // Escape alone
    };
    for (const std::string_view key : keys) {
        SCOPED_TRACE(pty_testing::visible(key));
        play(s, {shows(clear_screen + menu), press(std::string(key)), enter(""),
                 shows(invalid_choice), press("k"), enter("")});
    }
    play(s, choosing("D", "Division") + calculating("1/2 1/4", "2/1", "2") + leaving);
    expect_clean_end(s);
}

struct keys_case {
    const char* name;
    std::string keys;
};

class TwoKeysTypedAtOnce : public ::testing::TestWithParam<keys_case> {};

// Both keys arrive while the title waits: the second answers the check
// screen, so neither entering nor leaving key mode may throw input away.
TEST_P(TwoKeysTypedAtOnce, AnswerTwoKeyWaits) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, steps{shows(title_box), press(GetParam().keys),
                  shows(check_screen + clear_screen + menu), press("a")} +
                end_of_input);
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(Keys, TwoKeysTypedAtOnce,
                         ::testing::Values(keys_case{"TwoLetters", "tc"},
                                           keys_case{"EscapeTwice", "\x1b\x1b"},
                                           keys_case{"ArrowThenLetter", "\x1b[Ac"},
                                           keys_case{"FunctionKeyThenLetter", "\x1b[15~c"},
                                           keys_case{"AccentedLetterThenLetter", "\xc3\xa9t"}),
                         row_name<keys_case>);

struct steps_case {
    const char* name;
    steps before;
};

class EndOfInputOnTerminal : public ::testing::TestWithParam<steps_case> {};

// Ctrl-D at the start of a line, wherever a line is awaited.
TEST_P(EndOfInputOnTerminal, EndsTheLineAndTheRun) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, GetParam().before + end_of_input);
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(
    Where, EndOfInputOnTerminal,
    ::testing::Values(steps_case{"InsteadOfEnterAfterTheMenuKey",
                                 greeting + steps{shows(clear_screen + menu), press("a")}},
                      steps_case{"AfterAnInvalidChoice",
                                 greeting + steps{shows(clear_screen + menu), press("x"), enter(""),
                                                  shows(invalid_choice), press("k")}},
                      steps_case{"AtTheLeftOperand", greeting + choosing("a", "Addition")},
                      steps_case{"AtTheRightOperand",
                                 greeting + choosing("a", "Addition") +
                                     steps{enter("1/2"), shows(right_prompt)}}),
    row_name<steps_case>);

class DialogueSignalDuringKeyWait : public ::testing::TestWithParam<int> {};

// The program dies of the signal as it would have without its handler, but
// leaves the terminal exactly as it found it.
TEST_P(DialogueSignalDuringKeyWait, RestoresTheTerminalAndDiesOfTheSignal) {
    // After a whole calculation, so the mode has been switched back and forth.
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, greeting + choosing("a", "Addition") + calculating("1/2 3/4", "5/4", "1.25"));
    s.await_key();
    s.send_signal(GetParam());
    s.expect_end();
    EXPECT_TRUE(killed_by(s.wait(), GetParam()));
    EXPECT_TRUE(mode_is(s.mode(), s.initial_mode()));
}

INSTANTIATE_TEST_SUITE_P(Signals, DialogueSignalDuringKeyWait,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& signal_case) {
                             return std::string(sigabbrev_np(signal_case.param));
                         });

struct term_case {
    const char* name;
    const char* term;  // null: not set
    std::string clear;
};

class ClearingByTerminalType : public ::testing::TestWithParam<term_case> {};

// The screen is cleared as the terminal's terminfo entry says, and not at
// all where there is no entry or it cannot clear.
TEST_P(ClearingByTerminalType, WritesTheTerminalsOwnClearOrNothing) {
    pty_testing::session_options options;
    options.term = GetParam().term;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting + steps{shows(GetParam().clear + menu), press("a")} + end_of_input);
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ClearingByTerminalType,
                         ::testing::Values(term_case{"Xterm", "xterm", "\x1b[H\x1b[2J"},
                                           term_case{"LinuxConsole", "linux", "\x1b[H\x1b[J"},
                                           term_case{"Dumb", "dumb", ""},
                                           term_case{"Unset", nullptr, ""},
                                           term_case{"Unknown", "no-such-terminal", ""}),
                         row_name<term_case>);

// An open file left non-blocking by an earlier program: every read and write
// would fail at once with EAGAIN. The output is also held for a while
// (Ctrl-S), so one write has to wait.
TEST(DialogueOnTerminal, NonBlockingTerminalWholeSession) {
    const auto non_blocking = [] {
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    };
    pty_testing::session_options options;
    options.prepare_child = non_blocking;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting + choosing("m", "Multiplication"));
    s.enter_line_with_output_held("2/3 9/4");
    s.expect_raw("2/3 9/4\r\n");  // the echo, held back with the rest
    play(s, steps{shows(right_prompt + result("3/2", "1.5") + go_on_question)} + leaving);
    expect_clean_end(s);
}

struct wiring_case {
    const char* name;
    bool input_from_pipe;
    bool output_to_pipe;
    std::string clear;
};

class TerminalAtOneEnd : public ::testing::TestWithParam<wiring_case> {};

// Only standard output decides the clearing; only standard input decides
// key mode.
TEST_P(TerminalAtOneEnd, ClearsOnlyATerminal) {
    const wiring_case& c = GetParam();
    pty_testing::session_options options;
    options.input_from_pipe = c.input_from_pipe;
    options.output_to_pipe = c.output_to_pipe;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting +
                steps{shows(c.clear + menu), press("a"), enter(""),
                      shows(picked("Addition") + operand_prompt)} +
                calculating("1/2 1/3", "5/6", "0.833333") + leaving);
    s.expect_end();
    EXPECT_TRUE(exited_with(s.wait(), 0));
    EXPECT_TRUE(mode_is(s.mode(), s.initial_mode()));
}

INSTANTIATE_TEST_SUITE_P(Wiring, TerminalAtOneEnd,
                         ::testing::Values(wiring_case{"ScriptIntoTerminal", true, false,
                                                       clear_screen},
                                           wiring_case{"TerminalIntoPipe", false, true, ""}),
                         row_name<wiring_case>);

// ---- As a job of a shell ----

struct stop_case {
    const char* name;
    int signal;
    int stops;            // in the same key wait
    bool catchable;       // SIGSTOP leaves key mode on while stopped
    bool user_sets_mode;  // stty erase ^H at the shell meanwhile
};

class StoppedAtAKeyWait : public ::testing::TestWithParam<stop_case> {};

// The shell has the terminal while the program is stopped; continued, the
// program takes the terminal's mode as its line mode from then on (unless it
// is still the key mode a SIGSTOP left behind), and one key answers the wait
// it was stopped in.
TEST_P(StoppedAtAKeyWait, GivesTheTerminalBackAndTakesTheModeTheUserLeft) {
    const stop_case& c = GetParam();
    pty_testing::session_options options;
    options.job = job_control::foreground;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, {shows(title_box), press("t"), shows(check_screen)});
    termios erase_with_ctrl_h = s.initial_mode();
    erase_with_ctrl_h.c_cc[VERASE] = 010;
    for (int stop = 0; stop < c.stops; ++stop) {
        s.await_key();
        s.send_signal(c.signal);
        EXPECT_EQ(s.expect_stopped(), c.signal);
        EXPECT_TRUE(mode_is(
            s.mode(), c.catchable ? s.initial_mode() : pty_testing::key_mode_of(s.initial_mode())));
        if (c.user_sets_mode) {
            s.adopt_line_mode(erase_with_ctrl_h);
        }
        s.continue_in_foreground();
    }
    play(s, steps{press("c")} + choosing("a", "Addition"));
    if (c.user_sets_mode) {
        // Ctrl-H erases the 5: had the old mode come back, it would be a
        // character of the word.
        s.type("1/2 1/5\b3\r");
        s.expect_raw("1/2 1/5\b \b3\r\n");
        play(s, {shows(right_prompt + result("5/6", "0.833333") + go_on_question)});
    } else {
        play(s, calculating("1/2 1/3", "5/6", "0.833333"));
    }
    play(s, leaving);
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedAtAKeyWait,
                         ::testing::Values(stop_case{"Tstp", SIGTSTP, 1, true, true},
                                           stop_case{"TstpTwiceInOneWait", SIGTSTP, 2, true, true},
                                           stop_case{"Stop", SIGSTOP, 1, false, true},
                                           stop_case{"StopWithTheModeLeftAsItWas", SIGSTOP, 1,
                                                     false, false}),
                         row_name<stop_case>);

// Started with "&" while the shell's own mode is on: the program must not
// take that mode for its own, and waits for the terminal before touching it.
TEST(DialogueAsAJob, StartedInTheBackgroundThenBroughtToTheForeground) {
    pty_testing::session_options options;
    options.job = job_control::background;
    options.mode_at_start = pty_testing::shell_mode();
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect(title_box);
    EXPECT_EQ(s.expect_stopped(), SIGTTIN);
    s.set_mode(s.initial_mode());  // the shell's "fg" leaves its line editing first
    s.continue_in_foreground();
    play(s, steps{press("t"), shows(check_screen), press("c")} + choosing("a", "Addition") +
                calculating("1/2 1/3", "5/6", "0.833333") + leaving);
    expect_clean_end(s);
}

}  // namespace
