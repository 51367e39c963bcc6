#include "line_screen.hpp"

#include <algorithm>

#include "bytes.hpp"
#include "char_width.hpp"
#include "escape_sequence.hpp"

void screen_cursor::feed(unsigned char byte, const screen_settings& screen, bool newline_returns) {
    if (escape_ == 1) {
        escape_ = byte == '[' ? 2 : 0;
        return;
    }
    if (escape_ == 2) {
        if (escape_sequence::is_final(byte)) {
            escape_ = 0;
            if (byte == 'H' || byte == 'f') {
                at.column = 0;  // home, as the screen is cleared
            }
        }
        return;
    }
    if (needed_ > 0) {
        if (bytes::is_utf8_continuation(byte)) {
            code_ = bytes::utf8_add(code_, byte);
            if (--needed_ == 0) {
                put(char_width(code_), screen);
            }
            return;
        }
        needed_ = 0;
        put(1, screen);  // cut short: the terminal shows a replacement character
    }
    if (byte < 0x80) {
        if (byte < 0x20 || byte == 0x7f) {
            control(byte, screen, newline_returns);
        } else {
            put(1, screen);
        }
    } else if (const int length = bytes::utf8_length(byte); length > 1) {
        needed_ = length - 1;
        code_ = bytes::utf8_lead_bits(byte, static_cast<std::size_t>(length));
    } else {
        put(1, screen);
    }
}

void screen_cursor::put(int width, const screen_settings& screen) {
    if (width == 0) {
        return;  // joins the character before
    }
    const auto w = static_cast<unsigned>(width);
    // A pending wrap, or a wide character that does not fit, goes on below.
    if (at.column + w > screen.columns) {
        ++at.row;
        at.column = 0;
    }
    at.column += w;
    if (at.column == screen.columns && !screen.wrap_pending) {
        ++at.row;
        at.column = 0;
    }
}

void screen_cursor::control(unsigned char byte, const screen_settings& screen,
                            bool newline_returns) {
    const unsigned last = screen.columns - 1;
    switch (byte) {
        case '\n':
            ++at.row;
            at.column = newline_returns ? 0 : std::min(at.column, last);
            break;
        case '\r':
            at.column = 0;
            break;
        case '\b':
            at.column = std::min(at.column, last);
            at.column = at.column > 0 ? at.column - 1 : 0;
            break;
        case '\t':
            // Tab stops every eight columns; never past the last, and not
            // while a wrap is pending.
            if (at.column < screen.columns) {
                at.column = std::min((at.column / 8 + 1) * 8, last);
            }
            break;
        case 0x1b:
            escape_ = 1;
            break;
        default:
            break;
    }
}
