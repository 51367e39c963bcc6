#pragma once

#include <string_view>

// The clear-screen sequence of the terminal that TERM names, as its terminfo
// entry gives it, delays and all; empty for a terminal that is unknown or
// cannot clear. The entry is looked up once.
std::string_view terminfo_clear();
