#pragma once

// A terminal echoes what is typed in line mode but not what comes while a key
// is awaited, so the program shows such line text itself. Nothing here makes
// a system call.

#include <array>
#include <cstddef>
#include <string_view>

// How the terminal would have shown a typed byte.
struct echo_rules {
    bool echo = true;
    bool control_as_caret = true;   // ECHOCTL: Ctrl-X shown as ^X
    bool return_as_newline = true;  // ICRNL
};

// The text the terminal would have shown for `byte`: at most two bytes, and
// never a control character it would not have sent itself, so a pasted
// escape sequence cannot reach the terminal as a command.
std::string_view echo_form(unsigned char byte, const echo_rules& rules, std::array<char, 2>& space);

// The bytes waiting in a terminal, oldest first, as runs that the terminal
// echoed or did not. The program sees only counts: how many bytes wait when
// key mode begins (typed in line mode, so echoed) and when it ends (come
// since, in key mode, so not echoed); bytes leave from the front.
class waiting_bytes {
  public:
    void now_waiting(std::size_t count, bool echoed);

    // `count` bytes read from the front; whether the first was not echoed.
    bool take(std::size_t count);

    bool next_unechoed() const { return size_ > 0 && !runs_[0].echoed; }

  private:
    struct run {
        std::size_t count;
        bool echoed;
    };
    std::size_t known() const;
    void drop_front(std::size_t count);

    // A new run joins the last when there is no room: each key wait adds at
    // most two, and reads take them away again.
    std::array<run, 8> runs_{};
    std::size_t size_ = 0;
};
