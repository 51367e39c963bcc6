#pragma once

// Terminal modes a session starts in or a shell leaves behind, what the
// program may change of them while it reads, and a check that names every
// field that differs.

#include <gtest/gtest.h>
#include <termios.h>

namespace harness {

// A cooked terminal as a freshly opened Linux console has it, fixed here so
// that every run starts alike whatever terminal runs the tests.
termios cooked_mode();

// Another program's mode, as a shell may leave the terminal at its prompt:
// no echo and another erase key. Still line by line, so that the step into
// key mode stays visible.
termios shell_mode();

::testing::AssertionResult mode_is(const termios& now, const termios& expected);

// While the program reads a line from a terminal the user left in `user`:
// no line mode and no echo (the program edits and echoes), one byte a read;
// everything else as the user has it, the signal keys and the input
// translations above all.
::testing::AssertionResult is_line_reading(const termios& now, const termios& user);

// While it waits for a key: as for a line, and the signal keys, the extended
// keys and flow control off too.
::testing::AssertionResult is_key_reading(const termios& now, const termios& user);

}  // namespace harness
