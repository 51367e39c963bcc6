/*
 * Feeds bytes to a libvterm terminal and renders its grid of cells as plain text, closing with the
 * cursor position.
 */
#include "screen.hpp"

#include <vterm.h>

screen::screen() : terminal_(vterm_new(rows, columns)) {
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_reset(screen_, 1);
}

screen::~screen() {
    vterm_free(terminal_);
}

void screen::feed(std::string_view bytes) {
    vterm_input_write(terminal_, bytes.data(), bytes.size());
}

std::string screen::text() const {
    std::string out;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
            // An empty cell holds 0 and becomes a blank; anything beyond ASCII becomes '?'.
            const uint32_t c = cell.chars[0];
            line += c == 0 ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
        }
        // In a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // goes.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "|\n";
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &cursor);
    return out + "cursor at row " + std::to_string(cursor.row) + ", column " +
           std::to_string(cursor.col);
}
