#pragma once

// What each platform gives the console operations that are the same on all of
// them (console.cpp).

namespace platform {

// Standard output has failed for good: nobody reads any more.
bool output_lost();

// What keyboard_key returns when standard input is not a keyboard.
inline constexpr int not_a_keyboard = -3;

// One key press from a keyboard that standard input is, read directly.
int keyboard_key();

// Line input: the next byte left in place (end_of_input when none comes), and
// taking it.
int peek_line();
void take_line();

}  // namespace platform
