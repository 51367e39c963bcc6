// The built program driven end to end through a pseudo-terminal: as a person
// types at it, and as a job of a shell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/dialogue_scenarios.hpp"
#include "support/table_rows.hpp"
#include "support/terminal_session.hpp"

namespace {

using namespace dialogue_scenarios;
using harness::can_send_signal;
using harness::exited_with;
using harness::expect_clean_end;
using harness::job_control;
using harness::killed_by;
using harness::mode_is;
using harness::terminal_session;
using scenario::play;
using table_rows::PrintTo;
using table_rows::row_name;

// End of input ends the run on a fresh line.
const steps end_of_input = {type("\x04"), shows("\n")};

// ---- Through a pseudo-terminal ----

// Every key press checks the exact key mode and every typed line the exact
// mode the program was started in, so each test here also shows that key
// mode is on only while a key is awaited; a key echoed would break the
// byte stream.
TEST(DialogueOnTerminal, WholeSessionByteForByte) {
    terminal_session s(FRACTIONS_PROGRAM);
    for (const session_part& part : whole_session()) {
        SCOPED_TRACE(part.name);
        play(s, part.played);
    }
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
        SCOPED_TRACE(visible(key));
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

INSTANTIATE_TEST_SUITE_P(
    Keys, TwoKeysTypedAtOnce,
    ::testing::Values(
        keys_case{"TwoLetters", "tc"}, keys_case{"EscapeTwice", "\x1b\x1b"},
        keys_case{"ArrowThenLetter", "\x1b[Ac"}, keys_case{"XtermF1ThenLetter", "\x1bOPc"},
        keys_case{"TwoLatin1EAcutes", "\xe9\xe9"}, keys_case{"FunctionKeyThenLetter", "\x1b[15~c"},
        // A late answer to a query an earlier
        // program sent is one key, whatever its length.
        keys_case{"ColourReportEndedByBelThenLetter", "\x1b]11;rgb:ffff/ffff/ffff\ac"},
        keys_case{"ColourReportEndedBySTThenLetter", "\x1b]10;rgb:0/0/0\x1b\\c"},
        keys_case{"StatusReportThenLetter", "\x1bP1$r0;1m\x1b\\c"},
        keys_case{"LegacyMouseReportThenLetter", "\x1b[M #!c"},
        keys_case{"CursorReportThenLetter", "\x1b[?25;1Rc"},
        keys_case{"CtrlSpaceThenLetter", std::string("\0c", 2)},
        keys_case{"AccentedLetterThenLetter", "\xc3\xa9t"}),
    row_name{});

class EndOfInputOnTerminal : public ::testing::TestWithParam<end_of_input_case> {};

// Ctrl-D at the start of a line, wherever a line is awaited; the same places
// through pipes are in dialogue_pipes_test.
TEST_P(EndOfInputOnTerminal, EndsTheLineAndTheRun) {
    terminal_session s(FRACTIONS_PROGRAM);
    play(s, GetParam().before + end_of_input);
    expect_clean_end(s);
}

std::vector<end_of_input_case> at_line_reads() {
    std::vector<end_of_input_case> rows;
    for (const end_of_input_case& row : end_of_input_cases()) {
        if (row.at_line_read) {
            rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Where, EndOfInputOnTerminal, ::testing::ValuesIn(at_line_reads()),
                         row_name{});

class DialogueSignalDuringKeyWait : public ::testing::TestWithParam<int> {};

// The program dies of the signal as it would have without its handler, but
// leaves the terminal exactly as it found it.
TEST_P(DialogueSignalDuringKeyWait, RestoresTheTerminalAndDiesOfTheSignal) {
    if (!can_send_signal(GetParam())) {
        GTEST_SKIP() << "this machine cannot send signal " << GetParam()
                     << " (as under qemu-user, which keeps it for itself)";
    }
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
                         // Every signal whose default action ends the process,
                         // those that dump core too.
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
                                           SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV,
                                           SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX),
                         [](const ::testing::TestParamInfo<int>& signal_case) {
                             const char* const name = sigabbrev_np(signal_case.param);
                             return name != nullptr ? std::string(name)
                                                    : "RT" + std::to_string(signal_case.param);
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
    harness::session_options options;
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
                         row_name{});

// An open file left non-blocking by an earlier program: every read and write
// would fail at once with EAGAIN, and is waited out instead (a refused write,
// in process, in console_test).
TEST(DialogueOnTerminal, NonBlockingTerminalWholeSession) {
    const auto non_blocking = [] {
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    };
    harness::session_options options;
    options.prepare_child = non_blocking;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting + choosing("m", "Multiplication") + calculating("2/3 9/4", "3/2", "1.5") +
                leaving);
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
// key mode. Every answer is sent only once what comes before it has arrived,
// so each prompt must be out before the program waits: the output the
// program holds back is handed over at every wait, whatever is at each end.
TEST_P(TerminalAtOneEnd, ClearsOnlyATerminal) {
    const wiring_case& c = GetParam();
    harness::session_options options;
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

INSTANTIATE_TEST_SUITE_P(
    Wiring, TerminalAtOneEnd,
    ::testing::Values(wiring_case{"ScriptIntoTerminal", true, false, clear_screen},
                      wiring_case{"TerminalIntoPipe", false, true, ""},
                      wiring_case{"PipesAtBothEnds", true, true, ""},
                      wiring_case{"TerminalAtBothEnds", false, false, clear_screen}),
    row_name{});

// ---- As a job of a shell ----

struct stop_case {
    const char* name;
    int signal;
    int stops;                     // in the same key wait
    bool catchable;                // SIGSTOP leaves key mode on while stopped
    bool user_sets_mode;           // stty erase ^H at the shell meanwhile
    bool input_flag_only = false;  // or stty imaxbel, on the mode the program left
};

class StoppedAtAKeyWait : public ::testing::TestWithParam<stop_case> {};

// The shell has the terminal while the program is stopped; continued, the
// program takes the terminal's mode as its line mode from then on (unless it
// is still the key mode a SIGSTOP left behind), and one key answers the wait
// it was stopped in.
TEST_P(StoppedAtAKeyWait, GivesTheTerminalBackAndTakesTheModeTheUserLeft) {
    const stop_case& c = GetParam();
    harness::session_options options;
    options.job = job_control::foreground;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, {shows(title_box), press("t"), shows(check_screen)});
    termios erase_with_ctrl_h = s.initial_mode();
    erase_with_ctrl_h.c_cc[VERASE] = 010;
    for (int stop = 0; stop < c.stops; ++stop) {
        s.await_key();
        s.send_signal(c.signal);
        EXPECT_EQ(s.expect_stopped(), c.signal);
        EXPECT_TRUE(c.catchable ? mode_is(s.mode(), s.initial_mode())
                                : harness::is_key_reading(s.mode(), s.initial_mode()));
        if (c.user_sets_mode) {
            s.adopt_line_mode(erase_with_ctrl_h);
        }
        if (c.input_flag_only) {
            termios now = s.mode();
            now.c_iflag |= IMAXBEL;
            s.set_mode(now);
            termios users = s.initial_mode();
            users.c_iflag |= IMAXBEL;
            s.expect_line_mode(users);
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

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedAtAKeyWait,
    ::testing::Values(stop_case{"Tstp", SIGTSTP, 1, true, true},
                      stop_case{"TstpTwiceInOneWait", SIGTSTP, 2, true, true},
                      stop_case{"Stop", SIGSTOP, 1, false, true},
                      stop_case{"StopWithTheModeLeftAsItWas", SIGSTOP, 1, false, false},
                      stop_case{"StopThenAnInputFlagChanged", SIGSTOP, 1, false, false, true}),
    row_name{});

struct line_stop_case {
    const char* name;
    bool typed;  // Ctrl-Z at the keyboard, or kill -TSTP
};

class StoppedAtALineRead : public ::testing::TestWithParam<line_stop_case> {};

// Stopped while a line is typed, the user changes the erase key at the
// shell; continued, the prompt and the line so far are shown again, the new
// key erases, and the new setting is what the program leaves behind.
TEST_P(StoppedAtALineRead, ShowsTheLineAgainAndTakesTheModeTheUserLeft) {
    harness::session_options options;
    options.job = job_control::foreground;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting + choosing("a", "Addition"));
    s.type("1/2 1");
    s.expect_raw("1/2 1");
    if (GetParam().typed) {
        s.type("\x1a");
        s.expect_raw("^Z");  // as the terminal itself shows it
    } else {
        s.send_signal(SIGTSTP);
    }
    EXPECT_EQ(s.expect_stopped(), SIGTSTP);
    EXPECT_TRUE(mode_is(s.mode(), s.initial_mode()));
    termios erase_with_ctrl_h = s.initial_mode();
    erase_with_ctrl_h.c_cc[VERASE] = 010;
    s.adopt_line_mode(erase_with_ctrl_h);
    s.continue_in_foreground();
    s.expect_raw(std::string(80, ' ') + "\r\x1b[K  Left Fraction:> 1/2 1");
    s.type("5\b/3\r");
    s.expect_raw("5\b \b/3\r\n");
    play(s, steps{shows(right_prompt + result("5/6", "0.833333") + go_on_question)} + leaving);
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(How, StoppedAtALineRead,
                         ::testing::Values(line_stop_case{"CtrlZ", true},
                                           line_stop_case{"KillTstp", false}),
                         row_name{});

// Stopped at the right operand's prompt, the left operand's line already
// ended: continued, only the prompt is shown again, with nothing after it.
TEST(DialogueAsAJob, StoppedAtTheRightOperandShowsOnlyItsPromptAgain) {
    harness::session_options options;
    options.job = job_control::foreground;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, greeting + choosing("a", "Addition") + steps{enter("1/2"), shows(right_prompt)});
    s.type("\x1a");
    s.expect_raw("^Z");
    EXPECT_EQ(s.expect_stopped(), SIGTSTP);
    s.continue_in_foreground();
    // On a row of its own: blanks to a row's end, back to its start.
    s.expect_raw(std::string(80, ' ') + "\r\x1b[K" + right_prompt);
    play(s, steps{enter("1/3"), shows(result("5/6", "0.833333") + go_on_question)} + leaving);
    expect_clean_end(s);
}

// Until the program sleeps in a system call: its read of the input pipe.
void await_sleeping(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int tries = 0; tries < 5000; ++tries) {
        std::ifstream file(stat);
        std::string line;
        std::getline(file, line);
        const std::size_t state = line.rfind(')');
        if (state != std::string::npos && line.compare(state, 3, ") S") == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the program never waited for input";
}

struct piped_stop_case {
    const char* name;
    steps before;  // up to the read the stop interrupts
    steps after;
};

class StoppedReadingAPipe : public ::testing::TestWithParam<piped_stop_case> {};

// "cat | fractions", Ctrl-Z, "fg": the read the stop interrupted is no end
// of input, and the session goes on.
TEST_P(StoppedReadingAPipe, GoesOnWhereItWasStopped) {
    harness::session_options options;
    options.job = job_control::foreground;
    options.input_from_pipe = true;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, GetParam().before);
    await_sleeping(s.pid());
    s.send_signal(SIGTSTP);
    EXPECT_EQ(s.expect_stopped(), SIGTSTP);
    s.continue_in_foreground();
    play(s, GetParam().after);
    expect_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, StoppedReadingAPipe,
    ::testing::Values(piped_stop_case{"AtAKey",
                                      {shows(title_box)},
                                      steps{press("t"), shows(check_screen), press("c")} +
                                          choosing("a", "Addition") +
                                          calculating("1/2 1/3", "5/6", "0.833333") + leaving},
                      piped_stop_case{"AtAnOperand", greeting + choosing("a", "Addition"),
                                      calculating("1/2 1/3", "5/6", "0.833333") + leaving}),
    row_name{});

// Stopped at a key wait and then ended ("kill %1": SIGTERM, then SIGCONT,
// while the shell has the terminal), the program ends at once: it leaves the
// terminal's modes to the foreground job rather than stop again for them.
TEST(DialogueAsAJob, EndedWhileStoppedInTheBackground) {
    harness::session_options options;
    options.job = job_control::foreground;
    terminal_session s(FRACTIONS_PROGRAM, options);
    play(s, {shows(title_box)});
    s.await_key();
    s.send_signal(SIGSTOP);
    EXPECT_EQ(s.expect_stopped(), SIGSTOP);
    s.send_signal(SIGTERM);
    s.continue_in_background();
    EXPECT_TRUE(killed_by(s.wait(), SIGTERM));
}

// Started with "&" while the shell's own mode is on: the program must not
// take that mode for its own, and waits for the terminal before touching it.
TEST(DialogueAsAJob, StartedInTheBackgroundThenBroughtToTheForeground) {
    harness::session_options options;
    options.job = job_control::background;
    options.mode_at_start = harness::shell_mode();
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect(title_box);
    EXPECT_EQ(s.expect_stopped(), SIGTTIN);
    s.set_mode(s.initial_mode());  // the shell's "fg" leaves its line editing first
    // A key typed before key mode is entered is kept for the key wait.
    s.type_now("t");
    s.expect_raw("t");  // the terminal's own echo, in the user's line mode
    s.continue_in_foreground();
    play(s, steps{shows(check_screen), press("c")} + choosing("a", "Addition") +
                calculating("1/2 1/3", "5/6", "0.833333") + leaving);
    expect_clean_end(s);
}

// Started by a shell script, the program leads no process group of its own.
TEST(DialogueAsAJob, StartedFromAShellScript) {
    const harness::temporary_script script(std::string(FRACTIONS_PROGRAM) + "\n");
    harness::session_options options;
    options.job = job_control::foreground;
    terminal_session s(script.path(), options);
    play(s, greeting + choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") +
                leaving);
    expect_clean_end(s);
}

}  // namespace
