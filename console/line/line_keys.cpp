#include "line_keys.hpp"

#include <cstddef>

#include "escape_sequence.hpp"

namespace {

// A CSI or SS3 sequence taken apart: its first two numbers (0 when absent)
// and its final byte.
struct parsed {
    bool csi = false;
    unsigned first = 0;
    unsigned modifiers = 0;  // xterm's: 1 + Shift 1, Alt 2, Ctrl 4
    int parameters = 0;
    unsigned char final = 0;
    bool other = false;  // intermediates or parameters of another shape
};

parsed parse(std::span<const unsigned char> s) {
    parsed p;
    p.csi = s[1] == '[';
    const escape_sequence::parts shape = escape_sequence::parse(s, 2);
    if (!shape.has_final || !shape.intermediates.empty() || shape.length != s.size()) {
        p.other = true;
        return p;
    }
    unsigned* field = &p.first;
    bool digits = false;
    for (const unsigned char c : shape.parameters) {
        if (c >= '0' && c <= '9') {
            *field = *field * 10 + (c - '0');
            if (*field > 1000) {
                p.other = true;
                return p;
            }
            digits = true;
        } else if (c == ';' && field == &p.first) {
            ++p.parameters;
            field = &p.modifiers;
            digits = false;
        } else {
            p.other = true;
        }
    }
    if (digits || field == &p.modifiers) {
        ++p.parameters;
    }
    p.final = s.back();
    return p;
}

bool same(std::span<const unsigned char> s, std::string_view text) {
    if (text.size() != s.size() || text.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != s[i]) {
            return false;
        }
    }
    return true;
}

key cursor_key(unsigned char final) {
    switch (final) {
        case 'A':
            return key::up;
        case 'B':
            return key::down;
        case 'C':
            return key::right;
        case 'D':
            return key::left;
        case 'H':
            return key::home;
        case 'F':
            return key::end;
        default:
            return key::none;
    }
}

// ESC [ n ~: the VT220's editing keys.
key editing_key(unsigned number) {
    switch (number) {
        case 1:
        case 7:
            return key::home;
        case 4:
        case 8:
            return key::end;
        case 3:
            return key::delete_char;
        default:
            return key::none;  // Insert, Page Up and Down, the function keys
    }
}

constexpr unsigned no_modifier = 1;
constexpr unsigned ctrl = 5;

}  // namespace

bool is_paste_bracket(std::span<const unsigned char> sequence) {
    return same(sequence, "\x1b[200~") || same(sequence, "\x1b[201~");
}

key key_of(std::span<const unsigned char> s, const key_names& names) {
    const std::string_view named[] = {names.left, names.right, names.up,         names.down,
                                      names.home, names.end,   names.delete_char};
    const key meant[] = {key::left, key::right, key::up,         key::down,
                         key::home, key::end,   key::delete_char};
    for (std::size_t i = 0; i < std::size(named); ++i) {
        if (same(s, named[i])) {
            return meant[i];
        }
    }
    if (s.size() == 2) {
        switch (s[1]) {
            case 'b':
                return key::word_left;
            case 'f':
                return key::word_right;
            case 0x7f:
            case '\b':
                return key::kill_word;
            default:
                return key::none;  // Alt with any other key
        }
    }
    if (s.size() < 3 || (s[1] != '[' && s[1] != 'O')) {
        return key::none;
    }
    if (s.size() == 6 && s[2] == '2' && s[3] == '0' && (s[4] == '0' || s[4] == '1') &&
        s[5] == '~' && s[1] == '[') {
        return s[4] == '0' ? key::paste_begins : key::paste_ends;
    }
    const parsed p = parse(s);
    if (p.other || p.parameters > 2) {
        return key::none;
    }
    const unsigned modifiers = p.parameters == 2 ? p.modifiers : no_modifier;
    if (p.final == '~') {
        return p.csi && modifiers == no_modifier ? editing_key(p.first) : key::none;
    }
    if (!p.csi && p.parameters == 0) {
        // rxvt's Ctrl with the arrows, in SS3's lower case.
        if (p.final == 'd') {
            return key::word_left;
        }
        if (p.final == 'c') {
            return key::word_right;
        }
    }
    if (p.parameters == 1 || (p.parameters == 2 && p.first != 1)) {
        return key::none;
    }
    const key k = cursor_key(p.final);
    if (modifiers == no_modifier) {
        return k;
    }
    if (modifiers == ctrl && (k == key::left || k == key::right)) {
        return k == key::left ? key::word_left : key::word_right;
    }
    return key::none;  // Shift, Alt and the rest with a cursor key
}
