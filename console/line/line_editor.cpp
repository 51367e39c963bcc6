#include "line_editor.hpp"

#include <algorithm>

#include "bytes.hpp"
#include "char_width.hpp"
#include "key_decoder.hpp"

namespace {

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

bool is_blank(unsigned char byte) {
    return byte == ' ' || byte == '\t';
}

// Shown as ^X: two columns, and a terminal never takes it as a command.
bool shown_as_caret(unsigned char byte) {
    return is_control(byte) && byte != '\t';
}

}  // namespace

// ---- Keys ----

line_editor::event line_editor::take(unsigned char byte) {
    if (ended_) {
        length_ = 0;
        point_ = 0;
        ended_ = false;
        begun_ = false;
    }
    if (!begun_) {
        begin_line();
    }
    echo_length_ = 0;
    signal_ = signal_key::none;
    if (literal_next_) {
        literal_next_ = false;
        if (caret_at_row_end_) {
            caret_at_row_end_ = false;
            code(screen_.clear_rest);
        }
        const unsigned char text[] = {byte};
        insert(text);
        return event::editing;
    }
    if (byte == '\r') {
        if (settings_.igncr) {
            return event::editing;
        }
        if (settings_.icrnl) {
            byte = '\n';
        }
    } else if (byte == '\n' && settings_.inlcr) {
        byte = '\r';
    }
    if (pending_length_ == 0 && byte != bytes::escape && bytes::utf8_length(byte) == 1) {
        return act_on_byte(byte);
    }
    pending_[pending_length_++] = byte;
    event what = event::editing;
    // A key is whole once its last byte has come; a byte that fits in no
    // key's shape ends the key before it and begins the next.
    for (;;) {
        const std::span<const unsigned char> held(pending_.data(), pending_length_);
        std::size_t length = key_length(held, pending_length_ < pending_.size());
        if (length == 0) {
            return what;
        }
        const bool escape_then_control = held[0] == bytes::escape && length == 2 &&
                                         is_control(held[1]) && held[1] != 0x7f &&
                                         held[1] != '\b' && held[1] != bytes::escape;
        if (escape_then_control) {
            length = 1;  // Escape, and then a key of its own
        } else if (held[0] != bytes::escape || length > 1) {
            act_on_key(held.first(length));
        }
        const std::size_t rest = pending_length_ - length;
        for (std::size_t i = 0; i < rest; ++i) {
            pending_[i] = pending_[length + i];
        }
        pending_length_ = rest;
        if (rest == 0 || ended_) {
            pending_length_ = 0;
            return what;
        }
        if (pending_[0] != bytes::escape && bytes::utf8_length(pending_[0]) == 1) {
            const unsigned char next = pending_[0];
            pending_length_ = 0;
            return act_on_byte(next);
        }
    }
}

void line_editor::begin_line() {
    begun_ = true;
    prompt_marked_ = false;
    anchor_ = cursor_.at;
    shown_end_ = cursor_.at;
    line_column_ = column_;
    recalled_ = 0;
    edits_.clear();
}

void line_editor::act_on_key(std::span<const unsigned char> key_bytes) {
    if (key_bytes[0] != bytes::escape) {
        insert(key_bytes);  // a character of several bytes
        return;
    }
    act(key_of(key_bytes, names_));
}

// The keys that edit, end a line or send a signal, as the settings have
// them, then readline's own; text for the rest. A key set to 0 is no key,
// so NUL is always text.
line_editor::event line_editor::act_on_byte(unsigned char byte) {
    const line_settings& s = settings_;
    const auto is = [byte](unsigned char setting) { return setting != 0 && byte == setting; };
    if (byte == 0) {
        const unsigned char text[] = {byte};
        insert(text);
        return event::editing;
    }
    if (s.ixon && (is(s.start) || is(s.stop))) {
        return event::editing;  // flow control, the terminal's own
    }
    if (s.isig && (is(s.intr) || is(s.quit) || is(s.susp))) {
        signal_ = is(s.intr)   ? signal_key::interrupt
                  : is(s.quit) ? signal_key::quit
                               : signal_key::suspend;
        if (s.echo) {
            to_line_end();
            echo_char(byte);
        }
        return event::signal;
    }
    if (is(s.erase)) {
        remove(previous_char(point_), point_);
        return event::editing;
    }
    if (is(s.kill)) {
        remove(0, point_);
        return event::editing;
    }
    if (s.iexten && is(s.werase)) {
        remove(blank_word_start(point_), point_);
        return event::editing;
    }
    if (s.iexten && is(s.lnext)) {
        literal_next_ = true;
        if (s.echo && s.echoctl) {
            // A caret where the next character goes, until it comes.
            const screen_position at = cursor_.at;
            echo_raw('^');
            if (drawing()) {
                // From the last column, where a backspace would go one too
                // far, and where a wide character would leave the caret.
                caret_at_row_end_ = at.column + 1 == screen_.columns;
                move_to(at.column >= screen_.columns ? screen_position{at.row + 1, 0} : at);
            } else {
                echo_raw('\b');
            }
        }
        return event::editing;
    }
    if (s.iexten && s.echo && is(s.reprint)) {
        to_line_end();
        echo_char(byte);
        echo_raw('\n');
        if (drawing() && !(s.opost && s.onlcr)) {
            code(screen_.to_start);
            cursor_.start_at({cursor_.at.row, 0});
        }
        anchor_ = cursor_.at;
        anchor_after_prompt_ = false;
        line_column_ = column_;
        if (drawing()) {
            shown_end_ = anchor_;
            refresh(0);
        } else {
            for (std::size_t i = 0; i < length_; ++i) {
                echo_char(bytes_[i]);
            }
        }
        return event::editing;
    }
    if (byte != '\n' && is(s.eof)) {
        to_line_end();
        return end_line(byte, false);
    }
    if (byte == '\n' || is(s.eol) || (s.iexten && is(s.eol2))) {
        to_line_end();
        if (byte == '\n' ? s.echo || s.echonl : s.echo) {
            if (byte == '\n') {
                echo_raw('\n');
            } else {
                echo_char(byte);
            }
        }
        return end_line(byte, true);
    }
    switch (byte) {
        case 0x01:  // Ctrl-A
            act(key::home);
            return event::editing;
        case 0x05:  // Ctrl-E
            act(key::end);
            return event::editing;
        case 0x0b:  // Ctrl-K
            act(key::kill_to_end);
            return event::editing;
        case '\b':  // Ctrl-H, readline's erase beside the terminal's
            remove(previous_char(point_), point_);
            return event::editing;
        default: {
            const unsigned char text[] = {byte};
            insert(text);
            return event::editing;
        }
    }
}

void line_editor::act(key what) {
    switch (what) {
        case key::left:
            move_cursor(previous_step(point_));
            break;
        case key::right:
            move_cursor(next_step(point_));
            break;
        case key::word_left:
            move_cursor(word_start(point_));
            break;
        case key::word_right:
            move_cursor(word_end(point_));
            break;
        case key::home:
            move_cursor(0);
            break;
        case key::end:
            move_cursor(length_);
            break;
        case key::delete_char:
            remove(point_, next_step(point_));
            break;
        case key::kill_to_end:
            if (point_ < length_) {
                remove(point_, length_);
            }
            break;
        case key::kill_word:
            remove(word_start(point_), point_);
            break;
        case key::up:
        case key::down: {
            if ((what == key::up && recalled_ == history_.size()) ||
                (what == key::down && recalled_ == 0)) {
                break;
            }
            const std::size_t to = what == key::up ? recalled_ + 1 : recalled_ - 1;
            const std::span<const unsigned char> shown(bytes_.data(), length_);
            if (recalled_ == 0) {
                std::copy(shown.begin(), shown.end(), typed_.begin());
                typed_length_ = length_;
            } else if (const std::span<const unsigned char> entered = history_.at(recalled_);
                       std::equal(shown.begin(), shown.end(), entered.begin(), entered.end())) {
                edits_.forget(recalled_);
            } else {
                edits_.keep(recalled_, shown);
            }
            recalled_ = to;
            if (to == 0) {
                replace_line({typed_.data(), typed_length_});
            } else {
                replace_line(edits_.find(to).value_or(history_.at(to)));
            }
            break;
        }
        case key::none:
        case key::paste_begins:
        case key::paste_ends:
            break;
    }
}

line_editor::event line_editor::end_line(unsigned char byte, bool kept) {
    history_.add({bytes_.data(), length_});
    if (kept) {
        bytes_[length_++] = byte;
    }
    ended_ = true;
    has_end_ = kept;
    anchor_after_prompt_ = true;
    return kept || length_ > 0 ? event::line_ended : event::input_ended;
}

// ---- Editing ----

// The last place is kept for the line's end; past it the bell rings
// instead, so what is shown is what the line holds.
void line_editor::insert(std::span<const unsigned char> text) {
    if (length_ + text.size() + 1 > capacity) {
        bell();
        return;
    }
    const std::size_t at = point_;
    std::copy_backward(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(length_),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(length_ + text.size()));
    std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    length_ += text.size();
    point_ += text.size();
    if (!settings_.echo) {
        return;
    }
    if (drawing()) {
        // Inserted before a mark, which the character before had shown.
        const bool split = at > 0 && point_ < length_ && joins_previous(point_);
        refresh(split ? previous_step(at) : at);
    } else {
        for (std::size_t i = at; i < point_; ++i) {
            echo_char(bytes_[i]);
        }
    }
}

void line_editor::remove(std::size_t from, std::size_t to) {
    if (from >= to) {
        return;
    }
    // A mark taken from its character shows only once that is drawn again.
    const std::size_t redrawn = from > 0 && joins_previous(from) ? previous_step(from) : from;
    const bool marked_prompt = from == 0 && joins_previous(0);
    const bool erased = settings_.echo && drawing() && to == length_ && erase_at_end(from);
    if (settings_.echo && !drawing()) {
        unecho(from, to);
    }
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(to),
              bytes_.begin() + static_cast<std::ptrdiff_t>(length_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(from));
    length_ -= to - from;
    point_ = from;
    if (erased) {
        shown_end_ = cursor_.at;
    } else if (settings_.echo && drawing()) {
        refresh(redrawn, from == 0 && marked_prompt);
    }
}

void line_editor::move_cursor(std::size_t to) {
    if (to == point_) {
        return;
    }
    if (!can_move()) {
        bell();
        return;
    }
    point_ = to;
    if (settings_.echo) {
        move_to(cell_of(point_));
    }
}

// Up and Down: the line shown is replaced whole.
void line_editor::replace_line(std::span<const unsigned char> text) {
    if (settings_.echo && !drawing()) {
        unecho(0, length_);
    }
    std::copy(text.begin(), text.end(), bytes_.begin());
    length_ = text.size();
    point_ = length_;
    if (!settings_.echo) {
        return;
    }
    if (drawing()) {
        refresh(0);
    } else {
        for (std::size_t i = 0; i < length_; ++i) {
            echo_char(bytes_[i]);
        }
    }
}

// With nothing shown, the cursor moves unseen; shown where the terminal
// cannot move it, only at the line's end.
bool line_editor::can_move() const {
    return drawing() || !settings_.echo;
}

// ---- Characters, steps and words ----

std::size_t line_editor::next_char(std::size_t at) const {
    return at + bytes::utf8_front({bytes_.data() + at, length_ - at}).length;
}

std::size_t line_editor::previous_char(std::size_t at) const {
    if (at == 0) {
        return 0;
    }
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && bytes::is_utf8_continuation(bytes_[start])) {
        --start;
    }
    return next_char(start) == at ? start : at - 1;
}

// A mark, or any character of no width, joins the one before it.
bool line_editor::joins_previous(std::size_t at) const {
    if (bytes_[at] < 0x80) {
        return false;
    }
    const bytes::utf8_char found = bytes::utf8_front({bytes_.data() + at, length_ - at});
    if (!found.whole) {
        return false;  // cut short: shown as one column
    }
    return char_width(bytes::utf8_code({bytes_.data() + at, found.length})) == 0;
}

std::size_t line_editor::next_step(std::size_t at) const {
    if (at >= length_) {
        return length_;
    }
    std::size_t end = next_char(at);
    while (end < length_ && joins_previous(end)) {
        end = next_char(end);
    }
    return end;
}

std::size_t line_editor::previous_step(std::size_t at) const {
    std::size_t start = previous_char(at);
    while (start > 0 && joins_previous(start)) {
        start = previous_char(start);
    }
    return start;
}

// readline's word: letters and digits, any character beyond ASCII counted
// a letter.
bool line_editor::in_word(std::size_t at) const {
    const unsigned char c = bytes_[at];
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::size_t line_editor::word_start(std::size_t at) const {
    while (at > 0 && !in_word(previous_step(at))) {
        at = previous_step(at);
    }
    while (at > 0 && in_word(previous_step(at))) {
        at = previous_step(at);
    }
    return at;
}

std::size_t line_editor::word_end(std::size_t at) const {
    while (at < length_ && !in_word(at)) {
        at = next_step(at);
    }
    while (at < length_ && in_word(at)) {
        at = next_step(at);
    }
    return at;
}

// Back over blanks, then to the previous blank, as readline's
// unix-word-rubout takes it: a whole fraction such as 9/9.
std::size_t line_editor::blank_word_start(std::size_t at) const {
    while (at > 0 && is_blank(bytes_[at - 1])) {
        --at;
    }
    while (at > 0 && !is_blank(bytes_[at - 1])) {
        --at;
    }
    return at;
}

// ---- Drawing where the cursor can move ----

// A carriage return must reach the terminal as one.
bool line_editor::drawing() const {
    return screen_.usable() && settings_.echo && !(settings_.opost && settings_.ocrnl);
}

// The character at `at` as the terminal is sent it: a control character
// as ^X, anything else as it is.
std::size_t line_editor::shown_bytes(std::size_t at, std::array<unsigned char, 4>& out) const {
    const unsigned char c = bytes_[at];
    if (shown_as_caret(c)) {
        out = {'^', static_cast<unsigned char>(c ^ 0x40)};
        return 2;
    }
    const bytes::utf8_char found = bytes::utf8_front({bytes_.data() + at, length_ - at});
    if (!found.whole) {
        // Cut short: the replacement character a terminal shows for it, sent
        // whole, so that no move that follows lands in the middle of one.
        out = {0xef, 0xbf, 0xbd};
        return 3;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), found.length, out.begin());
    return found.length;
}

void line_editor::feed_char(std::size_t at, screen_cursor& shown) const {
    std::array<unsigned char, 4> sent{};
    const std::size_t count = shown_bytes(at, sent);
    for (std::size_t i = 0; i < count; ++i) {
        shown.feed(sent[i], screen_, settings_.opost && settings_.onlcr);
    }
}

// Where the cursor stands once the line's first `count` bytes are shown.
screen_position line_editor::position_after(std::size_t count) const {
    screen_cursor shown;
    shown.start_at(anchor_);
    for (std::size_t i = 0; i < count; i = next_char(i)) {
        feed_char(i, shown);
    }
    shown.settle(screen_);
    return shown.at;
}

// The cell the character at `at` is shown on, or at the end the one the
// next character goes to.
screen_position line_editor::cell_of(std::size_t at) const {
    const screen_position p = position_after(at);
    if (p.column >= screen_.columns) {
        return {p.row + 1, 0};
    }
    if (at < length_) {
        screen_cursor probe;
        probe.start_at(p);
        feed_char(at, probe);
        probe.settle(screen_);
        if (probe.at.row > p.row && probe.at.column > 1) {
            return {p.row + 1, 0};  // a wide character that did not fit
        }
    }
    return p;
}

void line_editor::line_feed() {
    code(screen_.to_start);
    put('\n');
    cursor_.start_at({cursor_.at.row + 1, 0});
}

// Everything from the character at `from` on is drawn again, over whatever
// the line showed there before, and the cursor goes back where it belongs.
void line_editor::refresh(std::size_t from, bool prompt_end) {
    // A byte taken literally may complete the character before it.
    for (std::size_t start = from; from < length_ && start > 0 && from - start < 3 &&
                                   bytes::is_utf8_continuation(bytes_[start]);) {
        --start;
        if (next_char(start) > from) {
            from = start;
        }
    }
    while (from > 0 && from < length_ && joins_previous(from)) {
        from = previous_char(from);
    }
    // From where the character before it ends: a wide one that no longer
    // fits leaves a cell to clear there.
    const screen_position after = position_after(from);
    const screen_position start =
        after.column >= screen_.columns ? screen_position{after.row + 1, 0} : after;
    const bool more_shown = shown_end_.row > start.row ||
                            (shown_end_.row == start.row && shown_end_.column > start.column);
    if (cursor_.at != after || (after != start && more_shown)) {
        move_to(start);  // else there already, a wrap pending or not
    }
    const auto last =
        static_cast<unsigned char>(prompt_length_ > 0 ? prompt_[prompt_length_ - 1] : 0);
    prompt_end = prompt_end || prompt_marked_ || (from == 0 && length_ > 0 && joins_previous(0));
    if (prompt_end && from == 0 && anchor_after_prompt_ && anchor_.column > 0 &&
        anchor_.column < screen_.columns && last >= 0x20 && last < 0x7f && cursor_.at == anchor_) {
        // A mark the line begins or began with joins the prompt's last
        // character: that is written again, bare.
        code(screen_.left);
        put(static_cast<char>(last));
    }
    if (from == 0) {
        prompt_marked_ = length_ > 0 && joins_previous(0);
    }
    if (more_shown) {
        if (shown_end_.row > start.row && !screen_.clear_below.empty()) {
            code(screen_.clear_below);
        } else {
            code(screen_.clear_rest);
            for (long row = start.row; row < shown_end_.row; ++row) {
                line_feed();
                code(screen_.clear_rest);
            }
            move_to(start);
        }
    }
    for (std::size_t i = from; i < length_; i = next_char(i)) {
        std::array<unsigned char, 4> sent{};
        const std::size_t count = shown_bytes(i, sent);
        for (std::size_t k = 0; k < count; ++k) {
            put(static_cast<char>(sent[k]));
            cursor_.feed(sent[k], screen_, settings_.opost && settings_.onlcr);
        }
    }
    cursor_.settle(screen_);
    shown_end_ = cursor_.at;
    if (point_ != length_) {
        move_to(cell_of(point_));
    }
}

// Erasing at the line's end within one row, as the kernel echoes it: back
// over each character's columns with a blank; over a tab with backspaces.
// False where that would not be right (a mark, a row's end).
bool line_editor::erase_at_end(std::size_t from) {
    const screen_position target = position_after(from);
    const screen_position now = cursor_.at;
    if (point_ != length_ || now != shown_end_ || now.row != target.row ||
        now.column >= screen_.columns || target.column >= screen_.columns) {
        return false;
    }
    for (std::size_t end = length_; end > from;) {
        const std::size_t start = previous_char(end);
        if (joins_previous(start)) {
            return false;
        }
        end = start;
    }
    for (std::size_t end = length_; end > from;) {
        const std::size_t start = previous_char(end);
        const unsigned columns = cursor_.at.column - position_after(start).column;
        for (unsigned i = 0; i < columns; ++i) {
            code(bytes_[start] == '\t' ? "\b" : "\b \b");
        }
        cursor_.start_at({now.row, cursor_.at.column - columns});
        end = start;
    }
    return true;
}

// Moves the terminal's cursor with the entry's one-step moves.
void line_editor::move_to(screen_position target) {
    const screen_position now = cursor_.at;
    if (now == target) {
        return;
    }
    if (now.row != target.row || now.column >= screen_.columns) {
        code(screen_.to_start);
        for (long row = now.row; row > target.row; --row) {
            code(screen_.up);
        }
        for (long row = now.row; row < target.row; ++row) {
            put('\n');
        }
        for (unsigned i = 0; i < target.column; ++i) {
            code(screen_.right);
        }
    } else if (target.column > now.column) {
        for (unsigned i = now.column; i < target.column; ++i) {
            code(screen_.right);
        }
    } else {
        for (unsigned i = target.column; i < now.column; ++i) {
            code(screen_.left);
        }
    }
    cursor_.start_at(target);
}

// Where a line end or a signal key's echo goes.
void line_editor::to_line_end() {
    if (drawing() && point_ != length_) {
        point_ = length_;
        move_to(cell_of(point_));
    }
    point_ = length_;
}

void line_editor::set_screen(const screen_settings& screen) {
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
            cursor_.feed(static_cast<unsigned char>(prompt_[i]), screen_,
                         settings_.opost && settings_.onlcr);
        }
    }
    anchor_ = cursor_.at;
    const std::size_t shown = ended_ ? 0 : length_;
    shown_end_ = position_after(shown);
    cursor_.start_at(ended_ ? anchor_ : position_after(point_));
}

void line_editor::redraw() {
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
    } else {
        put('\n');  // nothing better, where the cursor cannot be known
    }
    cursor_.start_at({});
    column_ = 0;
    for (std::size_t i = 0; i < prompt_length_; ++i) {
        put(prompt_[i]);
        move_column(static_cast<unsigned char>(prompt_[i]));
        cursor_.feed(static_cast<unsigned char>(prompt_[i]), screen_,
                     settings_.opost && settings_.onlcr);
    }
    anchor_ = cursor_.at;
    shown_end_ = anchor_;
    anchor_after_prompt_ = true;
    line_column_ = column_;
    if (!settings_.echo || ended_) {
        return;
    }
    if (drawing()) {
        refresh(0);
        return;
    }
    for (std::size_t i = 0; i < length_; ++i) {
        echo_char(bytes_[i]);
    }
}

// ---- The kernel's echo ----

// Control characters as ^X when ECHOCTL says so, Tab excepted.
void line_editor::echo_char(unsigned char byte) {
    if ((settings_.echoctl || drawing()) && shown_as_caret(byte)) {
        echo_raw('^');
        echo_raw(byte ^ 0x40);
        return;
    }
    echo_raw(byte);
}

void line_editor::echo_raw(unsigned char byte) {
    put(static_cast<char>(byte));
    move_column(byte);
    if (screen_.usable()) {
        cursor_.feed(byte, screen_, settings_.opost && settings_.onlcr);
    }
    if (byte == '\n') {
        prompt_length_ = 0;
    }
}

// Erases the characters from `from` to `to`, the line's end, as the
// kernel's echo does: back over each, a tab back to where it began.
void line_editor::unecho(std::size_t from, std::size_t to) {
    std::size_t end = to;
    while (end > from) {
        const std::size_t start = previous_char(end);
        const unsigned char c = bytes_[start];
        unsigned columns = 1;
        if (c == '\t') {
            for (unsigned back = tab_columns(start); back > 0; --back) {
                put('\b');
                if (column_ > 0) {
                    --column_;
                }
            }
            end = start;
            continue;
        }
        if (is_control(c)) {
            columns = settings_.echoctl ? 2 : 0;
        } else if (joins_previous(start)) {
            // A mark takes no column: the character it joined, if it stays,
            // is written again over itself without it.
            columns = 0;
            const std::size_t base = previous_step(start);
            const std::size_t base_end = next_char(base);
            if (base < from && !is_control(bytes_[base])) {
                const int width =
                    char_width(bytes::utf8_code({bytes_.data() + base, base_end - base}));
                for (int i = 0; i < width; ++i) {
                    echo_raw('\b');
                }
                for (std::size_t i = base; i < start; ++i) {
                    echo_raw(bytes_[i]);
                }
            }
        } else if (c >= 0x80 && end - start == static_cast<std::size_t>(bytes::utf8_length(c))) {
            columns = static_cast<unsigned>(
                char_width(bytes::utf8_code({bytes_.data() + start, end - start})));
        }
        for (unsigned i = 0; i < columns; ++i) {
            echo_raw('\b');
            echo_raw(' ');
            echo_raw('\b');
        }
        end = start;
    }
}

// The columns the tab at `before` took, as the kernel counts them: from the
// previous tab, or from the column the line started at.
unsigned line_editor::tab_columns(std::size_t before) const {
    unsigned columns = 0;
    bool after_tab = false;
    for (std::size_t tail = before; tail > 0;) {
        const unsigned char c = bytes_[--tail];
        if (c == '\t') {
            after_tab = true;
            break;
        }
        if (is_control(c)) {
            columns += settings_.echoctl ? 2 : 0;
        } else if (!bytes::is_utf8_continuation(c)) {
            ++columns;
        }
    }
    columns &= 7;
    if (!after_tab) {
        columns += line_column_;
    }
    return 8 - (columns & 7);
}

// The column as the terminal's output processing moves it.
void line_editor::move_column(unsigned char byte) {
    const line_settings& s = settings_;
    switch (byte) {
        case '\n':
            if (!s.opost || s.onlret || s.onlcr) {
                column_ = 0;
            }
            line_column_ = column_;  // a tab is erased back from here
            break;
        case '\r':
            column_ = 0;
            line_column_ = 0;
            break;
        case '\t':
            column_ += 8 - (column_ & 7);
            break;
        case '\b':
            if (column_ > 0) {
                --column_;
            }
            break;
        default:
            if (!is_control(byte) && !bytes::is_utf8_continuation(byte)) {
                ++column_;
            }
    }
}

void line_editor::note_output(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        move_column(byte);
        if (screen_.usable()) {
            cursor_.feed(byte, screen_, settings_.opost && settings_.onlcr);
        }
        if (byte == '\n') {
            prompt_length_ = 0;
        } else if (prompt_length_ < prompt_.size()) {
            prompt_[prompt_length_++] = c;
        }
    }
    if (!begun_ || ended_) {
        anchor_ = cursor_.at;
        shown_end_ = anchor_;
        line_column_ = column_;
    }
}

void line_editor::put(char byte) {
    if (echo_length_ < echo_.size()) {
        echo_[echo_length_++] = byte;
    }
}

void line_editor::code(std::string_view text) {
    for (const char c : text) {
        put(c);
    }
}
