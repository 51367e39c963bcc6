#pragma once

// The columns a character takes on a terminal: 0 for combining and
// enclosing marks, format characters and control characters, 2 for East
// Asian wide and fullwidth characters and emoji shown as emoji, 1 for the
// rest. From one table, made from the Unicode Character Database by
// tools/char_widths.py; the terminal console and the web page share it.

struct char_range {
    char32_t first;
    char32_t last;
};

int char_width(char32_t code);
