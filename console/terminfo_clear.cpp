// The only code that sees term.h, which names every terminfo capability as a
// macro.

#include "terminfo_clear.hpp"

#include <term.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The clear capability of the terminal's entry, kept loaded; empty when there
// is none.
std::string_view clear_capability() {
    static bool looked_up = false;
    static std::string_view clear;
    if (looked_up) {
        return clear;
    }
    looked_up = true;
    int status = 0;
    // With a status to fill in, setupterm neither prints nor exits.
    if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) {
        return clear;
    }
    const char* const text = tigetstr("clear");
    // terminfo's own mark for a capability that is not a string.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const char* const not_a_string = reinterpret_cast<char*>(static_cast<std::intptr_t>(-1));
    if (text != nullptr && text != not_a_string) {
        clear = text;
    }
    return clear;
}

}  // namespace

std::string_view terminfo_clear() {
    return clear_capability();
}
