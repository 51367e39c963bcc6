// The only code that sees term.h, which names every terminfo capability as a
// macro.

#include "terminfo.hpp"

#include <term.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The terminal's entry, loaded once; false when there is none.
bool entry_loaded() {
    static bool looked_up = false;
    static bool loaded = false;
    if (!looked_up) {
        looked_up = true;
        int status = 0;
        // With a status to fill in, setupterm neither prints nor exits.
        loaded = setupterm(nullptr, STDOUT_FILENO, &status) == 0;
    }
    return loaded;
}

// A string capability of the loaded entry; empty when there is none.
std::string_view capability(const char* name) {
    if (!entry_loaded()) {
        return {};
    }
    const char* const text = tigetstr(name);
    // terminfo's own mark for a capability that is not a string.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const char* const not_a_string = reinterpret_cast<char*>(static_cast<std::intptr_t>(-1));
    return text != nullptr && text != not_a_string ? std::string_view(text) : std::string_view();
}

bool flag(const char* name) {
    return entry_loaded() && tigetflag(name) > 0;
}

// Without its delay, or nothing when it has one.
std::string_view undelayed(const char* name) {
    const std::string_view text = capability(name);
    return text.find("$<") == std::string_view::npos ? text : std::string_view();
}

}  // namespace

std::string_view terminfo_clear() {
    static const std::string_view clear = capability("clear");
    return clear;
}

screen_settings terminfo_screen() {
    static const screen_settings found = [] {
        screen_settings s;
        if (!entry_loaded() || flag("hc") || !flag("am")) {
            return s;
        }
        s.up = undelayed("cuu1");
        s.left = undelayed("cub1");
        s.right = undelayed("cuf1");
        s.to_start = undelayed("cr");
        s.clear_rest = undelayed("el");
        s.clear_below = undelayed("ed");
        s.wrap_pending = flag("xenl");
        return s;
    }();
    return found;
}

namespace {

std::string_view key_sent(const char* name) {
    const std::string_view text = capability(name);
    return text.size() >= 2 && text[0] == '\x1b' ? text : std::string_view();
}

}  // namespace

key_names terminfo_keys() {
    static const key_names found = [] {
        key_names k;
        k.left = key_sent("kcub1");
        k.right = key_sent("kcuf1");
        k.up = key_sent("kcuu1");
        k.down = key_sent("kcud1");
        k.home = key_sent("khome");
        k.end = key_sent("kend");
        k.delete_char = key_sent("kdch1");
        return k;
    }();
    return found;
}
