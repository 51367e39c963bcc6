#pragma once

// The process's side of the console on POSIX: the output it holds back, and
// the terminal that standard input is, owned by the program from its first
// read to its end: never in line mode and never echoing, so that the
// program's own line editing sees every byte in the order it came. Signals
// and job control hand the held output over and give the user's modes back
// whenever the program stops or ends.

#include <termios.h>

#include <string_view>

#include "line_discipline.hpp"

namespace terminal {

// The modes the program reads in, made from the user's. Lines: no line mode
// and no echo; the signal keys act as the user has them. Keys: neither do
// the signal keys, the extended keys or flow control. The input translations
// (Enter as CR, LF or both) are the user's keyboard and stay.
termios line_reading_mode(termios user);
termios key_reading_mode(termios user);

// The user's changes to the modes, made while the program was stopped,
// applied to the user's modes: each field or flag that `now` has otherwise
// than the program last set it (`set`).
termios with_changes(termios user, const termios& set, const termios& now);

line_settings settings_of(const termios& user);

// From the program's start: the signal handlers, and with a terminal to read,
// the signal mask that keeps job control to the waits.
void begin(bool reading_a_terminal);

// Output, held until hand_over(): before every wait for input, and at the end.
void hold(std::string_view text);
void hand_over();

// Writes all of `text` unless the reader is gone; when `fd` is the output,
// output_lost() says so from then on.
void write_out(int fd, std::string_view text, bool is_the_output);
bool output_lost();

enum class wait_result { readable, timed_out, continued, failed };

// Waits until standard input can be read in the given mode, at most
// `timeout_ms` (-1: no limit). `continued`: the program was stopped and
// continued meanwhile, and the modes were read again. `failed`: the terminal
// cannot be had, which ends the input as a failed read would.
wait_result wait_readable(bool for_a_key, int timeout_ms);

// A descriptor that writes to the terminal: standard output when that is
// the same terminal; -1 when there is none.
int output();

// After a key wait: the signal keys act again.
void end_key_wait();

// The user's settings for the line editing.
line_settings settings();

// The terminal's width, asked again after each SIGWINCH; 0 when unknown.
unsigned columns();

// A signal key met in text typed ahead, acted on as the terminal would have
// when it was typed: an interrupt or quit ends the program, a suspend stops
// it until it is continued.
void raise_signal(line_discipline::signal_key key);

// Hands the held output over and gives the user's modes back, once, at the
// program's end.
void end();

}  // namespace terminal
