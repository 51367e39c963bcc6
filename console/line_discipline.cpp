#include "line_discipline.hpp"

#include "bytes.hpp"

namespace {

// The terminal's own idea of a character class, which is Latin-1's: bytes
// 0x80 to 0x9f are not control characters to it, and 0xc0 and up are letters.
bool is_kernel_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

// In Latin-1, 0xd7 and 0xf7 are the multiplication and division signs, so they are left out of the
// letters.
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
    // A finished line is cleared at the next byte, not when it ends, so the caller can still read
    // it after the event.
    if (ended_) {
        length_ = 0;
        ended_ = false;
    }
    echo_length_ = 0;
    signal_ = signal_key::none;
    // The byte after the literal-next key skips special(), so even a newline, an erase key or a
    // signal key is stored as text and ends nothing.
    if (literal_next_) {
        literal_next_ = false;
        receive(byte);
        return event::editing;
    }
    event what = event::editing;
    if (!special(byte, what)) {
        receive(byte);
    }
    return what;
}

// Without iutf8 no byte continues another, so each one is erased and counted as a character of its
// own.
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
    // The order of these tests settles which meaning wins when two settings share a byte: flow
    // control before signals, signals before erasing, newline before end of file.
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
    // The caret is shown and the cursor set back onto it, so the echo of the next byte overwrites
    // it.
    if (byte == s.lnext && s.iexten) {
        literal_next_ = true;
        if (s.echo) {
            finish_erasing();
            if (s.echoctl) {
                echo_raw('^');
                echo_raw('\b');
            }
        }
        return true;
    }
    if (byte == s.reprint && s.echo && s.iexten) {
        finish_erasing();
        echo_char(byte);
        // This newline also forgets the prompt, so a later redraw() shows the line without it.
        echo_raw('\n');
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
    // With a capacity of 8, seven bytes of text would fit and the eighth would be refused, leaving
    // end_line() its place without a test of its own.
    if (length_ + 1 >= capacity) {
        show_bell();
        return;
    }
    if (settings_.echo) {
        finish_erasing();
        if (length_ == 0) {
            out_.canon_column = out_.column;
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
    // An end of file after "ab" hands over "ab" with has_end_ false; on an empty line it reports
    // the end of input. A newline on an empty line is still a line.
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
        if (s.echo) {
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

// Back to where the tab began: counted from the previous tab, or from the
// column the line started at.
void line_discipline::erase_tab() {
    // length_ already excludes the tab, so this counts the cells before it. For "ab" and a tab
    // after a prompt of two columns, 2 + 2 gives 4, and 8 - 4 backspaces undo the tab. After an
    // earlier tab the start column no longer matters, since that tab ended on a multiple of 8.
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
    for (unsigned back = 8 - (columns & 7); back > 0; --back) {
        put('\b');
        if (out_.column > 0) {
            --out_.column;
        }
    }
}

void line_discipline::finish_erasing() {
    if (erasing_) {
        echo_raw('/');
        erasing_ = false;
    }
}

// Control characters as ^X when ECHOCTL says so, Tab excepted.
void line_discipline::echo_char(unsigned char byte) {
    // Flipping 0x40 turns 3 into "C" and 0x7f into "?".
    if (settings_.echoctl && is_kernel_control(byte) && byte != '\t') {
        put('^');
        put(static_cast<char>(byte ^ 0x40));
        out_.column += 2;
        return;
    }
    echo_raw(byte);
}

void line_discipline::echo_raw(unsigned char byte) {
    put(static_cast<char>(byte));
    move_column(byte);
    if (byte == '\n') {
        prompt_length_ = 0;
    }
}

void line_discipline::show_bell() {
    put('\a');
}

void line_discipline::put(char byte) {
    // Echo beyond the buffer is dropped, though the callers still move the column for it.
    if (echo_length_ < echo_.size()) {
        echo_[echo_length_++] = byte;
    }
}

// The column as the terminal's output processing moves it.
void line_discipline::move_column(unsigned char byte) {
    const line_settings& s = settings_;
    // Without output processing the column stays where it was.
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
            // To the next multiple of 8: from 3 to 8, from 8 to 16.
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

// Besides moving the column, this keeps the text since the last newline as the prompt for
// redraw(); what exceeds its room is not kept.
void line_discipline::note_output(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        move_column(byte);
        if (byte == '\n') {
            prompt_length_ = 0;
        } else if (prompt_length_ < prompt_.size()) {
            prompt_[prompt_length_++] = c;
        }
    }
}

// Counts from column 0, so the cursor is taken to be at the start of a row. A line that has ended
// is not drawn again, as it has already been handed over.
void line_discipline::redraw() {
    echo_length_ = 0;
    out_.column = 0;
    for (std::size_t i = 0; i < prompt_length_; ++i) {
        put(prompt_[i]);
        move_column(static_cast<unsigned char>(prompt_[i]));
    }
    if (!settings_.echo || ended_) {
        return;
    }
    // The line starts right after the prompt, and erase_tab() needs that column again.
    out_.canon_column = out_.column;
    for (std::size_t i = 0; i < length_; ++i) {
        echo_char(bytes_[i]);
    }
}
