#pragma once

// What an escape sequence from the keyboard means to the line editing, as
// xterm, the Linux console, rxvt, VTE, tmux, xterm.js and the terminfo entry
// send the keys: CSI and SS3 forms, with or without modifiers, in either
// cursor key mode. Pure: the entry's strings are handed in.

#include <span>
#include <string_view>

enum class key {
    none,  // a key the line editing gives no meaning, or none at all
    left,
    right,
    word_left,
    word_right,
    home,
    end,
    up,
    down,
    delete_char,
    kill_to_end,
    kill_word,  // back over a word of letters and digits (Alt-Backspace)
    paste_begins,
    paste_ends,
};

// What the terminal's entry says its keys send (kcub1, kcuf1, kcuu1, kcud1,
// khome, kend, kdch1); empty where it says nothing.
struct key_names {
    std::string_view left;
    std::string_view right;
    std::string_view up;
    std::string_view down;
    std::string_view home;
    std::string_view end;
    std::string_view delete_char;
};

// The meaning of one whole key that begins with Escape.
key key_of(std::span<const unsigned char> sequence, const key_names& names);

// A bracketed paste's start or end, which is never a key of its own.
bool is_paste_bracket(std::span<const unsigned char> sequence);
