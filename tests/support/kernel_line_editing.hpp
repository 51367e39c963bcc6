#pragma once

// Linux's own line editing as the oracle for the program's: the same typed
// bytes, under the same terminal settings, given to a pseudo-terminal in line
// mode and to the line discipline behind a pseudo-terminal in the program's
// line-reading mode. Needs no test framework, so the fuzzer uses it too.

#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace oracle {

struct edited {
    // What each read was handed, "" for an end of file.
    std::vector<std::string> lines;
    // Every byte the terminal sent to the screen.
    std::string shown;
    // A pseudo-terminal could not be had.
    bool failed = false;

    bool operator==(const edited&) const = default;
};

// A fresh Linux terminal in line mode, without signal keys or flow control.
termios line_mode();

// `prompt` is written first, then `typed` arrives at the keyboard.
edited kernel_edits(const termios& mode, std::string_view prompt, std::string_view typed);
edited program_edits(const termios& mode, std::string_view prompt, std::string_view typed);

std::string visible(std::string_view bytes);

}  // namespace oracle
