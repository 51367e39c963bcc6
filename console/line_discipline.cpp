#include "line_discipline.hpp"

#include "bytes.hpp"

namespace {

// The terminal's own idea of a character class, which is Latin-1's: bytes
// 0x80 to 0x9f are not control characters to it, and 0xc0 and up are letters.
bool is_kernel_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

bool is_kernel_alnum(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z') || (byte >= 0xc0 && byte != 0xd7 && byte != 0xf7);
}

bool in_word(unsigned char byte, word_class words) {
    return words == word_class::non_blank ? byte != ' ' && byte != '\t'
                                          : is_kernel_alnum(byte) || byte == '_';
}

}  // namespace

line_discipline::event line_discipline::take(unsigned char byte) {
    if (ended_) {
        length_ = 0;
        ended_ = false;
    }
    echo_length_ = 0;
    signal_ = signal_key::none;
    if (literal_next_) {
        literal_next_ = false;
        if (caret_at_row_end_) {
            // A wide character goes on below, past the caret: no caret stays.
            caret_at_row_end_ = false;
            code(screen_.clear_rest);
        }
        receive(byte);
        return event::editing;
    }
    event what = event::editing;
    if (!special(byte, what)) {
        receive(byte);
    }
    return what;
}

bool line_discipline::is_continuation(unsigned char byte) const {
    return settings_.iutf8 && bytes::is_utf8_continuation(byte);
}

// The keys that edit, end a line or send a signal; false for text. A key
// set to 0 is no key, so NUL is always text.
bool line_discipline::special(unsigned char byte, event& what) {
    const line_settings& s = settings_;
    if (byte == 0) {
        return false;
    }
    if (s.ixon && (byte == s.start || byte == s.stop)) {
        return true;  // flow control, taken by the terminal itself while lines are read
    }
    if (s.isig && (byte == s.intr || byte == s.quit || byte == s.susp)) {
        signal_ = byte == s.intr   ? signal_key::interrupt
                  : byte == s.quit ? signal_key::quit
                                   : signal_key::suspend;
        if (s.echo) {
            echo_char(byte);
        }
        what = event::signal;
        return true;
    }
    if (byte == s.erase || byte == s.kill || (byte == s.werase && s.iexten)) {
        erase(byte);
        return true;
    }
    if (byte == s.lnext && s.iexten) {
        literal_next_ = true;
        if (s.echo) {
            finish_erasing();
            if (s.echoctl) {
                echo_raw('^');
                if (drawing() && cursor_.at.column >= screen_.columns) {
                    // A backspace from the last column's pending wrap would
                    // go one too far.
                    move_back_to({cursor_.at.row, screen_.columns - 1}, false);
                    caret_at_row_end_ = true;
                } else {
                    echo_raw('\b');
                }
            }
        }
        return true;
    }
    if (byte == s.reprint && s.echo && s.iexten) {
        finish_erasing();
        echo_char(byte);
        echo_raw('\n');
        anchor_ = cursor_.at;
        anchor_after_prompt_ = false;
        for (std::size_t i = 0; i < length_; ++i) {
            echo_char(bytes_[i]);
        }
        return true;
    }
    if (byte == '\n') {
        if (s.echo || s.echonl) {
            echo_raw('\n');
        }
        what = end_line(byte, true);
        return true;
    }
    if (byte == s.eof) {
        what = end_line(byte, false);
        return true;
    }
    if (byte == s.eol || (byte == s.eol2 && s.iexten)) {
        if (s.echo) {
            if (length_ == 0) {
                out_.canon_column = out_.column;
                anchor_ = cursor_.at;
            }
            echo_char(byte);
        }
        what = end_line(byte, true);
        return true;
    }
    return false;
}

// Text. The last place is kept for the line's end; past it the terminal
// rings instead of taking more, so what is shown is what the line holds.
void line_discipline::receive(unsigned char byte) {
    if (length_ + 1 >= capacity) {
        show_bell();
        return;
    }
    if (settings_.echo) {
        finish_erasing();
        if (length_ == 0) {
            out_.canon_column = out_.column;
            anchor_ = cursor_.at;
        }
        echo_char(byte);
    }
    bytes_[length_++] = byte;
}

line_discipline::event line_discipline::end_line(unsigned char byte, bool kept) {
    if (kept) {
        bytes_[length_++] = byte;
    }
    ended_ = true;
    has_end_ = kept;
    return kept || length_ > 0 ? event::line_ended : event::input_ended;
}

// Erase, word erase and kill. A word is as settings' word class says (Linux's:
// letters, digits and "_", every byte from 0xc0 a letter), with what follows it.
void line_discipline::erase(unsigned char key) {
    const line_settings& s = settings_;
    if (length_ == 0) {
        return;
    }
    enum class reach { character, word, line };
    reach kind = reach::line;
    if (key == s.erase) {
        kind = reach::character;
    } else if (key == s.werase) {
        kind = reach::word;
    } else if (!s.echo) {
        length_ = 0;
        return;
    } else if (!s.echok || !s.echoke || !s.echoe) {
        length_ = 0;
        finish_erasing();
        echo_char(s.kill);
        if (s.echok) {
            echo_raw('\n');
        }
        return;
    }
    bool seen_alnum = false;
    while (length_ > 0) {
        std::size_t head = length_;
        unsigned char c = 0;
        do {
            c = bytes_[--head];
        } while (is_continuation(c) && head > 0);
        if (is_continuation(c)) {
            break;  // never part of a character
        }
        if (kind == reach::word) {
            if (in_word(c, s.words)) {
                seen_alnum = true;
            } else if (seen_alnum) {
                break;
            }
        }
        const std::size_t count = length_ - head;
        length_ = head;
        if (drawing()) {
            if (!erase_in_place(c)) {
                redraw_from_end();
            }
        } else if (s.echo) {
            if (s.echoprt) {
                if (!erasing_) {
                    echo_raw('\\');
                    erasing_ = true;
                }
                echo_char(c);
                for (std::size_t i = 1; i < count; ++i) {
                    echo_raw(bytes_[head + i]);
                    if (out_.column > 0) {
                        --out_.column;
                    }
                }
            } else if (kind == reach::character && !s.echoe) {
                echo_char(s.erase);
            } else if (c == '\t') {
                erase_tab();
            } else {
                const bool control = is_kernel_control(c);
                for (int times = control && s.echoctl    ? 2
                                 : !control || s.echoctl ? 1
                                                         : 0;
                     times > 0; --times) {
                    echo_raw('\b');
                    echo_raw(' ');
                    echo_raw('\b');
                }
            }
        }
        if (kind == reach::character) {
            break;
        }
    }
    if (length_ == 0 && s.echo) {
        finish_erasing();
    }
}

// Back to where the tab began.
void line_discipline::erase_tab() {
    for (unsigned back = tab_columns(); back > 0; --back) {
        put('\b');
        if (out_.column > 0) {
            --out_.column;
        }
    }
}

// The columns a tab took, as the kernel counts them: from the previous tab,
// or from the column the line started at.
unsigned line_discipline::tab_columns() const {
    unsigned columns = 0;
    bool after_tab = false;
    for (std::size_t tail = length_; tail > 0;) {
        const unsigned char c = bytes_[--tail];
        if (c == '\t') {
            after_tab = true;
            break;
        }
        if (is_kernel_control(c)) {
            columns += settings_.echoctl ? 2 : 0;
        } else if (!is_continuation(c)) {
            ++columns;
        }
    }
    columns &= 7;
    if (!after_tab) {
        columns += out_.canon_column;
    }
    return 8 - (columns & 7);
}

void line_discipline::finish_erasing() {
    if (erasing_) {
        echo_raw('/');
        erasing_ = false;
    }
}

// Control characters as ^X when ECHOCTL says so, Tab excepted.
void line_discipline::echo_char(unsigned char byte) {
    if (settings_.echoctl && is_kernel_control(byte) && byte != '\t') {
        put('^');
        put(static_cast<char>(byte ^ 0x40));
        out_.column += 2;
        feed_screen('^');
        feed_screen(byte ^ 0x40);
        return;
    }
    echo_raw(byte);
}

void line_discipline::echo_raw(unsigned char byte) {
    put(static_cast<char>(byte));
    move_column(byte);
    feed_screen(byte);
    if (byte == '\n') {
        prompt_length_ = 0;
    }
}

void line_discipline::show_bell() {
    put('\a');
}

void line_discipline::put(char byte) {
    if (echo_length_ < echo_.size()) {
        echo_[echo_length_++] = byte;
    }
}

// The column as the terminal's output processing moves it.
void line_discipline::move_column(unsigned char byte) {
    const line_settings& s = settings_;
    if (!s.opost) {
        return;
    }
    switch (byte) {
        case '\n':
            if (s.onlret || s.onlcr) {
                out_.column = 0;
            }
            out_.canon_column = out_.column;
            break;
        case '\r':
            if (s.onocr && out_.column == 0) {
                break;
            }
            if (s.ocrnl) {
                if (s.onlret) {
                    out_.canon_column = out_.column = 0;
                }
                break;
            }
            out_.canon_column = out_.column = 0;
            break;
        case '\t':
            out_.column += 8 - (out_.column & 7);
            break;
        case '\b':
            if (out_.column > 0) {
                --out_.column;
            }
            break;
        default:
            if (!is_kernel_control(byte) && !is_continuation(byte)) {
                ++out_.column;
            }
    }
}

void line_discipline::note_output(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        move_column(byte);
        feed_screen(byte);
        if (byte == '\n') {
            prompt_length_ = 0;
        } else if (prompt_length_ < prompt_.size()) {
            prompt_[prompt_length_++] = c;
        }
    }
}

void line_discipline::redraw() {
    echo_length_ = 0;
    if (drawing()) {
        // Wherever the cursor was left, a row's width of blanks ends on the
        // same row only when it started at the row's start: the return then
        // lands on a row of its own.
        for (unsigned i = 0; i < screen_.columns; ++i) {
            put(' ');
        }
        code(screen_.to_start);
        code(screen_.clear_rest);
    }
    cursor_.start_at({});
    out_.column = 0;
    for (std::size_t i = 0; i < prompt_length_; ++i) {
        put(prompt_[i]);
        move_column(static_cast<unsigned char>(prompt_[i]));
        feed_screen(static_cast<unsigned char>(prompt_[i]));
    }
    anchor_ = cursor_.at;
    anchor_after_prompt_ = true;
    if (!settings_.echo || ended_) {
        return;
    }
    out_.canon_column = out_.column;
    for (std::size_t i = 0; i < length_; ++i) {
        echo_char(bytes_[i]);
    }
}

// ---- Beyond the kernel: the screen as it is ----

// Only with a screen to draw on, and an echo that erases visibly in place:
// otherwise (no echo, ECHOPRT's hardcopy form, the erase key shown) the
// kernel's way is kept. A carriage return must reach the terminal as one.
bool line_discipline::drawing() const {
    const line_settings& s = settings_;
    return screen_.usable() && s.echo && s.echoe && s.echoctl && !s.echoprt && s.iutf8 &&
           !(s.opost && (s.ocrnl || s.onocr));
}

void line_discipline::set_screen(const screen_settings& screen) {
    if (screen == screen_) {
        return;
    }
    const bool rewrap = screen.columns != screen_.columns;
    screen_ = screen;
    if (!rewrap || !screen_.usable()) {
        return;
    }
    // The prompt began a row; the line follows it, or a reprint's row start.
    cursor_.start_at({});
    if (anchor_after_prompt_) {
        for (std::size_t i = 0; i < prompt_length_; ++i) {
            feed_screen(static_cast<unsigned char>(prompt_[i]));
        }
    }
    anchor_ = cursor_.at;
    cursor_.start_at(position_after(ended_ ? 0 : length_));
}

void line_discipline::feed_screen(unsigned char byte) {
    if (screen_.usable()) {
        cursor_.feed(byte, screen_, settings_.opost && settings_.onlcr);
    }
}

// Where the cursor stands once the line's first `count` bytes are shown.
screen_position line_discipline::position_after(std::size_t count) const {
    screen_cursor shown;
    shown.start_at(anchor_);
    const bool returns = settings_.opost && settings_.onlcr;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes_[i];
        if (is_kernel_control(c) && c != '\t') {
            shown.feed('^', screen_, returns);
            shown.feed(c ^ 0x40, screen_, returns);
        } else {
            shown.feed(c, screen_, returns);
        }
    }
    return shown.at;
}

// The start of the character that ends at `end`, with the marks that join it.
std::size_t line_discipline::character_start(std::size_t end) const {
    std::size_t head = end;
    while (head > 0) {
        do {
            --head;
        } while (head > 0 && is_continuation(bytes_[head]));
        if (position_after(head) != position_after(end) || head == 0) {
            break;
        }
    }
    return head;
}

// The kernel's own erase, where it is right: within one row, the character
// as wide as the kernel counts it (ASCII, any other one-column character).
// `c` was the character's first byte.
bool line_discipline::erase_in_place(unsigned char c) {
    const screen_position now = cursor_.at;
    const screen_position target = position_after(length_);
    const bool control = is_kernel_control(c);
    const unsigned kernel_columns = c == '\t' ? tab_columns() : control ? 2 : 1;
    if (now.row != target.row || now.column >= screen_.columns ||
        now.column != target.column + kernel_columns) {
        return false;
    }
    if (c == '\t') {
        erase_tab();
    } else {
        for (int times = control ? 2 : 1; times > 0; --times) {
            echo_raw('\b');
            echo_raw(' ');
            echo_raw('\b');
        }
    }
    cursor_.start_at(target);
    return true;
}

// Clears the screen back to where the line ends now and shows again what
// must be: the character a mark was erased from, or the last one of a full
// row (its wrap pending, which only writing it gives back).
void line_discipline::redraw_from_end() {
    std::size_t start = length_;
    if (start > 0 && cursor_.at == position_after(length_)) {
        start = character_start(length_);  // what was erased took no column
    }
    while (start > 0 && position_after(start).column >= screen_.columns) {
        start = character_start(start);
    }
    move_back_to(position_after(start));
    for (std::size_t i = start; i < length_; ++i) {
        echo_char(bytes_[i]);
    }
}

// Back up to `target` and clear from there (rows below it first, then the
// rest of its own row), or only move there.
void line_discipline::move_back_to(screen_position target, bool clear) {
    const screen_position now = cursor_.at;
    if (target.column >= screen_.columns) {
        // A prompt that filled its row: what follows begins the next one.
        target = {target.row + 1, 0};
    }
    if (now.row > target.row) {
        code(screen_.to_start);
        code(screen_.clear_rest);
        for (long row = now.row - 1; row > target.row; --row) {
            code(screen_.up);
            code(screen_.clear_rest);
        }
        code(screen_.up);
        for (unsigned i = 0; i < target.column; ++i) {
            code(screen_.right);
        }
    } else if (now.column >= screen_.columns || now.column < target.column) {
        code(screen_.to_start);
        for (unsigned i = 0; i < target.column; ++i) {
            code(screen_.right);
        }
    } else {
        for (unsigned i = target.column; i < now.column; ++i) {
            code(screen_.left);
        }
    }
    if (clear) {
        code(screen_.clear_rest);
    }
    cursor_.start_at(target);
}

void line_discipline::code(std::string_view text) {
    for (const char c : text) {
        put(c);
    }
}
