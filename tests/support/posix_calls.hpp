#pragma once

// Pipes and pseudo-terminals the POSIX way, so that the tests build on any
// POSIX system; what only Linux has is behind the one check below.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace posix_calls {

inline bool close_on_exec(int fd) {
    return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// A pipe whose ends no started program inherits.
inline bool open_pipe(int (&ends)[2]) {
    if (pipe(ends) != 0) {
        return false;
    }
    if (close_on_exec(ends[0]) && close_on_exec(ends[1])) {
        return true;
    }
    close(ends[0]);
    close(ends[1]);
    return false;
}

// A new pseudo-terminal, its terminal side in MODE and, given one, SIZE.
inline bool open_pseudo_terminal(int& master, int& slave, const termios& mode,
                                 const winsize* size) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return false;
    }
    const char* const name =
        grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave >= 0 && tcsetattr(slave, TCSANOW, &mode) == 0 &&
        (size == nullptr || ioctl(slave, TIOCSWINSZ, size) == 0)) {
        return true;
    }
    const int error = errno;
    if (slave >= 0) {
        close(slave);
    }
    close(master);
    master = slave = -1;
    errno = error;
    return false;
}

// fork() with the child in a session of its own, whose controlling terminal
// is a new pseudo-terminal on its standard input, output and error; the parent
// gets the other side in MASTER. Returns fork()'s result, or -1 with no
// pseudo-terminal.
inline pid_t fork_on_pseudo_terminal(int& master, const termios& mode, const winsize& size) {
    int slave = -1;
    if (!open_pseudo_terminal(master, slave, mode, &size)) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        // TIOCSCTTY is not POSIX, but every system with ptys has it, and the
        // BSDs give a new session no controlling terminal without it.
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0 ||
            dup2(slave, STDOUT_FILENO) < 0 || dup2(slave, STDERR_FILENO) < 0) {
            _exit(127);
        }
        if (slave > STDERR_FILENO) {
            close(slave);
        }
        return 0;
    }
    const int error = errno;
    close(slave);
    if (pid < 0) {
        close(master);
        master = -1;
    }
    errno = error;
    return pid;
}

// The signals that end a process by default on Linux alone: SIGIO is
// SIGPOLL there, which the BSDs ignore; the rest they do not have.
inline std::vector<int> linux_fatal_signals() {
#ifdef __linux__
    return {SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX};
#else
    return {};
#endif
}

// A signal's name without "SIG", for a test's name; its number where the
// system gives no name.
inline std::string signal_name(int signal) {
#ifdef __linux__
    if (const char* const name = sigabbrev_np(signal); name != nullptr) {
        return name;
    }
    return "RT" + std::to_string(signal);
#else
    return std::to_string(signal);
#endif
}

// Linux's termios has a line discipline too, which must match like the rest.
inline bool same_line_discipline([[maybe_unused]] const termios& a,
                                 [[maybe_unused]] const termios& b) {
#ifdef __linux__
    return a.c_line == b.c_line;
#else
    return true;
#endif
}

}  // namespace posix_calls
