#pragma once

// The lines entered in this run, newest last, in fixed room: the oldest go
// when a new one needs their place. Nothing is kept between runs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

class line_history {
  public:
    static constexpr std::size_t room = std::size_t{8} * 1024;

    // Empty lines, and lines longer than the room, are not kept.
    void add(std::span<const unsigned char> line) {
        const std::size_t needed = line.size() + length_bytes;
        if (line.empty() || needed > room) {
            return;
        }
        while (used_ + needed > room) {
            drop_oldest();
        }
        std::copy(line.begin(), line.end(), store_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += line.size();
        store_[used_++] = static_cast<unsigned char>(line.size() & 0xff);
        store_[used_++] = static_cast<unsigned char>(line.size() >> 8);
        ++count_;
    }

    std::size_t size() const { return count_; }

    // The line `back` entries before the end: 1 is the newest.
    std::span<const unsigned char> at(std::size_t back) const {
        const std::size_t begins = start_of(back);
        return {store_.data() + begins, length_ending_at(start_of(back - 1))};
    }

  private:
    static constexpr std::size_t length_bytes = 2;

    // Where the entry `back` from the end begins; 0 is the end itself.
    std::size_t start_of(std::size_t back) const {
        std::size_t at = used_;
        for (std::size_t i = 0; i < back; ++i) {
            at -= length_ending_at(at) + length_bytes;
        }
        return at;
    }

    std::size_t length_ending_at(std::size_t end) const {
        return store_[end - 2] | (std::size_t{store_[end - 1]} << 8);
    }

    void drop_oldest() {
        const std::size_t oldest_end = start_of(count_ - 1);
        std::copy(store_.begin() + static_cast<std::ptrdiff_t>(oldest_end),
                  store_.begin() + static_cast<std::ptrdiff_t>(used_), store_.begin());
        used_ -= oldest_end;
        --count_;
    }

    std::array<unsigned char, room> store_{};
    std::size_t used_ = 0;
    std::size_t count_ = 0;
};
