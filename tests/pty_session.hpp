#pragma once

// Runs the built program as a person or a script would. On a fresh
// pseudo-terminal it plays the person at the keyboard: waits for each prompt
// before typing, presses a key only once the terminal is in key mode, and
// checks every byte that comes back; it can also run the program as a job of
// a small job-controlling parent, as an interactive shell would. Through
// plain pipes it feeds a script and collects everything written.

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
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "screen_texts.hpp"

extern char** environ;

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

using clock_type = std::chrono::steady_clock;

inline int milliseconds_until(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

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
    return screen_texts::with_cr_lf(text);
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

// Another program's mode, as a shell may leave the terminal at its prompt:
// no echo and another erase key. Still line by line, so that the step into
// key mode stays visible.
inline termios shell_mode() {
    termios mode = cooked_mode();
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE);
    mode.c_cc[VERASE] = 010;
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
    std::snprintf(text, sizeof text,
                  "iflag=%#o oflag=%#o cflag=%#o lflag=%#o VMIN=%d VTIME=%d VERASE=%d", m.c_iflag,
                  m.c_oflag, m.c_cflag, m.c_lflag, m.c_cc[VMIN], m.c_cc[VTIME], m.c_cc[VERASE]);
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

inline ::testing::AssertionResult mode_is(const termios& now, const termios& expected) {
    if (same_mode(now, expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "mode is " << describe(now) << "\n    expected " << describe(expected);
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
        const auto deadline = clock_type::now() + patience;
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
            if (clock_type::now() > deadline) {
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
    descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    descriptor& operator=(descriptor&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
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

// Both ends of a pipe that children do not inherit unless given them.
struct pipe_ends {
    descriptor read;
    descriptor write;

    bool open() {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        read.reset(ends[0]);
        write.reset(ends[1]);
        return true;
    }
};

// The test's environment with TERM set as given, or without TERM when
// `term` is null: built before a fork, used by the child.
class program_environment {
  public:
    explicit program_environment(const char* term) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("TERM=")) {
                entries_.emplace_back(*entry);
            }
        }
        if (term != nullptr) {
            entries_.push_back(std::string("TERM=") + term);
        }
        for (std::string& entry : entries_) {
            pointers_.push_back(entry.data());
        }
        pointers_.push_back(nullptr);
    }

    char* const* get() const { return pointers_.data(); }

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// The child side of a spawn: no core files from the signal tests, then the
// program itself. SIGPIPE is set explicitly, since the test process may be
// ignoring it and that would be inherited.
[[noreturn]] inline void exec_program(const char* path, char* const* environment,
                                      void (*sigpipe_action)(int) = SIG_DFL) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGPIPE, sigpipe_action);
    char* const arguments[] = {const_cast<char*>(path), nullptr};
    execve(path, arguments, environment);
    _exit(127);
}

// ---- Through a pseudo-terminal ----

enum class job_control {
    none,        // the program leads the terminal's session itself
    foreground,  // a job of a job-controlling parent, given the terminal
    background,  // such a job, started without the terminal
};

struct session_options {
    // TERM as the program sees it; null: no TERM at all.
    const char* term = "xterm";
    // Runs in the child just before the program starts, e.g. to set a signal
    // disposition or a file status flag the program inherits.
    void (*prepare_child)() = nullptr;
    // A plain pipe in place of the terminal at one end.
    bool input_from_pipe = false;
    bool output_to_pipe = false;
    job_control job = job_control::none;
    // The terminal's mode when the program starts, if not the start-up mode
    // it is expected to keep.
    std::optional<termios> mode_at_start;
};

// What the job-controlling parent reports.
struct job_event {
    enum kind_type : int { started, stopped } kind;
    int value;  // the program's pid; the signal that stopped it
};

// A shell's job control in its least: the program in a process group of
// its own, a stopped job's terminal taken back, and "fg" on command. The
// parent ends as the program ended, so the session's wait status is the
// program's.
[[noreturn]] inline void control_job(const char* program, char* const* environment, bool foreground,
                                     int events, int commands) {
    constexpr int shell_ignores[] = {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT};
    for (const int signal_number : shell_ignores) {
        signal(signal_number, SIG_IGN);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (foreground) {
            tcsetpgrp(STDIN_FILENO, getpid());
        }
        for (const int signal_number : shell_ignores) {
            signal(signal_number, SIG_DFL);
        }
        exec_program(program, environment);
    }
    if (pid < 0) {
        _exit(126);
    }
    setpgid(pid, pid);
    if (foreground) {
        tcsetpgrp(STDIN_FILENO, pid);
    }
    const auto report = [events](job_event event) {
        if (write(events, &event, sizeof event) != sizeof event) {
            _exit(126);
        }
    };
    report({job_event::started, pid});
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            _exit(126);
        }
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            report({job_event::stopped, WSTOPSIG(status)});
            char command = 0;
            if (read(commands, &command, 1) != 1) {
                kill(pid, SIGKILL);
                _exit(126);
            }
            tcsetpgrp(STDIN_FILENO, pid);
            kill(-pid, SIGCONT);
            continue;
        }
        if (WIFEXITED(status)) {
            _exit(WEXITSTATUS(status));
        }
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        _exit(126);
    }
}

// The first failure stops the session: later steps do nothing, so a broken
// run reports its first wrong byte instead of a cascade of timeouts.
class terminal_session {
  public:
    explicit terminal_session(const char* program, const session_options& options = {})
        : initial_(cooked_mode()),
          output_on_terminal_(!options.output_to_pipe),
          input_on_terminal_(!options.input_from_pipe) {
        const program_environment environment(options.term);
        pipe_ends input_pipe;
        pipe_ends output_pipe;
        pipe_ends events;
        pipe_ends commands;
        const bool job = options.job != job_control::none;
        if ((options.input_from_pipe && !input_pipe.open()) ||
            (options.output_to_pipe && !output_pipe.open()) ||
            (job && (!events.open() || !commands.open()))) {
            fail("pipe2 failed");
            return;
        }
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        const termios start = options.mode_at_start.value_or(initial_);
        const pid_t pid = forkpty(&master_, nullptr, &start, &size);
        if (pid == 0) {
            if (options.input_from_pipe) {
                dup2(input_pipe.read.get(), STDIN_FILENO);
            }
            if (options.output_to_pipe) {
                dup2(output_pipe.write.get(), STDOUT_FILENO);
            }
            if (options.prepare_child != nullptr) {
                options.prepare_child();
            }
            if (!job) {
                exec_program(program, environment.get());
            }
            control_job(program, environment.get(), options.job == job_control::foreground,
                        events.write.get(), commands.read.get());
        }
        if (pid < 0) {
            fail("forkpty failed: " + std::string(std::strerror(errno)));
            return;
        }
        child_ = std::make_unique<child_process>(pid);
        program_pid_ = pid;
        input_ = options.input_from_pipe ? std::move(input_pipe.write) : descriptor(dup(master_));
        output_ = options.output_to_pipe ? std::move(output_pipe.read) : descriptor(dup(master_));
        if (job) {
            events_ = std::move(events.read);
            commands_ = std::move(commands.write);
            const job_event started = next_event();
            program_pid_ = started.kind == job_event::started ? started.value : -1;
        }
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
    pid_t pid() const { return program_pid_; }

    termios mode() const {
        termios m{};
        tcgetattr(master_, &m);
        return m;
    }

    // The user changes the terminal's mode while the program is stopped
    // (stty at the shell); it is the program's line mode from then on.
    void adopt_line_mode(const termios& m) {
        set_mode(m);
        initial_ = m;
    }

    // Changes the terminal's mode from outside, as another program would.
    void set_mode(const termios& m) {
        if (!broken_ && tcsetattr(master_, TCSANOW, &m) != 0) {
            fail("tcsetattr failed");
        }
    }

    // The program's own text, as the output delivers it.
    void expect(std::string_view program_text) {
        expect_raw(output_on_terminal_ ? on_terminal(program_text) : std::string(program_text));
    }

    // Exactly these bytes next on the output, echo included.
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

    // Nothing more comes: the program has closed its output.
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
        const ::testing::AssertionResult keys = mode_is(mode(), key_mode_of(initial_));
        if (!keys) {
            fail(std::string("key mode: ") + keys.message());
        }
    }

    // Through a pipe, where a key is the next character that is not white
    // space, a script gives each key on a line of its own.
    void press_key(std::string_view bytes) {
        if (!input_on_terminal_) {
            send(std::string(bytes) + "\n");
            return;
        }
        await_key();
        send(bytes);
    }

    // Waits until the program reads lines in the mode it was started in,
    // then types the bytes (no echo is expected here).
    void type(std::string_view bytes) {
        if (input_on_terminal_ && !wait_for_canonical(true)) {
            return;
        }
        const ::testing::AssertionResult lines = mode_is(mode(), initial_);
        if (input_on_terminal_ && !lines) {
            fail(std::string("line mode: ") + lines.message());
            return;
        }
        send(bytes);
    }

    // Types a line and Enter, and expects the terminal's echo of both where
    // the output shows it.
    void enter_line(std::string_view text) {
        type(std::string(text) + (input_on_terminal_ ? "\r" : "\n"));
        if (input_on_terminal_ && output_on_terminal_) {
            expect_raw(std::string(text) + "\r\n");
        }
    }

    // Types a line while the terminal's output is held (Ctrl-S), and lets
    // the output go (Ctrl-Q) only once the program has read the line and
    // stopped at its next write. No echo is expected.
    void enter_line_with_output_held(std::string_view text) {
        type("\x13");
        const std::optional<long> before = bytes_read();
        const std::string line = std::string(text) + "\r";
        type(line);
        const auto deadline = clock_type::now() + patience;
        // The program reads a terminal a byte at a time, and stops at the
        // write that follows the first word.
        const auto took_line = [&] {
            const std::optional<long> now = bytes_read();
            return !before || !now || *now > *before;
        };
        while (!broken_ && !(took_line() && program_state() != 'R')) {
            if (clock_type::now() > deadline) {
                fail("the program never took the line");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        send("\x11");
    }

    // Ends a piped input.
    void close_input() { input_.reset(); }

    void send_signal(int signal_number) {
        // Never kill(-1, ...): that would reach every process of the user.
        if (!broken_ && (pid() <= 0 || kill(pid(), signal_number) != 0)) {
            fail("kill failed");
        }
    }

    // A job: waits until the job-controlling parent reports the program
    // stopped, and returns the signal that stopped it.
    int expect_stopped() {
        const job_event event = next_event();
        if (!broken_ && event.kind != job_event::stopped) {
            fail("the program did not stop");
        }
        return broken_ ? 0 : event.value;
    }

    // A job: "fg", the terminal given to the program and the program continued.
    void continue_in_foreground() {
        if (!broken_ && write(commands_.get(), "f", 1) != 1) {
            fail("could not continue the job");
        }
    }

    // Closes the terminal's far end, as when a terminal window goes away.
    // Nothing can be read from or typed at the terminal afterwards.
    void hang_up() {
        if (!broken_ && master_ >= 0) {
            input_.reset();
            output_.reset();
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
            const ssize_t n = write(input_.get(), bytes.data(), bytes.size());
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
        pollfd p{output_.get(), POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&p, 1, static_cast<int>(patience.count() * 1000));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = read(output_.get(), buffer, std::min(limit, sizeof buffer));
        if (n <= 0) {
            // EIO: the child has closed its side of the terminal.
            ended_ = n == 0 || errno == EIO;
            return false;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    job_event next_event() {
        job_event event{job_event::started, 0};
        if (broken_) {
            return event;
        }
        pollfd p{events_.get(), POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&p, 1, static_cast<int>(patience.count() * 1000));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0 || read(events_.get(), &event, sizeof event) != sizeof event) {
            fail("no word from the job-controlling parent");
        }
        return event;
    }

    bool wait_for_canonical(bool wanted) {
        if (broken_) {
            return false;
        }
        const auto deadline = clock_type::now() + patience;
        while (((mode().c_lflag & ICANON) != 0) != wanted) {
            if (clock_type::now() > deadline) {
                fail(wanted ? "the terminal never left key mode"
                            : "the terminal never entered key mode");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Bytes the program has read so far, from the kernel's count; empty when
    // that cannot be seen.
    std::optional<long> bytes_read() const {
        std::ifstream io("/proc/" + std::to_string(pid()) + "/io");
        std::string name;
        long value = 0;
        while (io >> name >> value) {
            if (name == "rchar:") {
                return value;
            }
        }
        return std::nullopt;
    }

    // R while it runs, S while it sleeps, Z once it has ended.
    char program_state() const {
        std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t name_end = line.rfind(')');
        return name_end == std::string::npos || name_end + 2 >= line.size() ? 'Z'
                                                                            : line[name_end + 2];
    }

    termios initial_;
    bool output_on_terminal_;
    bool input_on_terminal_;
    int master_ = -1;
    descriptor input_;
    descriptor output_;
    descriptor events_;
    descriptor commands_;
    std::unique_ptr<child_process> child_;
    pid_t program_pid_ = -1;
    bool broken_ = false;
    bool ended_ = false;
};

// A session as data: what the program shows and what the person does.
struct step {
    enum class act { shows, press, enter, type } what;
    std::string text;
};

inline step shows(std::string text) {
    return {step::act::shows, std::move(text)};
}
inline step press(std::string keys) {
    return {step::act::press, std::move(keys)};
}
inline step enter(std::string line) {
    return {step::act::enter, std::move(line)};
}
inline step type(std::string bytes) {
    return {step::act::type, std::move(bytes)};
}

inline std::vector<step> operator+(std::vector<step> first, const std::vector<step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

inline void play(terminal_session& s, const std::vector<step>& steps) {
    for (const step& next : steps) {
        switch (next.what) {
            case step::act::shows:
                s.expect(next.text);
                break;
            case step::act::press:
                s.press_key(next.text);
                break;
            case step::act::enter:
                s.enter_line(next.text);
                break;
            case step::act::type:
                s.type(next.text);
                break;
        }
    }
}

// ---- Through pipes, no terminal at all ----

// The test writes into pipes whose reader may be gone; it must see EPIPE
// there rather than die of SIGPIPE, and leave the disposition as it was.
class sigpipe_ignored {
  public:
    sigpipe_ignored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~sigpipe_ignored() { sigaction(SIGPIPE, &previous_, nullptr); }
    sigpipe_ignored(const sigpipe_ignored&) = delete;
    sigpipe_ignored& operator=(const sigpipe_ignored&) = delete;

  private:
    struct sigaction previous_ {};
};

// The program with its standard input, output and error each on a pipe. The
// test's end of the input pipe does not block, so the test can always go on
// draining the output.
class piped_program {
  public:
    piped_program(const char* program, void (*sigpipe_action)(int) = SIG_DFL) {
        pipe_ends in;
        pipe_ends out;
        pipe_ends err;
        if (!in.open() || !out.open() || !err.open()) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            return;
        }
        if (pid == 0) {
            dup2(in.read.get(), STDIN_FILENO);
            dup2(out.write.get(), STDOUT_FILENO);
            dup2(err.write.get(), STDERR_FILENO);
            exec_program(program, environ, sigpipe_action);
        }
        child_.emplace(pid);
        input_ = std::move(in.write);
        output_ = std::move(out.read);
        errors_ = std::move(err.read);
        fcntl(input_.get(), F_SETFL, O_NONBLOCK);
    }

    bool started() const { return child_.has_value(); }
    descriptor& input() { return input_; }
    descriptor& output() { return output_; }
    descriptor& errors() { return errors_; }
    std::optional<int> wait() { return child_ ? child_->wait() : std::nullopt; }

  private:
    descriptor input_;
    descriptor output_;
    descriptor errors_;
    std::optional<child_process> child_;  // declared last: killed before the pipes close
};

struct pipe_run {
    std::string output;
    std::string errors;
    std::optional<int> status;  // empty: still running when given up on, then killed
    bool endless_output = false;
};

// Moves what is readable on `fd` into `into`; closes `fd` at its end.
inline void drain(const pollfd& polled, descriptor& fd, std::string& into) {
    if (polled.fd < 0 || polled.revents == 0) {
        return;
    }
    char buffer[4096];
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
    }
}

// Feeds the input while draining both outputs, so that neither side can
// block the other whatever the sizes. Feeding stops where the program stops
// reading.
inline pipe_run run_with_input(const char* program, std::string_view input) {
    pipe_run run;
    piped_program piped(program);
    if (!piped.started()) {
        return run;
    }
    const sigpipe_ignored quiet;
    const auto deadline = clock_type::now() + patience;
    if (input.empty()) {
        piped.input().reset();
    }
    while (piped.output().get() >= 0 || piped.errors().get() >= 0) {
        pollfd polled[] = {{piped.input().get(), POLLOUT, 0},
                           {piped.output().get(), POLLIN, 0},
                           {piped.errors().get(), POLLIN, 0}};
        const int ready = poll(polled, std::size(polled), milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return run;
        }
        if (polled[0].fd >= 0 && polled[0].revents != 0) {
            const std::size_t chunk = std::min<std::size_t>(input.size(), 65536);
            const ssize_t n = write(piped.input().get(), input.data(), chunk);
            if (n > 0) {
                input.remove_prefix(static_cast<std::size_t>(n));
            }
            // EPIPE: the program has gone without reading the rest.
            if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                piped.input().reset();
            }
        }
        drain(polled[1], piped.output(), run.output);
        drain(polled[2], piped.errors(), run.errors);
        // Far beyond what these inputs can call for: a program writing
        // without end.
        constexpr std::size_t output_limit = std::size_t{16} << 20;
        if (run.output.size() + run.errors.size() > output_limit) {
            run.endless_output = true;
            return run;
        }
    }
    piped.input().reset();
    run.status = piped.wait();
    return run;
}

}  // namespace pty_testing
