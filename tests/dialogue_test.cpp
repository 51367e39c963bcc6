// The built program driven end to end: through a pseudo-terminal as a person
// types at it, and through plain pipes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pty_session.hpp"
#include "screen_texts.hpp"

namespace {

using pty_testing::descriptor;
using pty_testing::exited_with;
using pty_testing::killed_by;
using pty_testing::same_mode;
using pty_testing::terminal_session;

using namespace screen_texts;

// ---- Through a pseudo-terminal ----

class DialogueOnTerminal : public ::testing::Test {
  protected:
    void pass_greeting() {
        s.expect(title_box);
        s.press_key("t");
        s.expect(check_screen);
        s.press_key("c");
    }

    // From the menu to the left operand prompt.
    void choose(std::string_view key, std::string_view operation) {
        s.expect(clear_screen + menu);
        s.press_key(key);
        s.enter_line("");
        s.expect(picked(operation) + operand_prompt);
    }

    // Both operands typed on one line, through to the go-on question.
    void calculate(std::string_view operands, std::string_view text, std::string_view decimal) {
        s.enter_line(operands);
        s.expect(right_prompt + result(text, decimal) + go_on_question);
    }

    void say_no_and_leave() {
        s.press_key("n");
        s.expect(farewell);
        s.press_key("x");
        s.expect_end();
        EXPECT_TRUE(exited_with(s.wait(), 0));
    }

    // End of input ends the run on a fresh line, quietly and cleanly.
    void expect_stop_at_end_of_input() {
        s.expect("\n");
        s.expect_end();
        EXPECT_TRUE(exited_with(s.wait(), 0));
        EXPECT_TRUE(same_mode(s.mode(), s.initial_mode()));
    }

    terminal_session s{FRACTIONS_PROGRAM};
};

// Every key press checks the exact key mode and every typed line the exact
// mode the program was started in, so each test here also shows that key
// mode is on only while a key is awaited; a key echoed would break the
// byte stream.
TEST_F(DialogueOnTerminal, WholeSessionByteForByte) {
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

    pass_greeting();
    s.expect(clear_screen + menu);
    s.press_key("x");
    s.enter_line("");
    s.expect(invalid_choice);
    s.press_key("k");
    s.enter_line("");
    for (const calculation& c : calculations) {
        SCOPED_TRACE(c.operation);
        choose(c.key, c.operation);
        s.enter_line(c.left);
        s.expect(right_prompt);
        s.enter_line(c.right);
        s.expect(result(c.text, c.decimal) + go_on_question);
        // No Enter after this key: the line end after the right operand is
        // what the program skips.
        s.press_key(c.go_on);
    }
    s.expect(farewell);
    s.press_key("x");
    s.expect_end();
    EXPECT_TRUE(exited_with(s.wait(), 0));
    EXPECT_TRUE(same_mode(s.mode(), s.initial_mode()));
}

TEST_F(DialogueOnTerminal, BothOperandsOnOneLine) {
    pass_greeting();
    choose("a", "Addition");
    calculate("1/2 3/4", "5/4", "1.25");
    say_no_and_leave();
}

// Only the first character of the line after the menu key is skipped; the
// rest is already the left operand.
TEST_F(DialogueOnTerminal, RestOfTheMenuLineIsTheLeftOperand) {
    pass_greeting();
    s.expect(clear_screen + menu);
    s.press_key("m");
    s.enter_line("x2/3 3/4");
    s.expect(picked("Multiplication") + operand_prompt + right_prompt + result("1/2", "0.5") +
             go_on_question);
    say_no_and_leave();
}

// Two keys typed at once: the second answers the next key wait, so neither
// entering nor leaving key mode may throw typed-ahead input away.
TEST_F(DialogueOnTerminal, KeyTypedAheadIsKeptForTheNextKeyWait) {
    s.expect(title_box);
    s.press_key("tc");
    s.expect(check_screen + clear_screen + menu);
    s.press_key("a");
    s.type("\x04");
    expect_stop_at_end_of_input();
}

TEST_F(DialogueOnTerminal, CtrlCIsAnOrdinaryKeyWhileOneIsAwaited) {
    pass_greeting();
    s.expect(clear_screen + menu);
    s.press_key("\x03");
    s.enter_line("");
    s.expect(invalid_choice);
    s.press_key("k");
    s.enter_line("");
    choose("S", "Subtraction");
    calculate("1/2 3/4", "-1/4", "-0.25");
    s.press_key("\x03");  // a "no"
    s.expect(farewell);
    s.press_key("\x03");
    s.expect_end();
    EXPECT_TRUE(exited_with(s.wait(), 0));
}

TEST_F(DialogueOnTerminal, CtrlCDuringLineInputKillsTheProgramSilently) {
    pass_greeting();
    choose("a", "Addition");
    s.type("1/2");
    s.expect_raw("1/2");
    s.type("\x03");
    s.expect_raw("^C");  // the terminal's echo; the program adds nothing
    s.expect_end();
    EXPECT_TRUE(killed_by(s.wait(), SIGINT));
}

// A key that sends several bytes is one key, and none of its bytes may be
// left over for line input.
// None of a key's bytes may be left over for the next key or the line input.
TEST_F(DialogueOnTerminal, EveryKeyAtTheMenuIsOneInvalidKeyHoweverManyBytesItSends) {
    pass_greeting();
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
        s.expect(clear_screen + menu);
        s.press_key(key);
        s.enter_line("");
        s.expect(invalid_choice);
        s.press_key("k");
        s.enter_line("");
    }
    choose("D", "Division");
    calculate("1/2 1/4", "2/1", "2");
    say_no_and_leave();
}

TEST_F(DialogueOnTerminal, CtrlDInsteadOfEnterAfterTheMenuKey) {
    pass_greeting();
    s.expect(clear_screen + menu);
    s.press_key("a");
    s.type("\x04");
    expect_stop_at_end_of_input();
}

TEST_F(DialogueOnTerminal, CtrlDAtTheLeftOperand) {
    pass_greeting();
    choose("a", "Addition");
    s.type("\x04");
    expect_stop_at_end_of_input();
}

TEST_F(DialogueOnTerminal, CtrlDAtTheRightOperand) {
    pass_greeting();
    choose("a", "Addition");
    s.enter_line("1/2");
    s.expect(right_prompt);
    s.type("\x04");
    expect_stop_at_end_of_input();
}

class DialogueSignalDuringKeyWait : public DialogueOnTerminal,
                                    public ::testing::WithParamInterface<int> {};

// The program dies of the signal as it would have without its handler, but
// leaves the terminal exactly as it found it.
TEST_P(DialogueSignalDuringKeyWait, RestoresTheTerminalAndDiesOfTheSignal) {
    // After a whole calculation, so the mode has been switched back and forth.
    pass_greeting();
    choose("a", "Addition");
    calculate("1/2 3/4", "5/4", "1.25");
    s.await_key();
    s.send_signal(GetParam());
    s.expect_end();
    EXPECT_TRUE(killed_by(s.wait(), GetParam()));
    EXPECT_TRUE(same_mode(s.mode(), s.initial_mode()))
        << "after: " << pty_testing::describe(s.mode())
        << "\nbefore: " << pty_testing::describe(s.initial_mode());
}

INSTANTIATE_TEST_SUITE_P(Signals, DialogueSignalDuringKeyWait,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& signal_case) {
                             return std::string(sigabbrev_np(signal_case.param));
                         });

// ---- Through pipes, no terminal at all ----

struct pipe_run {
    std::string output;
    std::optional<int> status;
};

// The input is far smaller than a pipe holds, so it can all be written before
// any output is read.
pipe_run run_through_pipes(std::string_view input) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return {};
    }
    descriptor to_program(in[1]);
    descriptor from_program(out[0]);
    descriptor program_in(in[0]);
    descriptor program_out(out[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }
    if (pid == 0) {
        dup2(program_in.get(), STDIN_FILENO);
        dup2(program_out.get(), STDOUT_FILENO);
        pty_testing::exec_program(FRACTIONS_PROGRAM);
    }
    pty_testing::child_process child(pid);
    program_in.reset();
    program_out.reset();

    // A program that stops reading early must not kill the test with SIGPIPE.
    const auto previous_sigpipe = signal(SIGPIPE, SIG_IGN);
    while (!input.empty()) {
        const ssize_t n = write(to_program.get(), input.data(), input.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        input.remove_prefix(static_cast<std::size_t>(n));
    }
    to_program.reset();
    signal(SIGPIPE, previous_sigpipe);

    pipe_run run;
    for (;;) {
        pollfd p{from_program.get(), POLLIN, 0};
        const int timeout_ms = static_cast<int>(pty_testing::patience.count() * 1000);
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            ADD_FAILURE() << "no end of output";
            return run;  // the child is killed on the way out
        }
        char buffer[512];
        const ssize_t n = read(from_program.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    run.status = child.wait();
    return run;
}

const std::string greeting = title_box + check_screen;

// One menu choice through to the go-on question.
std::string calculation(std::string_view operation, std::string_view outcome) {
    return menu + picked(operation) + operand_prompt + right_prompt + std::string(outcome) +
           go_on_question;
}

struct pipe_case {
    const char* name;
    std::string input;
    std::string output;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const pipe_case& script, std::ostream* out) {
    *out << script.name;
}

class DialogueThroughPipes : public ::testing::TestWithParam<pipe_case> {};

TEST_P(DialogueThroughPipes, WritesExactlyThisAndExitsWithZero) {
    const pipe_run run = run_through_pipes(GetParam().input);
    EXPECT_EQ(pty_testing::visible(run.output), pty_testing::visible(GetParam().output));
    EXPECT_TRUE(exited_with(run.status, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DialogueThroughPipes,
    ::testing::Values(
        pipe_case{"WholeSession", "k\nk\nx\nk\na\n1/2 1/3\nn\nk\n",
                  greeting + menu + invalid_choice +
                      calculation("Addition", result("5/6", "0.833333")) + farewell},
        pipe_case{"EveryOperationAndBothAnswers",
                  "k\nk\nm\n2/3 9/4\ny\nS\n3/4 1/4\nY\nD\n1/2 -1/4\ny\na\n-1/2 1/3\nq\nk\n",
                  greeting + calculation("Multiplication", result("3/2", "1.5")) +
                      calculation("Subtraction", result("1/2", "0.5")) +
                      calculation("Division", result("2/-1", "-2")) +
                      calculation("Addition", result("-1/6", "-0.166667")) + farewell},
        pipe_case{"ProductOutOfRange", "k\nk\nm\n65536/1 65536/1\nn\nk\n",
                  greeting + calculation("Multiplication", out_of_range) + farewell},
        pipe_case{"NumberBeyond32Bits", "k\nk\na\n2147483648/1 0/1\ny\na\n2147483647/1 0/1\nn\nk\n",
                  greeting + calculation("Addition", out_of_range) +
                      calculation("Addition", result("2147483647/1", "2.14748e+09")) + farewell},
        // 16 characters are refused on either side, and the whole word is
        // consumed; 15 still fit.
        pipe_case{"WordLongerThan15Characters",
                  "k\nk\na\n1234567890/12345 1/2\ny\ns\n1/2 1000000000/30000\ny\n"
                  "a\n100000000/30000 0/1\nn\nk\n",
                  greeting + calculation("Addition", out_of_range) +
                      calculation("Subtraction", out_of_range) +
                      calculation("Addition", result("10000/3", "3333.33")) + farewell},
        pipe_case{"LargeAndInfiniteDecimals", "k\nk\nM\n1000/1 1000/1\ny\nd\n1/2 0/5\nn\nk\n",
                  greeting + calculation("Multiplication", result("1000000/1", "1e+06")) +
                      calculation("Division", result("1/0", "inf")) + farewell},
        pipe_case{"EndOfInputAtTheFirstKey", "", title_box + "\n"},
        pipe_case{"EndOfInputAfterTheMenuKey", "k\nk\na", greeting + menu + "\n"},
        pipe_case{"EndOfInputAtTheRightOperand", "k\nk\na\n1/2",
                  greeting + menu + picked("Addition") + operand_prompt + right_prompt + "\n"},
        pipe_case{"EndOfInputAtTheLastKey", "k\nk\na\n1/2 1/3\nn\n",
                  greeting + calculation("Addition", result("5/6", "0.833333")) + farewell + "\n"}),
    [](const ::testing::TestParamInfo<pipe_case>& script) {
        return std::string(script.param.name);
    });

}  // namespace
