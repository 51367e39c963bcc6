#pragma once

// A made-up standard input for the input queue: what a terminal or a pipe
// would give each read, as a script, with no terminal and no clock. Shared by
// the table tests and the fuzzer.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input_queue.hpp"

struct input_event {
    enum class kind { bytes, end, pause, stop } what = kind::bytes;
    std::string bytes;
};

inline input_event typed(std::string bytes) {
    return {input_event::kind::bytes, std::move(bytes)};
}
inline input_event end_of_file() {
    return {input_event::kind::end, {}};
}
// Longer than a terminal takes between the bytes of one key.
inline input_event key_pause() {
    return {input_event::kind::pause, {}};
}
// The program stopped and continued while it waited.
inline input_event stop_and_continue() {
    return {input_event::kind::stop, {}};
}

class scripted_source {
  public:
    // A pipe's end is for good: reading past it is no wait, as it is for a
    // terminal, where someone could still type.
    explicit scripted_source(std::vector<input_event> script, bool ends_for_good = false)
        : script_(std::move(script)), ends_for_good_(ends_for_good) {}

    read_result read_line(std::span<unsigned char> room) { return read(room, false); }

    read_result read_key(std::span<unsigned char> room, bool follow_up) {
        return read(room, follow_up);
    }

    line_settings settings() const { return terminal_settings; }

    void echo(std::string_view text) { echoed += text; }

    void raise(line_editor::signal_key key) { raised.push_back(key); }

    line_settings terminal_settings;
    // Bytes the queue has read, in order.
    std::string read_so_far;
    std::string echoed;
    std::vector<line_editor::signal_key> raised;
    // A read found the script used up: a real input would have waited.
    bool waited = false;
    std::size_t largest_ask = 0;

  private:
    read_result read(std::span<unsigned char> room, bool follow_up) {
        largest_ask = std::max(largest_ask, room.size());
        while (next_ < script_.size()) {
            input_event& event = script_[next_];
            if (event.what == input_event::kind::pause) {
                ++next_;
                if (follow_up) {
                    return {0, read_end::timed_out};
                }
                continue;
            }
            if (event.what != input_event::kind::bytes) {
                ++next_;
                return {0, event.what == input_event::kind::end ? read_end::ended
                                                                : read_end::continued};
            }
            const std::size_t count = std::min(room.size(), event.bytes.size() - offset_);
            std::copy_n(event.bytes.data() + offset_, count, room.data());
            read_so_far.append(event.bytes, offset_, count);
            offset_ += count;
            if (offset_ == event.bytes.size()) {
                ++next_;
                offset_ = 0;
            }
            if (count > 0) {
                return {count};
            }
        }
        if (follow_up) {
            return {0, read_end::timed_out};
        }
        waited = waited || !ends_for_good_;
        return {0, read_end::ended};
    }

    std::vector<input_event> script_;
    bool ends_for_good_;
    std::size_t next_ = 0;
    std::size_t offset_ = 0;
};
