#include "terminal_posix.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace terminal {

namespace {

// Everything a signal handler touches, in one place.
struct handler_state {
    termios line_mode{};
    termios key_mode{};
    volatile std::sig_atomic_t line_mode_known = 0;
    volatile std::sig_atomic_t in_key_mode = 0;
    volatile std::sig_atomic_t continued = 0;
};

handler_state state;

void leave_key_mode() {
    if (state.in_key_mode != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &state.line_mode);
        state.in_key_mode = 0;
    }
}

extern "C" void restore_terminal_and_end(int signal_number) {
    leave_key_mode();
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered once this handler returns
}

// Stops with the terminal as the user had it; the key wait enters key mode
// again once the process is continued.
extern "C" void restore_terminal_and_stop(int) {
    const int saved_errno = errno;
    leave_key_mode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);  // held back while this handler runs, until unblocked
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    state.continued = 1;  // also when the stop was discarded, as in an orphaned group
    errno = saved_errno;
}

// Covers SIGSTOP too, which leaves key mode on but lets a shell change it.
extern "C" void note_continued(int) {
    state.continued = 1;
}

// Every signal whose default action ends the process; the others stop it,
// continue it or are ignored by default, and SIGKILL cannot be caught.
bool ends_the_process(int signal_number) {
    switch (signal_number) {
        case SIGKILL:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH:
            return false;
        default:
            return true;
    }
}

bool same_mode(const termios& a, const termios& b) {
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i]) {
            return false;
        }
    }
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

}  // namespace

// ICRNL stays, so that line ends typed or pasted while a key is awaited are
// left as the line ends a shell reading after the program expects.
termios key_mode_of(termios mode) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

const termios& line_mode() {
    return state.line_mode;
}

bool line_mode_known() {
    return state.line_mode_known != 0;
}

key_wait::key_wait() {
    struct sigaction handler {};
    sigemptyset(&handler.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGTSTP) {
            handler.sa_handler = restore_terminal_and_stop;
        } else if (signal_number == SIGCONT) {
            handler.sa_handler = note_continued;
        } else if (ends_the_process(signal_number)) {
            handler.sa_handler = restore_terminal_and_end;
        } else {
            continue;
        }
        // Some numbers are the C library's own and refuse a handler; a
        // signal the program was started to ignore stays ignored.
        struct sigaction& previous = previous_[signal_number];
        if (sigaction(signal_number, nullptr, &previous) == 0 &&
            (previous.sa_handler != SIG_IGN || signal_number == SIGCONT)) {
            sigaction(signal_number, &handler, nullptr);
        }
    }
    sigset_t job;
    sigemptyset(&job);
    sigaddset(&job, SIGTSTP);
    sigaddset(&job, SIGCONT);
    sigprocmask(SIG_BLOCK, &job, &previous_mask_);
    wait_mask_ = previous_mask_;
    sigdelset(&wait_mask_, SIGTSTP);
    sigdelset(&wait_mask_, SIGCONT);
    state.continued = 0;
}

key_wait::~key_wait() {
    leave_key_mode();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGTSTP || signal_number == SIGCONT ||
            ends_the_process(signal_number)) {
            sigaction(signal_number, &previous_[signal_number], nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

bool key_wait::in_key_mode() const {
    return state.in_key_mode != 0 && state.continued == 0;
}

int key_wait::waiting() {
    int count = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &count) == 0 && count > 0 ? count : 0;
}

int key_wait::waiting_at_entry() {
    const int count = waiting_at_entry_;
    waiting_at_entry_ = -1;
    return count;
}

int key_wait::wait_readable(int timeout_ms) {
    for (;;) {
        if (!in_key_mode() && !enter_key_mode()) {
            return -1;
        }
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
        const int count = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &timeout, &wait_mask_);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        return count > 0 ? 1 : 0;
    }
}

// The terminal's modes belong to the foreground job. In the background the
// process stops as a read there would stop it, and looks again once
// continued. False when it cannot stop: SIGTTIN ignored or blocked, or an
// orphaned group, whose stop the kernel discards.
bool key_wait::reach_foreground() const {
    for (;;) {
        const pid_t owner = tcgetpgrp(STDIN_FILENO);
        if (owner < 0 || owner == getpgrp()) {
            return true;  // in front, or not this process's controlling terminal
        }
        struct sigaction on_input {};
        sigaction(SIGTTIN, nullptr, &on_input);
        if (on_input.sa_handler == SIG_IGN || sigismember(&previous_mask_, SIGTTIN) == 1) {
            return false;
        }
        state.continued = 0;
        kill(0, SIGTTIN);
        // Takes a SIGCONT that came while stopped.
        sigset_t blocked;
        sigprocmask(SIG_SETMASK, &wait_mask_, &blocked);
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        if (state.continued == 0) {
            return false;
        }
    }
}

// The line mode is read in the foreground: the first time, and after every
// stop, since the user may have changed it meanwhile (stty at the shell) and
// it is the line mode from then on. A stop that could not be caught leaves
// key mode on, which is not taken for a line mode.
bool key_wait::enter_key_mode() {
    if (!reach_foreground()) {
        return false;
    }
    const bool reread = state.line_mode_known == 0 || state.continued != 0;
    state.continued = 0;
    if (reread) {
        termios mode{};
        if (tcgetattr(STDIN_FILENO, &mode) != 0) {
            return false;
        }
        if (state.line_mode_known == 0 || !same_mode(mode, state.key_mode)) {
            state.in_key_mode = 0;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            state.line_mode = mode;
            state.key_mode = key_mode_of(mode);
            state.line_mode_known = 1;
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the modes first
    state.in_key_mode = 1;
    // TCSANOW keeps whatever the user has typed ahead.
    tcsetattr(STDIN_FILENO, TCSANOW, &state.key_mode);
    waiting_at_entry_ = waiting();
    return true;
}

}  // namespace terminal
