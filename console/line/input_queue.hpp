#pragma once

// Standard input as keys and lines, with no system calls: a `Source` does the
// reading, this decides what to read, how much, and who gets which byte. The
// terminal console, the web console, the tests and the fuzzer share it.
//
// From a terminal every byte comes as it was typed, with neither editing nor
// echo, and in one order: a key read takes the next key press, a line read
// runs the line editing over the next bytes until a line ends. So text typed
// ahead while a key was awaited is edited and shown when a line read takes
// it, just as if it had been typed then. A bracketed paste's brackets are
// never a key, nor part of a line.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "console.hpp"
#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "line_keys.hpp"

enum class input_kind {
    terminal,  // the user's keyboard: take no byte that is not used
    pipe,      // read in blocks; its end is the end of the input, not of a line
    file,      // read in blocks; what was read ahead and not used is given back
};

enum class read_end {
    none,       // with no bytes: nothing yet, ask again
    ended,      // the input ended, for now or for good
    timed_out,  // a follow-up that did not come
    continued,  // the program was stopped and continued while it waited
};

struct read_result {
    std::size_t count = 0;
    read_end end = read_end::none;
};

// What reads for an input_queue. The optional members are used where a
// Source has them.
template <typename S>
concept Source = requires(S source, std::span<unsigned char> room, bool follow_up,
                          std::string_view text, line_editor::signal_key key) {
    // Waits for input to a line read (a terminal in its line mode); an end
    // of input need not be the last.
    { source.read_line(room) } -> std::same_as<read_result>;
    // Waits for key input; a follow-up waits only a short while and then
    // reports `timed_out`, since a terminal sends one key's bytes together.
    { source.read_key(room, follow_up) } -> std::same_as<read_result>;
    // The terminal's line editing settings, as they are now.
    { source.settings() } -> std::convertible_to<line_settings>;
    // Shows the line editing's echo on the terminal.
    source.echo(text);
    // A signal key typed ahead: acts as the terminal would have.
    source.raise(key);
};

// Optional: the terminal's width and what it can do, asked before each byte
// is edited, so that a resize counts from the next key on.
template <typename S>
concept has_screen = requires(S source) {
    source.screen();  // screen_settings
};

// Optional: the line being edited after each byte's echo (empty once it
// ended), and the cursor's byte in it.
template <typename S>
concept shows_line = requires(S source, std::span<const unsigned char> line, std::size_t cursor) {
    source.show_line(line, cursor);
};

// Optional: what the terminal's entry says its cursor keys send.
template <typename S>
concept has_keys = requires(S source) {
    source.keys();  // key_names
};

template <Source S>
class input_queue {
  public:
    static constexpr std::size_t capacity = line_editor::capacity;

    input_queue(S& source, input_kind kind) : source_(source), kind_(kind) {}

    // ---- Line input, as the word reader reads it ----

    // The next line byte, left in place; end_of_input when none comes.
    int peek_byte() {
        // Most bytes are already held: that way is kept short.
        if (kind_ != input_kind::terminal) {
            return held() > 0 ? raw_[start_] : peek_after_reading();
        }
        if (line_start_ < line_end_) {
            return line_[line_start_];
        }
        while (line_start_ == line_end_ && !closed_) {
            if (!edit_line()) {
                return end_of_input;
            }
        }
        // An end of file that closed an open line reads as its line end.
        return line_start_ < line_end_ ? line_[line_start_] : '\n';
    }

    // Takes what peek_byte() returned.
    void take_byte() {
        if (kind_ != input_kind::terminal) {
            ++start_;
            return;
        }
        if (line_start_ == line_end_) {
            closed_ = false;
            line_open_ = false;
            return;
        }
        ++line_start_;
        line_open_ = !(line_ended_ && line_start_ == line_end_);
    }

    // ---- Keys, from a terminal ----

    // The first byte of one key press (Enter as 13), which leaves the input
    // whole; the bytes after it stay. While a line has been begun and its end
    // not yet taken, the key is the one after that line's end: the user
    // finishes the line first.
    int take_key() {
        if (line_open_ || line_start_ < line_end_) {
            while (!line_ended_ && !closed_) {
                if (!edit_line()) {
                    return end_of_input;
                }
            }
        }
        std::size_t length = 0;
        while (length == 0) {
            const bool more_fits = make_room();
            const std::span<const unsigned char> key(raw_.data() + start_, held());
            length = key_length(key, more_fits);
            if (length > 0 && is_paste_bracket(key.first(length))) {
                start_ += length;
                length = 0;
                continue;
            }
            if (length > 0) {
                break;
            }
            const read_result got = source_.read_key(room().first(1), !key.empty());
            end_ += got.count;
            if (got.count == 0 && (got.end == read_end::ended || got.end == read_end::timed_out)) {
                if (key.empty()) {
                    return end_of_input;
                }
                length = key_length(key, false);
            }
        }
        const int first = raw_[start_];
        start_ += length;
        return first == '\n' ? '\r' : first;  // Enter, whatever the terminal made of it
    }

    // Bytes read from the source and not used, for a file to be given back.
    std::size_t unused() const { return held(); }

    // Text the program wrote to the terminal the line editing echoes on.
    void note_output(std::string_view text) { editor_.note_output(text); }

  private:
    std::size_t held() const { return end_ - start_; }
    std::span<unsigned char> room() { return {raw_.data() + end_, capacity - end_}; }

    // What is held moves to the front; false when the buffer is full.
    bool make_room() {
        if (start_ > 0) {
            std::memmove(raw_.data(), raw_.data() + start_, held());
            end_ -= start_;
            start_ = 0;
        }
        return end_ < capacity;
    }

    int peek_after_reading() {
        while (held() == 0) {
            if (!read_block()) {
                return end_of_input;
            }
        }
        return raw_[start_];
    }

    // A pipe or a file, read in blocks; false when it has ended.
    bool read_block() {
        make_room();
        const read_result got = source_.read_line(room());
        end_ += got.count;
        return got.count > 0 || got.end == read_end::none || got.end == read_end::continued;
    }

    // Edits the next line and adds it to the line text; false when the input
    // ended with no line open. Reads a byte at a time, so that what follows
    // the dialogue's last byte stays in the terminal for whoever reads next.
    bool edit_line() {
        editor_.configure(source_.settings());
        if constexpr (has_keys<S>) {
            editor_.set_keys(source_.keys());
        }
        for (;;) {
            if (held() == 0) {
                make_room();
                const read_result got = source_.read_line(room().first(1));
                end_ += got.count;
                if (got.end == read_end::continued) {
                    editor_.configure(source_.settings());
                    if constexpr (has_screen<S>) {
                        editor_.set_screen(source_.screen());
                    }
                    editor_.redraw();
                    source_.echo(editor_.echo());
                } else if (got.count == 0 && got.end != read_end::none) {
                    return close_line();
                }
                continue;
            }
            if constexpr (has_screen<S>) {
                editor_.set_screen(source_.screen());
            }
            const line_editor::event what = editor_.take(raw_[start_++]);
            source_.echo(editor_.echo());
            if constexpr (shows_line<S>) {
                // The line as it stands, for a screen reader to review (none once it
                // is handed over).
                const bool editing = what == line_editor::event::editing;
                source_.show_line(editing ? editor_.line() : std::span<const unsigned char>{},
                                  editing ? editor_.cursor() : 0);
            }
            switch (what) {
                case line_editor::event::editing:
                    break;
                case line_editor::event::signal:
                    source_.raise(editor_.signal());
                    editor_.configure(source_.settings());
                    break;
                case line_editor::event::line_ended:
                    add_line(editor_.line());
                    return true;
                case line_editor::event::input_ended:
                    return close_line();
            }
        }
    }

    // An end of file closes a line that is open: there is no more of it.
    bool close_line() {
        if (!line_open_ && line_start_ == line_end_) {
            return false;
        }
        closed_ = true;
        return true;
    }

    void add_line(std::span<const unsigned char> line) {
        const std::size_t kept = line_end_ - line_start_;
        std::memmove(line_.data(), line_.data() + line_start_, kept);
        line_start_ = 0;
        // Only lines cut by ends of file gather here, and only while a key
        // waits for their end; past the room, the rest is dropped.
        const std::size_t count = std::min(line.size(), line_.size() - kept);
        std::copy_n(line.begin(), count, line_.begin() + static_cast<std::ptrdiff_t>(kept));
        line_end_ = kept + count;
        line_ended_ = editor_.line_has_end() && count == line.size();
    }

    S& source_;
    input_kind kind_;
    // Bytes as they came, not yet used.
    std::array<unsigned char, capacity> raw_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // A terminal's lines as the line editing handed them over.
    line_editor editor_;
    std::array<unsigned char, 2 * capacity> line_{};
    std::size_t line_start_ = 0;
    std::size_t line_end_ = 0;
    bool line_ended_ = false;  // the line text ends with its line's end
    // A line is open from its first byte taken until its end is taken.
    bool line_open_ = false;
    // An end of file closed the open line after the line text.
    bool closed_ = false;
};
