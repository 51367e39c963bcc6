// The Windows build's program at a real console, as Wine presents one on a
// pseudo-terminal, typed at as a person would, through the same sessions as
// the terminal tests. Wine draws the console with cursor movements of its
// own, so what is compared is what the screen shows: the pseudo-terminal's
// output rendered by a terminal emulator, beside the program's texts rendered
// on a second one.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/dialogue_scenarios.hpp"
#include "support/process.hpp"
#include "support/scenario.hpp"
#include "support/screen.hpp"
#include "support/screen_texts.hpp"

namespace {

using namespace dialogue_scenarios;
using scenario::play;

constexpr int rows = screen::rows;
constexpr int columns = screen::columns;

// Only a safety net against a hung run; the first run also makes Wine's prefix.
constexpr std::chrono::seconds wine_patience{60};

// The first failure stops the session: later steps do nothing.
class wine_console_session {
  public:
    explicit wine_console_session(std::vector<const char*> program_and_arguments = {
                                      WINDOWS_BUILD "/fractions.exe"}) {
        std::vector<char*> command{const_cast<char*>(RUN_UNDER_WINE),
                                   const_cast<char*>(WINE_PREFIX), const_cast<char*>(WINE64)};
        for (const char* word : program_and_arguments) {
            command.push_back(const_cast<char*>(word));
        }
        command.push_back(nullptr);
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        const pid_t pid = forkpty(&master_, nullptr, nullptr, &size);
        if (pid == 0) {
            execv(RUN_UNDER_WINE, command.data());
            _exit(127);
        }
        if (pid < 0) {
            fail("forkpty failed");
            return;
        }
        child_ = std::make_unique<harness::child_process>(pid);
    }

    ~wine_console_session() {
        child_.reset();
        if (master_ >= 0) {
            close(master_);
        }
    }

    wine_console_session(const wine_console_session&) = delete;
    wine_console_session& operator=(const wine_console_session&) = delete;

    // The program writes this text next; waits until the screen shows it.
    // Output is rendered a byte at a time, since a screen that shows for a
    // moment only (the echo of Enter before a clear) may come in one read
    // with what follows it.
    void expect(std::string_view program_text) {
        expected_.feed(with_cr_lf(program_text));
        if (broken_) {
            return;
        }
        const std::string wanted = expected_.text();
        const auto deadline = std::chrono::steady_clock::now() + wine_patience;
        while (shown_.text() != wanted) {
            if (unrendered_.empty() && !read_some(deadline)) {
                fail_screens("the screen never came to show what was expected");
                return;
            }
            shown_.feed(unrendered_.substr(0, 1));
            unrendered_.erase(0, 1);
        }
    }

    // A key is typed as any other bytes: Wine's console tells keys from
    // lines, and shows no mode a test could wait for.
    void press_key(std::string_view bytes) { type(bytes); }

    void type(std::string_view bytes) {
        await_console_reading();
        while (!broken_ && !bytes.empty()) {
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                fail("could not type \"" + visible(bytes) + "\"");
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Types a line and Enter, and expects the console's echo of both.
    void enter_line(std::string_view text) {
        type(std::string(text) + "\r");
        expect(std::string(text) + "\n");
    }

    // Nothing more shows: the program has ended, and its exit status is 0.
    void expect_end() {
        const std::string last_screen = screen_at_end();
        if (broken_) {
            return;
        }
        if (last_screen != expected_.text()) {
            fail_screens("more was shown before the end");
            return;
        }
        EXPECT_TRUE(harness::exited_with(wait(), 0));
    }

    // What the screen shows once the program has ended.
    std::string screen_at_end() {
        if (broken_) {
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + wine_patience;
        while (read_some(deadline)) {
        }
        shown_.feed(unrendered_);
        unrendered_.clear();
        if (!ended_) {
            fail("the program did not end");
        }
        return shown_.text();
    }

    std::optional<int> wait() { return broken_ ? std::nullopt : child_->wait(); }

  private:
    void fail(const std::string& message) {
        broken_ = true;
        ADD_FAILURE() << message;
    }

    void fail_screens(const std::string& message) {
        fail(message + "\n--- shown:\n" + shown_.text() + "\n--- expected:\n" + expected_.text());
    }

    // Until Wine's console reads the terminal, the terminal itself would echo
    // what is typed; from then on Wine keeps the terminal's echo off.
    void await_console_reading() {
        const auto deadline = std::chrono::steady_clock::now() + wine_patience;
        termios mode{};
        while (!broken_ && tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                fail("Wine never took the terminal over");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Keeps what arrives; false at the end of output or the deadline.
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{master_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            return true;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[1024];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_ = n == 0 || errno == EIO;  // EIO: the terminal's last user has gone
            return false;
        }
        unrendered_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    std::unique_ptr<harness::child_process> child_;
    screen shown_;
    screen expected_;
    std::string unrendered_;
    bool broken_ = false;
    bool ended_ = false;
};

const std::string arrow_up = "\x1b[A";
const std::string arrow_down = "\x1b[B";
const std::string function_key_5 = "\x1b[15~";
const std::string escape = "\x1b";

TEST(WineConsole, WholeSession) {
    wine_console_session s;
    for (const session_part& part : whole_session()) {
        SCOPED_TRACE(part.name);
        play(s, part.played);
    }
    s.expect_end();
}

// A whole session pasted into the console window at the first key: each key
// and each line is taken in turn, every line echoed as it is read.
TEST(WineConsole, SessionPastedAtTheFirstKey) {
    wine_console_session s;
    s.expect(title_box);
    s.type("kka\r1/2 1/3\rnk");
    s.expect(check_screen + clear_screen + menu + "\n" + picked("Addition") + operand_prompt +
             "1/2 1/3\n" + right_prompt + result("5/6", "0.833333") + go_on_question + farewell);
    s.expect_end();
}

// A line is edited with the console's own keys, as the manual tells them:
// Backspace, Left and Right to insert within the line, Up for the line
// typed before. The answer shows what the program was handed.
TEST(WineConsole, LinesAreEditedWithTheConsolesOwnKeys) {
    const std::string left = "\x1b[D";
    const std::string right = "\x1b[C";
    wine_console_session s;
    play(s,
         greeting + choosing("a", "Addition") +
             steps{type("1/9\x7f"
                        "2 /3" +
                        left + left + "1" + right + right + "\r"),
                   shows("1/2 1/3\n" + right_prompt + result("5/6", "0.833333") + go_on_question),
                   press("y")} +
             choosing("a", "Addition") +
             steps{type(arrow_up + "\r"),
                   shows("1/2 1/3\n" + right_prompt + result("5/6", "0.833333") + go_on_question)} +
             leaving);
    s.expect_end();
}

// Each of these keys is one key press and leaves nothing behind: a key wait
// that follows takes the next key typed, and a line read echoes only what is
// typed for it. Escape is pressed only where the program answers it at once,
// since Wine reads Escape and a key typed just after it as one Alt key.
TEST(WineConsole, EscapeArrowAndFunctionKeysAreOneKeyEach) {
    wine_console_session s;
    play(s, steps{shows(title_box), press(escape), shows(check_screen), press(function_key_5),
                  shows(clear_screen + menu), press(arrow_up), enter(""), shows(invalid_choice),
                  press(function_key_5), enter("")} +
                choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") +
                steps{press(arrow_down), shows(farewell),
                      press(escape)});  // a "no", then the last key
    s.expect_end();
}

// Wine's terminal keeps its interrupt character, so Ctrl-C comes as a
// control event; Wine gives Alt with an arrow as records that look like the
// digits of an Alt code, Escape then a letter as Alt with it, and some Home
// keys with key code 0. At a key wait each is one key.
TEST(WineConsole, CtrlCAltWithAKeyAndHomeAreOneKeyEach) {
    wine_console_session s;
    play(s, steps{shows(title_box), press("\x03"), shows(check_screen), press("\x1b[1;3A"),
                  shows(clear_screen + menu), press(escape + "a"), enter(""), shows(invalid_choice),
                  press("\x1b[1~"), enter("")} +
                choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") + leaving);
    s.expect_end();
}

// The console operations' own checks at a live console (their key mode, Ctrl-C
// and Ctrl-Z written into the console's input as records, the clear's colours),
// which need a console that only a terminal gives Wine.
TEST(WineConsole, LiveConsoleChecksPass) {
    wine_console_session s(
        {WINDOWS_BUILD "/tests/live_console_test.exe", "--gtest_brief=1", "--gtest_color=no"});
    const std::string last_screen = s.screen_at_end();
    // Its summary too: a program ended by a Ctrl-C event exits 0 under Wine.
    EXPECT_NE(last_screen.find("[  PASSED  ]"), std::string::npos) << last_screen;
    EXPECT_EQ(last_screen.find("FAILED"), std::string::npos) << last_screen;
    EXPECT_TRUE(harness::exited_with(s.wait(), 0));
}

}  // namespace
