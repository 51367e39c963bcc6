#pragma once

// A POSIX terminal's modes, and the signals and job control that touch them.

#include <termios.h>

#include <csignal>

namespace terminal {

// The terminal's modes for key waits: no line editing, echo, signals from
// keys or flow control; one byte at a time, at once. Enter arrives as a line
// feed, as it does in line mode.
termios key_mode_of(termios line_mode);

// One key wait on the terminal that standard input is. While it lives, a
// signal that ends the process gives the terminal back its line mode first,
// and a stop gives it back until the process is continued; SIGTSTP and
// SIGCONT come only while it waits for input, so a stop is never missed
// between checking and waiting. Key mode is entered only when the terminal
// has to be read, and every way out restores the line mode.
class key_wait {
  public:
    key_wait();
    ~key_wait();
    key_wait(const key_wait&) = delete;
    key_wait& operator=(const key_wait&) = delete;

    // Waits until standard input is readable in key mode, at most
    // `timeout_ms` (-1: no limit). 1: readable; 0: timed out; -1: the
    // terminal cannot be had, which ends the input as a failed read would.
    int wait_readable(int timeout_ms);

    // Bytes waiting in the terminal now.
    static int waiting();

    // Bytes that were waiting when key mode was last entered, once; -1 when
    // it has not been entered since.
    int waiting_at_entry();

    bool in_key_mode() const;

  private:
    bool enter_key_mode();
    bool reach_foreground() const;

    struct sigaction previous_[NSIG] {};
    sigset_t previous_mask_{};
    sigset_t wait_mask_{};
    int waiting_at_entry_ = -1;
};

// The line mode the terminal was in when key mode was last entered: the
// start-up mode, or what the user set while the program was stopped.
const termios& line_mode();
bool line_mode_known();

}  // namespace terminal
