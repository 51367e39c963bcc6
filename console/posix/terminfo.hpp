#pragma once

#include <string_view>

// The clear-screen sequence of the terminal that TERM names, as its terminfo
// entry gives it, delays and all; empty for a terminal that is unknown or
// cannot clear. The entry is looked up once.
std::string_view terminfo_clear();

#include "line_screen.hpp"

// What the same entry gives for drawing a line over several rows: the
// cursor moves and clearing to a row's end, without delays; none at all
// (nothing usable) for a hardcopy terminal, one without automatic margins,
// or when a capability carries a delay. The width is not the entry's.
screen_settings terminfo_screen();

#include "line_keys.hpp"

// What the entry says the cursor keys send; only sequences that begin with
// Escape, since a lone control character (a Backspace as kcub1) means
// something else to the line editing.
key_names terminfo_keys();
