#pragma once

// Standard input as keys and lines, with no system calls: a `Source` does the
// reading, this decides what to read, how much, and who gets which byte. The
// terminal console, the web console, the tests and the fuzzer share it.
//
// A Source has:
//   read_result read_line(std::span<unsigned char> room);
//       Waits for line input; an end of input need not be the last. A
//       terminal's bytes come marked unechoed when they arrived while it was
//       not echoing (in key mode).
//   read_result read_key(std::span<unsigned char> room, bool follow_up);
//       Waits for key input; a follow-up waits only a short while and then
//       reports `timed_out`, since a terminal sends one key's bytes together.
//   bool unechoed_waiting();
//       Whether the next line byte is known to be waiting, unechoed.
//   void echo(std::span<const unsigned char> bytes);
//       Shows line text the terminal did not echo, as it would have.

#include <array>
#include <cstddef>
#include <cstring>
#include <span>

#include "console.hpp"
#include "key_decoder.hpp"

enum class input_kind {
    terminal,  // the user's keyboard: take no byte that is not used
    pipe,      // read in blocks; its end is the end of the input, not of a line
    file,      // read in blocks; what was read ahead and not used is given back
};

enum class read_end { none, ended, timed_out };

struct read_result {
    std::size_t count = 0;
    read_end end = read_end::none;  // `none` with no bytes: nothing yet, ask again
    bool unechoed = false;
};

inline bool is_line_end(int c) {
    return c == '\n' || c == '\r';
}

template <typename Source>
class input_queue {
  public:
    // A canonical terminal line is at most 4096 bytes with its end.
    static constexpr std::size_t capacity = 4096;

    input_queue(Source& source, input_kind kind) : source_(source), kind_(kind) {}

    void set_kind(input_kind kind) { kind_ = kind; }

    // ---- Line input, as the word reader reads it ----

    // The next line byte, left in place; end_of_input when none comes.
    int peek() {
        while (held() == 0 && !closed_here()) {
            if (!fill_line()) {
                return end_of_input;
            }
        }
        return closed_here() ? '\n' : bytes_[start_];
    }

    void take() {
        if (closed_here()) {
            closed_at_ = none;
            line_open_ = false;
            return;
        }
        if (unechoed_[start_]) {
            echo_rest_of_line();
        }
        line_open_ = !is_line_end(bytes_[start_++]);
    }

    // ---- Keys, from a terminal ----

    // The first byte of one key press, which leaves the input whole; the bytes
    // after it stay. While a line has been begun and its end not yet taken,
    // the key is the one after that line's end.
    int take_key() {
        std::size_t key_start = 0;
        if (line_open_ && !line_end_after(key_start)) {
            return end_of_input;
        }
        if (key_start == held() && !make_room()) {
            key_start = 0;
        }
        std::size_t length = 0;
        while (length == 0) {
            const bool more_fits = make_room();
            const std::span<const unsigned char> key(bytes_.data() + start_ + key_start,
                                                     held() - key_start);
            length = key_length(key, more_fits);
            if (length > 0) {
                break;
            }
            const read_result got = source_.read_key(room().first(1), !key.empty());
            if (got.count > 0) {
                mark_unechoed(end_, got.count, true);
                end_ += got.count;
            } else if (got.end != read_end::none) {
                if (key.empty()) {
                    return end_of_input;
                }
                length = key_length(key, false);
            }
        }
        const int first = bytes_[start_ + key_start];
        remove(key_start, length);
        return first;
    }

    // Bytes read from the source and not used, for a file to be given back.
    std::size_t unused() const { return held(); }

  private:
    static constexpr std::size_t none = capacity + 1;

    std::size_t held() const { return end_ - start_; }
    bool closed_here() const { return closed_at_ == start_; }

    std::span<unsigned char> room() { return {bytes_.data() + end_, capacity - end_}; }

    // What is held moves to the front; false when the buffer is full.
    bool make_room() {
        if (start_ > 0) {
            std::memmove(bytes_.data(), bytes_.data() + start_, held());
            std::memmove(unechoed_.data(), unechoed_.data() + start_, held());
            if (closed_at_ != none) {
                closed_at_ -= start_;
            }
            end_ -= start_;
            start_ = 0;
        }
        return end_ < capacity;
    }

    void mark_unechoed(std::size_t at, std::size_t count, bool unechoed) {
        std::memset(unechoed_.data() + at, unechoed ? 1 : 0, count);
    }

    // One line read into the buffer; false when input has ended for now. A
    // terminal gives one byte a read, so what follows the dialogue's last
    // byte stays in the terminal for whoever reads next.
    bool fill_line() {
        if (!make_room()) {
            return false;
        }
        const std::size_t ask = kind_ == input_kind::terminal ? 1 : capacity - end_;
        const read_result got = source_.read_line(room().first(ask));
        if (got.count > 0) {
            mark_unechoed(end_, got.count, got.unechoed);
            end_ += got.count;
            return true;
        }
        if (got.end == read_end::none) {
            return true;
        }
        if (kind_ != input_kind::terminal) {
            return false;
        }
        // A terminal's end of file inside a line closes that line, as its
        // end would have: there is no more of it.
        if (line_open_) {
            closed_at_ = end_;
            return true;
        }
        return false;
    }

    // Finds the open line's end, reading the rest of the line if need be;
    // `after` is where the next key starts. False when input ends first.
    bool line_end_after(std::size_t& after) {
        std::size_t i = 0;
        for (;;) {
            for (; i < held(); ++i) {
                if (start_ + i == closed_at_ || is_line_end(bytes_[start_ + i])) {
                    after = start_ + i == closed_at_ ? i : i + 1;
                    return true;
                }
            }
            if (start_ + i == closed_at_) {
                after = i;
                return true;
            }
            if (!make_room()) {
                after = 0;  // a full buffer: order gives way to progress
                return true;
            }
            if (!fill_line()) {
                return false;
            }
        }
    }

    // Line text that came while the terminal was not echoing is shown when
    // the line reader first takes it: from there to the line's end, reading
    // on while the rest is known to be waiting.
    void echo_rest_of_line() {
        std::size_t end = start_;
        while (end < end_ && unechoed_[end] && !is_line_end(bytes_[end])) {
            ++end;
        }
        while (end == end_ && source_.unechoed_waiting() && make_room_keeping(end)) {
            const read_result got = source_.read_line(room().first(1));
            if (got.count == 0) {
                break;
            }
            mark_unechoed(end_, got.count, got.unechoed);
            end_ += got.count;
            if (!got.unechoed || is_line_end(bytes_[end])) {
                end += got.unechoed ? 1 : 0;
                break;
            }
            ++end;
        }
        if (end < end_ && unechoed_[end] && is_line_end(bytes_[end])) {
            ++end;
        }
        source_.echo({bytes_.data() + start_, end - start_});
        mark_unechoed(start_, end - start_, false);
    }

    bool make_room_keeping(std::size_t& position) {
        const std::size_t shift = start_;
        const bool roomy = make_room();
        position -= shift;
        return roomy;
    }

    // Takes `count` bytes out from `offset`, as a key read does.
    void remove(std::size_t offset, std::size_t count) {
        const std::size_t from = start_ + offset;
        const std::size_t after = held() - offset - count;
        std::memmove(bytes_.data() + from, bytes_.data() + from + count, after);
        std::memmove(unechoed_.data() + from, unechoed_.data() + from + count, after);
        if (closed_at_ != none && closed_at_ > from) {
            closed_at_ -= count;
        }
        end_ -= count;
    }

    Source& source_;
    input_kind kind_;
    std::array<unsigned char, capacity> bytes_{};
    // Whether each held byte still has to be shown.
    std::array<unsigned char, capacity> unechoed_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // A line is open from its first byte taken until its end is taken.
    bool line_open_ = false;
    // Where an end of file closed the open line, if one did.
    std::size_t closed_at_ = none;
};
