#pragma once

// The process's side of the console on POSIX: the output it holds back, and
// the terminal that standard input is, owned by the program from its first
// read to its end: never in line mode and never echoing, so that the
// program's own line editing sees every byte in the order it came. Signals
// and job control hand the held output over and give the user's modes back
// whenever the program stops or ends.

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "input_queue.hpp"
#include "line_editor.hpp"

namespace terminal {

// The modes the program reads lines in, made from the user's: no line mode
// and no echo; the signal keys act as the user has them. The input
// translations (Enter as CR, LF or both) are the user's keyboard and stay.
termios line_reading_mode(termios user);

line_settings settings_of(const termios& user);

// Writes all of `text` unless the reader is gone; false when it is.
bool write_all(int fd, std::string_view text);

// Lines are edited by the program; a key is taken as it comes, with the
// signal keys, the extended keys and flow control off too.
enum class reading { lines, keys };

enum class wait_result { readable, timed_out, continued, failed };

// The input the console reads and the output it writes, given once at the
// start. One per process: the signal handlers it installs act on it.
class device {
  public:
    device(int input, int output) : input_(input), output_(output) {}
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    int input() const { return input_; }

    // From the program's start: the signal handlers, and with a terminal to
    // read, the signal mask that keeps job control to the waits and the
    // descriptor the echo goes to.
    void begin(input_kind kind);

    // Hands the held output over and gives the user's modes back, once, at
    // the program's end.
    void end();

    // Output, held until hand_over(): before every wait for input, and at
    // the end. Once nobody reads it, output_lost() says so from then on.
    void hold(std::string_view text);
    void hand_over();
    bool output_lost() const { return output_lost_; }

    // Waits until the input can be read in the given mode, at most
    // `timeout_ms` (-1: no limit). `continued`: the program was stopped and
    // continued meanwhile, and the modes were read again. `failed`: the
    // terminal cannot be had, which ends the input as a failed read would.
    wait_result wait_readable(reading mode, int timeout_ms);

    // After a key wait: the signal keys act again.
    void end_key_wait();

    // Whether the terminal is told to bracket what is pasted while a line
    // is read (a terminal that can draw the line); off at every key wait,
    // every stop and the end, with the rest of the program's modes.
    void bracket_pastes(bool wanted) { brackets_wanted_ = wanted; }

    // Where the echo goes: the output when that is the same terminal, a
    // descriptor of the terminal's own, or -1 when there is none.
    int echo_output() const { return echo_; }
    void echo(std::string_view text);

    // The user's settings for the line editing.
    line_settings settings() const;

    // The terminal's width, asked again after each SIGWINCH; 0 when unknown.
    unsigned columns();

    // A signal key met in text typed ahead, acted on as the terminal would
    // have when it was typed: an interrupt or quit ends the program, a
    // suspend stops it until it is continued.
    void raise_signal(line_editor::signal_key key);

  private:
    void take_pending_job_signals();
    bool reach_foreground();
    bool take_modes(reading mode);

    int input_;
    int output_;
    int echo_ = -1;
    bool output_lost_ = false;
    bool started_ = false;
    bool known_ = false;  // the user's modes have been read
    termios set_{};       // what the program last set
    reading set_for_ = reading::lines;
    unsigned columns_ = 0;
    bool brackets_wanted_ = false;
    // The actions before begin() other than the default, which after exec
    // are only those set up before the program's own code (a sanitizer's).
    // Few, and the console's parts have little room: past eight, a signal
    // keeps the handler it had.
    struct earlier_action {
        int signal_number = 0;
        struct sigaction action {};
    };
    std::array<earlier_action, 8> earlier_{};
    std::size_t earlier_count_ = 0;
    sigset_t ours_{};  // the signals whose handlers are the program's
    sigset_t previous_mask_{};
    sigset_t wait_mask_{};
};

}  // namespace terminal
