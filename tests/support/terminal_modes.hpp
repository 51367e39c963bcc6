#pragma once

// Terminal modes a session starts in or a shell leaves behind, the key mode
// the program must make of them, and a check that names every field that
// differs.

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

// What the program must make of `cooked` while it waits for one key.
termios key_mode_of(termios cooked);

::testing::AssertionResult mode_is(const termios& now, const termios& expected);

}  // namespace harness
