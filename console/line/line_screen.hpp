#pragma once

// The terminal's screen as the program's echo moves its cursor: rows, the
// columns each character takes, wrapping at the row's end. Pure: what the
// terminal can do is handed in.

#include <string_view>

// What the terminal can do, from its terminfo entry, and its width. With no
// width, or without a capability the drawing needs, lines are shown the
// kernel's way.
struct screen_settings {
    unsigned columns = 0;
    std::string_view up;           // cuu1
    std::string_view left;         // cub1
    std::string_view right;        // cuf1
    std::string_view to_start;     // cr
    std::string_view clear_rest;   // el
    std::string_view clear_below;  // ed: optional, else row by row
    // xenl: a character written in the last column leaves the cursor there,
    // to wrap before the next one; without it the cursor wraps at once.
    bool wrap_pending = true;

    bool usable() const {
        return columns >= 2 && columns <= 1024 && !up.empty() && !left.empty() && !right.empty() &&
               !to_start.empty() && !clear_rest.empty();
    }
    bool operator==(const screen_settings&) const = default;
};

// xterm's moves, which xterm.js and libvterm follow too.
inline screen_settings xterm_screen(unsigned columns) {
    screen_settings s;
    s.columns = columns;
    s.up = "\x1b[A";
    s.left = "\b";
    s.right = "\x1b[C";
    s.to_start = "\r";
    s.clear_rest = "\x1b[K";
    s.clear_below = "\x1b[J";
    return s;
}

// A place on the screen: rows counted from any fixed row, and a column that
// is the width itself while a wrap is pending.
struct screen_position {
    long row = 0;
    unsigned column = 0;

    bool operator==(const screen_position&) const = default;
};

// Follows a terminal's cursor over the bytes written to it.
class screen_cursor {
  public:
    screen_position at;

    void start_at(screen_position where) {
        at = where;
        needed_ = 0;
        escape_ = 0;
    }

    // `newline_returns`: a line feed also goes to the row's start (ONLCR).
    void feed(unsigned char byte, const screen_settings& screen, bool newline_returns);

    // A UTF-8 character cut short by the end of what was sent takes its
    // column now, as the next byte would make it take it.
    void settle(const screen_settings& screen) {
        if (needed_ > 0) {
            needed_ = 0;
            put(1, screen);
        }
    }

  private:
    void put(int width, const screen_settings& screen);
    void control(unsigned char byte, const screen_settings& screen, bool newline_returns);

    char32_t code_ = 0;
    int needed_ = 0;  // continuation bytes still to come
    int escape_ = 0;  // 1: after ESC, 2: within a control sequence
};
