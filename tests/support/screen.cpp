#include "screen.hpp"

#include <vterm.h>

namespace {

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

}  // namespace

screen::screen(int height, int width)
    : height_(height), width_(width), terminal_(vterm_new(height, width)) {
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
    for (int row = 0; row < height_; ++row) {
        std::string line;
        for (int column = 0; column < width_; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
            const uint32_t c = cell.chars[0];
            line += c == 0 ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "|\n";
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &cursor);
    return out + "cursor at row " + std::to_string(cursor.row) + ", column " +
           std::to_string(cursor.col);
}

std::vector<std::string> screen::shown_rows() const {
    std::vector<std::string> out;
    for (int row = 0; row < height_; ++row) {
        std::string line;
        for (int column = 0; column < width_;) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
            if (cell.chars[0] == 0) {
                line += ' ';
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                append_utf8(line, cell.chars[i]);
            }
            column += cell.width > 0 ? cell.width : 1;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(line);
    }
    while (!out.empty() && out.back().empty()) {
        out.pop_back();
    }
    return out;
}

std::pair<int, int> screen::cursor() const {
    VTermPos at{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &at);
    return {at.row, at.col};
}
