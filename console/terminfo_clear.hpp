#pragma once

#include <string_view>

// Writes the clear-screen sequence of the terminal that TERM names, as its
// terminfo entry gives it, without delays; nothing for a terminal that is
// unknown or cannot clear. The entry is looked up once.
void write_terminfo_clear(void (*write)(std::string_view));
