#pragma once

// Starting the built program from a test and owning what the test opens for
// it: the child process, descriptors and pipes, the program's environment;
// how long a test waits, and what a wait status must be.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// Only a safety net against a hung run; no test measures time.
inline constexpr std::chrono::seconds patience{5};

using clock_type = std::chrono::steady_clock;

// As poll() takes a timeout.
int milliseconds_until(clock_type::time_point deadline);

// Whether `fd` comes to have one of `events` (or an error or hang-up) before
// the deadline.
bool ready_before(int fd, short events, clock_type::time_point deadline);

::testing::AssertionResult exited_with(std::optional<int> status, int code);
// Whether this process can send `signal_number` to another: qemu-user keeps
// the highest real-time signals for itself, so a test it emulates cannot.
bool can_send_signal(int signal_number);
::testing::AssertionResult killed_by(std::optional<int> status, int signal_number);

// Owns a child process: whatever way a test leaves, the child is killed and
// reaped.
class child_process {
  public:
    child_process() = default;
    explicit child_process(pid_t pid) : pid_(pid) {}
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }

    // The wait status once the child has ended; empty if it is still running
    // when patience runs out (the destructor then kills it).
    std::optional<int> wait();

  private:
    pid_t pid_ = -1;
};

// Closes a descriptor on every way out of a test.
class descriptor {
  public:
    explicit descriptor(int fd = -1) : fd_(fd) {}
    ~descriptor() { reset(); }
    descriptor(descriptor&& other) noexcept;
    descriptor& operator=(descriptor&& other) noexcept;
    int get() const { return fd_; }
    void reset(int fd = -1);

  private:
    int fd_;
};

// Both ends of a pipe that children do not inherit unless given them.
struct pipe_ends {
    descriptor read;
    descriptor write;

    bool open();
};

// The test's environment with TERM set as given, or without TERM when
// `term` is null: built before a fork, used by the child.
class program_environment {
  public:
    explicit program_environment(const char* term);
    char* const* get() const { return pointers_.data(); }

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// The child side of a spawn: no core files from the signal tests, then the
// program itself. SIGPIPE is set explicitly, since the test process may be
// ignoring it and that would be inherited.
[[noreturn]] void exec_program(const char* path, char* const* environment,
                               void (*sigpipe_action)(int) = SIG_DFL);

// A shell script in a temporary file, removed when this goes.
class temporary_script {
  public:
    explicit temporary_script(std::string_view body);
    ~temporary_script();
    temporary_script(const temporary_script&) = delete;
    temporary_script& operator=(const temporary_script&) = delete;
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

}  // namespace harness
