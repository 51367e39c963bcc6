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

// What a signal handler touches. Global because a handler has no other way
// in; the device fills in its descriptors when it begins.
struct signal_reach {
    // Output held until the program waits for input, rings or ends.
    std::array<char, std::size_t{16} * 1024> held{};
    volatile std::sig_atomic_t held_length = 0;
    volatile std::sig_atomic_t held_busy = 0;  // being added to or handed over
    int input = -1;                            // whose modes are given back
    int output = -1;                           // where the held output goes
    int echo = -1;                             // where the terminal's echo goes
    termios user{};  // the user's modes, given back at every stop and at the end
    volatile std::sig_atomic_t owned = 0;      // the program's modes are in force
    volatile std::sig_atomic_t bracketed = 0;  // the terminal brackets pastes
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t resized = 1;  // the width is to be asked again
};

signal_reach reach;

// The terminal's modes belong to its foreground job; not this process's
// controlling terminal, it is used as it is.
bool in_foreground(int input) {
    const pid_t owner = tcgetpgrp(input);
    return owner < 0 || owner == getpgrp();
}

constexpr char brackets_on[] = "\x1b[?2004h";
constexpr char brackets_off[] = "\x1b[?2004l";

void set_brackets(bool on) {
    if (reach.echo < 0 || (reach.bracketed != 0) == on) {
        return;
    }
    const ssize_t ignored = on ? write(reach.echo, brackets_on, sizeof brackets_on - 1)
                               : write(reach.echo, brackets_off, sizeof brackets_off - 1);
    static_cast<void>(ignored);
    reach.bracketed = on ? 1 : 0;
}

void give_modes_back() {
    if (reach.owned != 0 && in_foreground(reach.input)) {
        set_brackets(false);
        tcsetattr(reach.input, TCSANOW, &reach.user);
    }
    reach.owned = 0;
}

// A signal key the terminal acted on is shown as a terminal in line mode
// shows it: the echo is the program's now.
void echo_signal_key(int signal_number, const siginfo_t* info) {
    if (info == nullptr || !kernel::from_terminal_key(*info) || reach.owned == 0 ||
        reach.echo < 0 || (reach.user.c_lflag & ECHO) == 0) {
        return;
    }
    const int index = signal_number == SIGINT    ? VINTR
                      : signal_number == SIGQUIT ? VQUIT
                      : signal_number == SIGTSTP ? VSUSP
                                                 : -1;
    if (index < 0) {
        return;
    }
    const auto key = static_cast<unsigned char>(reach.user.c_cc[index]);
    const bool caret = (reach.user.c_lflag & ECHOCTL) != 0 && (key < 0x20 || key == 0x7f);
    const char shown[] = {'^', static_cast<char>(key ^ 0x40)};
    const char raw[] = {static_cast<char>(key)};
    const ssize_t ignored = caret ? write(reach.echo, shown, 2) : write(reach.echo, raw, 1);
    static_cast<void>(ignored);
}

// Whatever the program wrote is out before it ends or stops; not when the
// signal came while the held text was changing, which the program hands over
// itself if it goes on.
void hand_over_held() {
    if (reach.held_busy != 0) {
        return;
    }
    std::size_t from = 0;
    const auto length = static_cast<std::size_t>(reach.held_length);
    while (from < length) {
        const ssize_t count = write(reach.output, reach.held.data() + from, length - from);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        from += static_cast<std::size_t>(count);
    }
    reach.held_length = 0;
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
    reach.continued = 1;  // also when the stop was discarded, as in an orphaned group
    errno = saved_errno;
}

// Covers SIGSTOP too, which leaves the program's modes on but lets a shell
// change them.
extern "C" void note_continued(int) {
    reach.continued = 1;
}

extern "C" void note_resized(int) {
    reach.resized = 1;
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

// The input may be open for reading only (fractions </dev/tty), so the echo
// goes through the output when that is the same terminal, else through a
// descriptor of the terminal's own.
int open_echo(int input, int output) {
    if (same_terminal(input, output)) {
        return output;
    }
    char name[256];
    if (ttyname_r(input, name, sizeof name) == 0) {
        const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
    }
    const int access = fcntl(input, F_GETFL) & O_ACCMODE;
    return access == O_RDWR || access == O_WRONLY ? input : -1;
}

// Keys: neither the signal keys, the extended keys nor flow control act.
termios key_reading_mode(termios user) {
    const tcflag_t line_ends = user.c_iflag & (ICRNL | IGNCR | INLCR);
    user = line_reading_mode(user);
    user.c_iflag |= line_ends;
    user.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    user.c_iflag &= ~static_cast<tcflag_t>(IXON);
    return user;
}

// The user's changes to the modes, made while the program was stopped,
// applied to the user's modes: each field or flag that `now` has otherwise
// than the program last set it (`set`).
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

}  // namespace

// The editor maps carriage returns itself, so that literal next can keep one.
termios line_reading_mode(termios user) {
    user.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    user.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IGNCR | INLCR);
    user.c_cc[VMIN] = 1;
    user.c_cc[VTIME] = 0;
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
    s.icrnl = on(user.c_iflag, ICRNL);
    s.igncr = on(user.c_iflag, IGNCR);
    s.inlcr = on(user.c_iflag, INLCR);
    s.echo = on(user.c_lflag, ECHO);
    s.echonl = on(user.c_lflag, ECHONL);
    s.echoctl = on(user.c_lflag, ECHOCTL);
    s.opost = on(user.c_oflag, OPOST);
    s.onlcr = on(user.c_oflag, ONLCR);
    s.ocrnl = on(user.c_oflag, OCRNL);
    s.onlret = on(user.c_oflag, ONLRET);
    return s;
}

bool write_all(int fd, std::string_view text) {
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
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void device::take_pending_job_signals() {
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &wait_mask_, &blocked);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

// In the background the process stops as a read there would stop it, and
// looks again once continued. False when it cannot stop: SIGTTIN ignored or
// blocked, or an orphaned group, whose stop the kernel discards.
bool device::reach_foreground() {
    while (!in_foreground(input_)) {
        struct sigaction on_input {};
        sigaction(SIGTTIN, nullptr, &on_input);
        if (on_input.sa_handler == SIG_IGN || sigismember(&previous_mask_, SIGTTIN) == 1) {
            return false;
        }
        reach.continued = 0;
        kill(0, SIGTTIN);
        take_pending_job_signals();  // the SIGCONT that came while stopped
        if (reach.continued == 0) {
            return false;
        }
    }
    return true;
}

// The modes are read in the foreground: the first time, and after every
// stop, since the user may have changed them meanwhile (stty at the shell).
// No signal comes between reading the modes and setting them.
bool device::take_modes(reading mode) {
    if (!reach_foreground()) {
        return false;
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    bool taken = true;
    if (!known_ || reach.continued != 0) {
        reach.continued = 0;
        termios now{};
        taken = tcgetattr(input_, &now) == 0;
        if (taken) {
            reach.user =
                !known_ ? now : with_changes(reach.user, reach.owned != 0 ? set_ : reach.user, now);
            known_ = true;
        }
    }
    const termios wanted =
        mode == reading::keys ? key_reading_mode(reach.user) : line_reading_mode(reach.user);
    if (taken && (reach.owned == 0 || !same_mode(wanted, set_))) {
        // TCSANOW keeps whatever the user has typed ahead. A terminal that
        // refuses the mode cannot be read as the program needs.
        taken = tcsetattr(input_, TCSANOW, &wanted) == 0;
        if (taken) {
            set_ = wanted;
            reach.owned = 1;
        }
    }
    if (taken) {
        set_for_ = mode;
        set_brackets(brackets_wanted_ && mode == reading::lines);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return taken;
}

// Reading a terminal, SIGTSTP and SIGCONT come only while the program waits
// for input, so a stop is never missed between checking and waiting.
void device::begin(input_kind kind) {
    started_ = true;
    reach.input = input_;
    reach.output = output_;
    if (kind == input_kind::terminal) {
        echo_ = open_echo(input_, output_);
        reach.echo = echo_;
    }
    // Whatever comes while the handlers change waits for them all: a signal
    // the program was started to ignore is dropped when ignored again.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_mask_);
    sigemptyset(&ours_);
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
        struct sigaction before {};
        if (sigaction(signal_number, &handler, &before) != 0) {
            continue;
        }
        const bool ignored = before.sa_handler == SIG_IGN && signal_number != SIGCONT;
        const bool is_default = before.sa_handler == SIG_DFL;
        if (ignored || (!is_default && earlier_count_ == earlier_.size())) {
            sigaction(signal_number, &before, nullptr);  // left as it was
            continue;
        }
        if (!is_default) {
            earlier_[earlier_count_++] = {signal_number, before};
        }
        sigaddset(&ours_, signal_number);
    }
    sigset_t job = previous_mask_;
    if (kind == input_kind::terminal) {
        sigaddset(&job, SIGTSTP);
        sigaddset(&job, SIGCONT);
    }
    sigprocmask(SIG_SETMASK, &job, nullptr);
    wait_mask_ = previous_mask_;
    sigdelset(&wait_mask_, SIGTSTP);
    sigdelset(&wait_mask_, SIGCONT);
}

void device::hold(std::string_view text) {
    while (!text.empty()) {
        const auto length = static_cast<std::size_t>(reach.held_length);
        if (length == reach.held.size()) {
            hand_over();
            continue;
        }
        const std::size_t count = std::min(text.size(), reach.held.size() - length);
        reach.held_busy = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(reach.held.data() + length, text.data(), count);
        reach.held_length = static_cast<std::sig_atomic_t>(length + count);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        reach.held_busy = 0;
        text.remove_prefix(count);
    }
}

void device::hand_over() {
    const auto length = static_cast<std::size_t>(reach.held_length);
    if (length == 0) {
        return;
    }
    reach.held_busy = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Nobody reads any more (a closed pipe, a hung-up terminal): the next
    // read ends the session instead of talking to no one.
    if (!write_all(output_, {reach.held.data(), length})) {
        output_lost_ = true;
    }
    reach.held_length = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    reach.held_busy = 0;
}

wait_result device::wait_readable(reading mode, int timeout_ms) {
    for (;;) {
        const bool was_continued = reach.continued != 0;
        if (!take_modes(mode)) {
            return wait_result::failed;
        }
        if (was_continued) {
            return wait_result::continued;
        }
        timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
        const int count =
            kernel::wait_readable(input_, timeout_ms < 0 ? nullptr : &timeout, wait_mask_);
        // Input that is ready at once leaves a stop or continue that came
        // meanwhile pending: it belongs to this wait, not to a later one.
        take_pending_job_signals();
        if ((count < 0 && errno == EINTR) || reach.continued != 0) {
            continue;
        }
        if (count < 0) {
            return wait_result::failed;
        }
        return count > 0 ? wait_result::readable : wait_result::timed_out;
    }
}

void device::end_key_wait() {
    if (reach.owned != 0 && set_for_ == reading::keys) {
        take_modes(reading::lines);
    }
}

void device::echo(std::string_view text) {
    if (!text.empty() && echo_ >= 0) {
        write_all(echo_, text);
    }
}

line_settings device::settings() const {
    return settings_of(reach.user);
}

unsigned device::columns() {
    if (reach.resized != 0 && echo_ >= 0) {
        reach.resized = 0;
        winsize size{};
        columns_ = ioctl(echo_, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }
    return columns_;
}

void device::raise_signal(line_editor::signal_key key) {
    switch (key) {
        case line_editor::signal_key::interrupt:
            raise(SIGINT);
            break;
        case line_editor::signal_key::quit:
            raise(SIGQUIT);
            break;
        case line_editor::signal_key::suspend: {
            // Taken at once, as the key would have been: stopped, then continued.
            raise(SIGTSTP);
            take_pending_job_signals();
            break;
        }
        case line_editor::signal_key::none:
            break;
    }
}

void device::end() {
    hand_over();
    if (!started_) {
        return;
    }
    give_modes_back();
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ours_, signal_number) != 1) {
            continue;
        }
        const struct sigaction* before = &by_default;
        for (std::size_t i = 0; i < earlier_count_; ++i) {
            if (earlier_[i].signal_number == signal_number) {
                before = &earlier_[i].action;
            }
        }
        sigaction(signal_number, before, nullptr);
    }
    earlier_count_ = 0;
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    started_ = false;
}

}  // namespace terminal
