#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "kernel_seam.hpp"

namespace terminal {

namespace {

// Everything a signal handler touches, in one place.
struct handler_state {
    // Output held until the program waits for input, rings or ends.
    std::array<char, std::size_t{16} * 1024> held{};
    volatile std::sig_atomic_t held_length = 0;
    volatile std::sig_atomic_t held_busy = 0;  // being added to or handed over
    volatile std::sig_atomic_t output_lost = 0;
    termios user{};   // the user's modes, given back at every stop and at the end
    termios set{};    // what the program last set
    int output = -1;  // where the terminal's echo goes
    volatile std::sig_atomic_t known = 0;     // the user's modes have been read
    volatile std::sig_atomic_t owned = 0;     // the program's modes are in force
    volatile std::sig_atomic_t for_keys = 0;  // and they are the key mode
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t resized = 1;  // the width is to be asked again
};

handler_state state;

// Set up once, at the first wait: the handlers, the signal mask.
bool started = false;
struct sigaction previous[NSIG] {};
sigset_t previous_mask{};
sigset_t wait_mask{};

// The terminal's modes belong to its foreground job; not this process's
// controlling terminal, it is used as it is.
bool in_foreground() {
    const pid_t owner = tcgetpgrp(STDIN_FILENO);
    return owner < 0 || owner == getpgrp();
}

void give_modes_back() {
    if (state.owned != 0 && in_foreground()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &state.user);
    }
    state.owned = 0;
}

// A signal key the terminal acted on is shown as a terminal in line mode
// shows it: the echo is the program's now.
void echo_signal_key(int signal_number, const siginfo_t* info) {
    if (info == nullptr || !kernel::from_terminal_key(*info) || state.owned == 0 ||
        state.output < 0 || (state.user.c_lflag & ECHO) == 0) {
        return;
    }
    const int index = signal_number == SIGINT    ? VINTR
                      : signal_number == SIGQUIT ? VQUIT
                      : signal_number == SIGTSTP ? VSUSP
                                                 : -1;
    if (index < 0) {
        return;
    }
    const auto key = static_cast<unsigned char>(state.user.c_cc[index]);
    const bool caret = (state.user.c_lflag & ECHOCTL) != 0 && (key < 0x20 || key == 0x7f);
    const char shown[] = {'^', static_cast<char>(key ^ 0x40)};
    const char raw[] = {static_cast<char>(key)};
    const ssize_t ignored = caret ? write(state.output, shown, 2) : write(state.output, raw, 1);
    static_cast<void>(ignored);
}

// Whatever the program wrote is out before it ends or stops; not when the
// signal came while the held text was changing, which the program hands over
// itself if it goes on.
void hand_over_held() {
    if (state.held_busy != 0) {
        return;
    }
    std::size_t from = 0;
    const auto length = static_cast<std::size_t>(state.held_length);
    while (from < length) {
        const ssize_t count = write(STDOUT_FILENO, state.held.data() + from, length - from);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        from += static_cast<std::size_t>(count);
    }
    state.held_length = 0;
}

extern "C" void give_back_and_end(int signal_number, siginfo_t* info, void*) {
    hand_over_held();
    echo_signal_key(signal_number, info);
    give_modes_back();
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered once this handler returns
}

// Stops with the terminal as the user had it; the modes are read again
// before the program next sets them.
extern "C" void give_back_and_stop(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    hand_over_held();
    echo_signal_key(signal_number, info);
    give_modes_back();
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

// Covers SIGSTOP too, which leaves the program's modes on but lets a shell
// change them.
extern "C" void note_continued(int) {
    state.continued = 1;
}

extern "C" void note_resized(int) {
    state.resized = 1;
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

bool same_terminal(int a, int b) {
    struct stat first {};
    struct stat second {};
    return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

// Standard input may be open for reading only (fractions </dev/tty), so the
// echo goes through standard output when that is the same terminal, else
// through a descriptor of the terminal's own.
int open_output() {
    if (same_terminal(STDIN_FILENO, STDOUT_FILENO)) {
        return STDOUT_FILENO;
    }
    char name[256];
    if (ttyname_r(STDIN_FILENO, name, sizeof name) == 0) {
        const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
    }
    const int access = fcntl(STDIN_FILENO, F_GETFL) & O_ACCMODE;
    return access == O_RDWR || access == O_WRONLY ? STDIN_FILENO : -1;
}

void take_pending_job_signals() {
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &wait_mask, &blocked);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

// In the background the process stops as a read there would stop it, and
// looks again once continued. False when it cannot stop: SIGTTIN ignored or
// blocked, or an orphaned group, whose stop the kernel discards.
bool reach_foreground() {
    while (!in_foreground()) {
        struct sigaction on_input {};
        sigaction(SIGTTIN, nullptr, &on_input);
        if (on_input.sa_handler == SIG_IGN || sigismember(&previous_mask, SIGTTIN) == 1) {
            return false;
        }
        state.continued = 0;
        kill(0, SIGTTIN);
        take_pending_job_signals();  // the SIGCONT that came while stopped
        if (state.continued == 0) {
            return false;
        }
    }
    return true;
}

// The modes are read in the foreground: the first time, and after every
// stop, since the user may have changed them meanwhile (stty at the shell).
// No signal comes between reading the modes and setting them.
bool take_modes(bool for_a_key) {
    if (!reach_foreground()) {
        return false;
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    bool taken = true;
    if (state.known == 0 || state.continued != 0) {
        state.continued = 0;
        termios now{};
        taken = tcgetattr(STDIN_FILENO, &now) == 0;
        if (taken) {
            state.user =
                state.known == 0
                    ? now
                    : with_changes(state.user, state.owned != 0 ? state.set : state.user, now);
            state.known = 1;
        }
    }
    const termios wanted = for_a_key ? key_reading_mode(state.user) : line_reading_mode(state.user);
    if (taken && (state.owned == 0 || !same_mode(wanted, state.set))) {
        state.set = wanted;
        state.for_keys = for_a_key ? 1 : 0;
        state.owned = 1;
        // TCSANOW keeps whatever the user has typed ahead.
        tcsetattr(STDIN_FILENO, TCSANOW, &state.set);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return taken;
}

}  // namespace

termios line_reading_mode(termios user) {
    user.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    user.c_cc[VMIN] = 1;
    user.c_cc[VTIME] = 0;
    return user;
}

termios key_reading_mode(termios user) {
    user = line_reading_mode(user);
    user.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    user.c_iflag &= ~static_cast<tcflag_t>(IXON);
    return user;
}

termios with_changes(termios user, const termios& set, const termios& now) {
    const auto apply = [](tcflag_t& mine, tcflag_t was, tcflag_t is) {
        const tcflag_t changed = was ^ is;
        mine = (mine & ~changed) | (is & changed);
    };
    apply(user.c_iflag, set.c_iflag, now.c_iflag);
    apply(user.c_oflag, set.c_oflag, now.c_oflag);
    apply(user.c_cflag, set.c_cflag, now.c_cflag);
    apply(user.c_lflag, set.c_lflag, now.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (now.c_cc[i] != set.c_cc[i]) {
            user.c_cc[i] = now.c_cc[i];
        }
    }
    if (cfgetispeed(&now) != cfgetispeed(&set)) {
        cfsetispeed(&user, cfgetispeed(&now));
    }
    if (cfgetospeed(&now) != cfgetospeed(&set)) {
        cfsetospeed(&user, cfgetospeed(&now));
    }
    return user;
}

line_settings settings_of(const termios& user) {
    const auto on = [](tcflag_t flags, tcflag_t flag) { return (flags & flag) != 0; };
    const auto key = [&](int index) { return static_cast<unsigned char>(user.c_cc[index]); };
    line_settings s;
    s.erase = key(VERASE);
    s.kill = key(VKILL);
    s.werase = key(VWERASE);
    s.lnext = key(VLNEXT);
    s.reprint = key(VREPRINT);
    s.eof = key(VEOF);
    s.eol = key(VEOL);
    s.eol2 = key(VEOL2);
    s.intr = key(VINTR);
    s.quit = key(VQUIT);
    s.susp = key(VSUSP);
    s.start = key(VSTART);
    s.stop = key(VSTOP);
    s.isig = on(user.c_lflag, ISIG);
    s.iexten = on(user.c_lflag, IEXTEN);
    s.ixon = on(user.c_iflag, IXON);
    s.iutf8 = on(user.c_iflag, IUTF8);
    s.echo = on(user.c_lflag, ECHO);
    s.echoe = on(user.c_lflag, ECHOE);
    s.echok = on(user.c_lflag, ECHOK);
    s.echoke = on(user.c_lflag, ECHOKE);
    s.echonl = on(user.c_lflag, ECHONL);
    s.echoprt = on(user.c_lflag, ECHOPRT);
    s.echoctl = on(user.c_lflag, ECHOCTL);
    s.words = kernel::erased_words;
    s.opost = on(user.c_oflag, OPOST);
    s.onlcr = on(user.c_oflag, ONLCR);
    s.ocrnl = on(user.c_oflag, OCRNL);
    s.onocr = on(user.c_oflag, ONOCR);
    s.onlret = on(user.c_oflag, ONLRET);
    return s;
}

// Reading a terminal, SIGTSTP and SIGCONT come only while the program waits
// for input, so a stop is never missed between checking and waiting.
void begin(bool reading_a_terminal) {
    started = true;
    struct sigaction handler {};
    sigemptyset(&handler.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        handler.sa_flags = SA_SIGINFO;
        if (signal_number == SIGTSTP) {
            handler.sa_sigaction = give_back_and_stop;
        } else if (signal_number == SIGCONT) {
            handler.sa_flags = 0;
            handler.sa_handler = note_continued;
        } else if (signal_number == SIGWINCH) {
            handler.sa_flags = SA_RESTART;
            handler.sa_handler = note_resized;
        } else if (ends_the_process(signal_number)) {
            handler.sa_sigaction = give_back_and_end;
        } else {
            continue;
        }
        // Some numbers are the C library's own and refuse a handler; a
        // signal the program was started to ignore stays ignored.
        struct sigaction& before = previous[signal_number];
        if (sigaction(signal_number, nullptr, &before) == 0 &&
            (before.sa_handler != SIG_IGN || signal_number == SIGCONT)) {
            sigaction(signal_number, &handler, nullptr);
        }
    }
    sigset_t job;
    sigemptyset(&job);
    if (reading_a_terminal) {
        sigaddset(&job, SIGTSTP);
        sigaddset(&job, SIGCONT);
    }
    sigprocmask(SIG_BLOCK, &job, &previous_mask);
    wait_mask = previous_mask;
    sigdelset(&wait_mask, SIGTSTP);
    sigdelset(&wait_mask, SIGCONT);
}

void hold(std::string_view text) {
    while (!text.empty()) {
        const auto length = static_cast<std::size_t>(state.held_length);
        if (length == state.held.size()) {
            hand_over();
            continue;
        }
        const std::size_t count = std::min(text.size(), state.held.size() - length);
        state.held_busy = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(state.held.data() + length, text.data(), count);
        state.held_length = static_cast<std::sig_atomic_t>(length + count);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        state.held_busy = 0;
        text.remove_prefix(count);
    }
}

void hand_over() {
    const auto length = static_cast<std::size_t>(state.held_length);
    if (length == 0) {
        return;
    }
    state.held_busy = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    write_out(STDOUT_FILENO, {state.held.data(), length}, true);
    state.held_length = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.held_busy = 0;
}

bool output_lost() {
    return state.output_lost != 0;
}

void write_out(int fd, std::string_view text, bool is_the_output) {
    while (!text.empty()) {
        const ssize_t count = write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            // An open file left non-blocking by another program: wait as a
            // blocking descriptor would have.
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (count <= 0) {
            // Nobody reads any more (a closed pipe, a hung-up terminal): the
            // next read ends the session instead of talking to no one.
            if (is_the_output) {
                state.output_lost = 1;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

wait_result wait_readable(bool for_a_key, int timeout_ms) {
    for (;;) {
        const bool was_continued = state.continued != 0;
        if (!take_modes(for_a_key)) {
            return wait_result::failed;
        }
        if (was_continued) {
            return wait_result::continued;
        }
        timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
        const int count =
            kernel::wait_readable(STDIN_FILENO, timeout_ms < 0 ? nullptr : &timeout, wait_mask);
        // Input that is ready at once leaves a stop or continue that came
        // meanwhile pending: it belongs to this wait, not to a later one.
        take_pending_job_signals();
        if ((count < 0 && errno == EINTR) || state.continued != 0) {
            continue;
        }
        if (count < 0) {
            return wait_result::failed;
        }
        return count > 0 ? wait_result::readable : wait_result::timed_out;
    }
}

void end_key_wait() {
    if (state.owned != 0 && state.for_keys != 0) {
        take_modes(false);
    }
}

int output() {
    static bool opened = false;
    if (!opened) {
        opened = true;
        state.output = open_output();
    }
    return state.output;
}

line_settings settings() {
    return settings_of(state.user);
}

unsigned columns() {
    static unsigned known = 0;
    if (state.resized != 0 && output() >= 0) {
        state.resized = 0;
        winsize size{};
        known = ioctl(output(), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }
    return known;
}

void raise_signal(line_discipline::signal_key key) {
    switch (key) {
        case line_discipline::signal_key::interrupt:
            raise(SIGINT);
            break;
        case line_discipline::signal_key::quit:
            raise(SIGQUIT);
            break;
        case line_discipline::signal_key::suspend: {
            // Taken at once, as the key would have been: stopped, then continued.
            raise(SIGTSTP);
            take_pending_job_signals();
            break;
        }
        case line_discipline::signal_key::none:
            break;
    }
}

void end() {
    hand_over();
    if (!started) {
        return;
    }
    give_modes_back();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGTSTP || signal_number == SIGCONT || signal_number == SIGWINCH ||
            ends_the_process(signal_number)) {
            sigaction(signal_number, &previous[signal_number], nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    started = false;
}

}  // namespace terminal
