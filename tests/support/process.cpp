#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <utility>

#include "posix_calls.hpp"

extern char** environ;

namespace harness {

namespace {

// A test started with a standard descriptor closed would get it back from a
// new pipe or pseudo-terminal and then wire its children wrongly; each is held
// open on /dev/null before any test runs. Every test binary that drives the
// program links this file.
[[maybe_unused]] const bool standard_descriptors_open = [] {
    // open() gives the lowest free number, so going upwards makes each missing descriptor come
    // back as exactly fd; any other result means failure.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
            return false;
        }
    }
    return true;
}();

}  // namespace

int milliseconds_until(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    // A deadline already past gives 0, so poll() returns at once; a negative number would make it
    // wait forever. A longer time is cut to one minute, which also keeps it within int.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

bool ready_before(int fd, short events, clock_type::time_point deadline) {
    pollfd polled{fd, events, 0};
    int ready = 0;
    do {
        // The time left is worked out anew after each interruption, so signals do not extend the
        // deadline. A hangup or error also counts as ready, and the caller's next read shows which
        // it was.
        ready = poll(&polled, 1, milliseconds_until(deadline));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

::testing::AssertionResult exited_with(std::optional<int> status, int code) {
    if (!status) {
        return ::testing::AssertionFailure() << "the program did not end";
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "wait status " << *status << ", expected exit " << code;
}

::testing::AssertionResult killed_by(std::optional<int> status, int signal_number) {
    if (!status) {
        return ::testing::AssertionFailure() << "the program did not end";
    }
    if (WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "wait status " << *status << ", expected death by signal " << signal_number;
}

bool can_send_signal(int signal_number) {
    // A child that ignores the signal and waits for its pipe to close.
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[1]);
        signal(signal_number, SIG_IGN);
        char byte = 0;
        _exit(read(ends[0], &byte, 1) < 0 ? 1 : 0);
    }
    close(ends[0]);
    const bool sent = pid > 0 && kill(pid, signal_number) == 0;
    close(ends[1]);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return sent;
}

// Nothing is killed once wait() has reaped the child: pid_ is then -1, and the old number may
// belong to another process.
child_process::~child_process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Asks once a millisecond without blocking, until patience runs out. An empty result on timeout
// leaves pid_ set for the destructor to kill; after a status has been returned, a further call
// gives an empty result.
std::optional<int> child_process::wait() {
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

// The source is left at -1, so the descriptor is closed by one owner only.
descriptor::descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

descriptor& descriptor::operator=(descriptor&& other) noexcept {
    if (this != &other) {
        reset(std::exchange(other.fd_, -1));
    }
    return *this;
}

void descriptor::reset(int fd) {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

bool pipe_ends::open() {
    int ends[2] = {-1, -1};
    if (!posix_calls::open_pipe(ends)) {
        return false;
    }
    read.reset(ends[0]);
    write.reset(ends[1]);
    return true;
}

program_environment::program_environment(const char* term) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("TERM=")) {
            entries_.emplace_back(*entry);
        }
    }
    if (term != nullptr) {
        entries_.push_back(std::string("TERM=") + term);
    }
    // Pointers are taken only once the list is complete: a growing vector moves its strings, and a
    // short string's characters move with it.
    for (std::string& entry : entries_) {
        pointers_.push_back(entry.data());
    }
    pointers_.push_back(nullptr);
}

void exec_program(const char* path, char* const* environment, void (*sigpipe_action)(int)) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // An ignored signal stays ignored across exec, so the action is set here rather than left to
    // what the test process had.
    signal(SIGPIPE, sigpipe_action);
    char* const arguments[] = {const_cast<char*>(path), nullptr};
    execve(path, arguments, environment);
    // Reached only when execve() fails. _exit() skips the exit handlers and stream buffers copied
    // from the test process by the fork.
    _exit(127);
}

temporary_script::temporary_script(std::string_view body) {
    char name[] = "/tmp/fractions-script-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    const std::string text = "#!/bin/sh\n" + std::string(body);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    fchmod(fd, 0700);
    // Must come before the script is run, as Linux refuses to execute a file that is open for
    // writing.
    close(fd);
}

temporary_script::~temporary_script() {
    unlink(path_.c_str());
}

}  // namespace harness
