#pragma once

// Runs the program on a fresh pseudo-terminal and plays the person at its
// keyboard: waits for each prompt before typing, presses a key only once the
// terminal is in key mode, and checks every byte that comes back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace pty_testing {

// A test started with a standard descriptor closed would get it back from
// pipe() and then wire its children wrongly; each is held open on /dev/null.
inline const bool standard_descriptors_open = [] {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
            return false;
        }
    }
    return true;
}();

// Only a safety net against a hung run; no test measures time.
inline constexpr std::chrono::seconds patience{5};

// Makes bytes readable in a failure message.
inline std::string visible(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The program's "\n" as the terminal delivers it (ONLCR).
inline std::string on_terminal(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// A cooked terminal as a freshly opened Linux console has it, fixed here so
// that every run starts alike whatever terminal runs the tests.
inline termios cooked_mode() {
    termios mode{};
    mode.c_iflag = ICRNL | IXON;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_cflag = CS8 | CREAD;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    mode.c_cc[VINTR] = 3;
    mode.c_cc[VQUIT] = 034;
    mode.c_cc[VERASE] = 0177;
    mode.c_cc[VKILL] = 025;
    mode.c_cc[VEOF] = 4;
    mode.c_cc[VSTART] = 021;
    mode.c_cc[VSTOP] = 023;
    mode.c_cc[VSUSP] = 032;
    // Unlike key mode's, so that a key mode left behind cannot pass for this.
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 2;
    cfsetispeed(&mode, B38400);
    cfsetospeed(&mode, B38400);
    return mode;
}

// Field by field: the struct has padding that memcmp would compare too.
inline bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

inline std::string describe(const termios& m) {
    char text[160];
    std::snprintf(text, sizeof text, "iflag=%#o oflag=%#o cflag=%#o lflag=%#o VMIN=%d VTIME=%d",
                  m.c_iflag, m.c_oflag, m.c_cflag, m.c_lflag, m.c_cc[VMIN], m.c_cc[VTIME]);
    return text;
}

// What the program must make of `cooked` while it waits for one key.
inline termios key_mode_of(termios cooked) {
    cooked.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    cooked.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    cooked.c_cc[VMIN] = 1;
    cooked.c_cc[VTIME] = 0;
    return cooked;
}

inline ::testing::AssertionResult exited_with(std::optional<int> status, int code) {
    if (!status) {
        return ::testing::AssertionFailure() << "the program did not end";
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "wait status " << *status << ", expected exit " << code;
}

inline ::testing::AssertionResult killed_by(std::optional<int> status, int signal_number) {
    if (!status) {
        return ::testing::AssertionFailure() << "the program did not end";
    }
    if (WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "wait status " << *status << ", expected death by signal " << signal_number;
}

// Owns a child process: whatever way a test leaves, the child is killed and
// reaped.
class child_process {
  public:
    child_process() = default;
    explicit child_process(pid_t pid) : pid_(pid) {}
    ~child_process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }

    // The wait status once the child has ended; empty if it is still running
    // when patience runs out (the destructor then kills it).
    std::optional<int> wait() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return status;
            }
            if (done < 0 && errno != EINTR) {
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
};

// Closes a descriptor on every way out of a test.
class descriptor {
  public:
    explicit descriptor(int fd = -1) : fd_(fd) {}
    ~descriptor() { reset(); }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// The child side of a spawn: no core files from the signal tests, then the
// program itself. SIGPIPE is set explicitly, since the test process may be
// ignoring it and that would be inherited.
[[noreturn]] inline void exec_program(const char* path, void (*sigpipe_action)(int) = SIG_DFL) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGPIPE, sigpipe_action);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
}

// The first failure stops the session: later steps do nothing, so a broken
// run reports its first wrong byte instead of a cascade of timeouts.
class terminal_session {
  public:
    // `prepare_child` runs in the child just before the program starts, e.g.
    // to set a signal disposition the program inherits.
    explicit terminal_session(const char* program, void (*prepare_child)() = nullptr)
        : initial_(cooked_mode()) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        const pid_t pid = forkpty(&master_, nullptr, &initial_, &size);
        if (pid == 0) {
            if (prepare_child != nullptr) {
                prepare_child();
            }
            exec_program(program);
        }
        if (pid < 0) {
            fail("forkpty failed: " + std::string(std::strerror(errno)));
            return;
        }
        child_ = std::make_unique<child_process>(pid);
    }

    ~terminal_session() {
        child_.reset();  // killed and reaped before its terminal goes away
        if (master_ >= 0) {
            close(master_);
        }
    }

    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    const termios& initial_mode() const { return initial_; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    termios mode() const {
        termios m{};
        tcgetattr(master_, &m);
        return m;
    }

    // The program's own text, line feeds as the terminal turns them out.
    void expect(std::string_view program_text) { expect_raw(on_terminal(program_text)); }

    // Exactly these bytes next, echo included.
    void expect_raw(std::string_view bytes) {
        if (broken_) {
            return;
        }
        std::string got;
        while (got.size() < bytes.size() && read_some(got, bytes.size() - got.size())) {
        }
        if (got != bytes) {
            fail("expected \"" + visible(bytes) + "\"\n     got \"" + visible(got) + "\"");
        }
    }

    // Nothing more comes: the program has closed the terminal.
    void expect_end() {
        if (broken_) {
            return;
        }
        std::string got;
        while (read_some(got, 256)) {
        }
        if (!ended_ || !got.empty()) {
            fail("expected the end of output, got \"" + visible(got) + "\"" +
                 (ended_ ? "" : " and no end"));
        }
    }

    // Waits until the program awaits a key and checks the key mode.
    void await_key() {
        if (!wait_for_canonical(false)) {
            return;
        }
        const termios now = mode();
        if (!same_mode(now, key_mode_of(initial_))) {
            fail("key mode is " + describe(now) + ", expected " + describe(key_mode_of(initial_)));
        }
    }

    void press_key(std::string_view bytes) {
        await_key();
        send(bytes);
    }

    // Waits until the program reads lines in the mode it was started in,
    // then types the bytes (no echo is expected here).
    void type(std::string_view bytes) {
        if (!wait_for_canonical(true)) {
            return;
        }
        const termios now = mode();
        if (!same_mode(now, initial_)) {
            fail("line mode is " + describe(now) + ", expected " + describe(initial_));
            return;
        }
        send(bytes);
    }

    // Types a line and Enter, and expects the terminal's echo of both.
    void enter_line(std::string_view text) {
        type(std::string(text) + "\r");
        expect_raw(std::string(text) + "\r\n");
    }

    void send_signal(int signal_number) {
        // Never kill(-1, ...): that would reach every process of the user.
        if (!broken_ && (pid() <= 0 || kill(pid(), signal_number) != 0)) {
            fail("kill failed");
        }
    }

    // Closes the terminal's far end, as when a terminal window goes away.
    // Nothing can be read from or typed at the terminal afterwards.
    void hang_up() {
        if (!broken_ && master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

    std::optional<int> wait() {
        if (broken_ || !child_) {
            return std::nullopt;
        }
        return child_->wait();
    }

  private:
    void fail(const std::string& message) {
        broken_ = true;
        ADD_FAILURE() << message;
    }

    void send(std::string_view bytes) {
        if (broken_) {
            return;
        }
        while (!bytes.empty()) {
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

    // Appends up to `limit` bytes; false at the end of output or when nothing
    // arrives in time.
    bool read_some(std::string& got, std::size_t limit) {
        pollfd p{master_, POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&p, 1, static_cast<int>(patience.count() * 1000));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = read(master_, buffer, std::min(limit, sizeof buffer));
        if (n <= 0) {
            // EIO: the child has closed its side of the terminal.
            ended_ = n == 0 || errno == EIO;
            return false;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    bool wait_for_canonical(bool wanted) {
        if (broken_) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (((mode().c_lflag & ICANON) != 0) != wanted) {
            if (std::chrono::steady_clock::now() > deadline) {
                fail(wanted ? "the terminal never left key mode"
                            : "the terminal never entered key mode");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    termios initial_;
    int master_ = -1;
    std::unique_ptr<child_process> child_;
    bool broken_ = false;
    bool ended_ = false;
};

}  // namespace pty_testing
