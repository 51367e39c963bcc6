#pragma once

// The lines entered in this run, newest last, in fixed room: the oldest go
// when a new one needs their place. Nothing is kept between runs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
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

// Recalled lines changed while one line is edited, each kept with its entry
// until the line ends, when every entry is again as it was entered. In fixed
// room: with every place taken, the edit made longest ago is forgotten.
template <std::size_t Places, std::size_t Length>
class history_edits {
  public:
    // The edit to the entry `back` from the end, or nothing.
    std::optional<std::span<const unsigned char>> find(std::size_t back) const {
        for (const place& p : places_) {
            if (p.entry == back) {
                return std::span<const unsigned char>(p.text.data(), p.length);
            }
        }
        return std::nullopt;
    }

    void keep(std::size_t back, std::span<const unsigned char> text) {
        if (text.size() > Length) {
            return;
        }
        place* to = &places_[0];
        for (place& p : places_) {
            if (p.entry == back) {
                to = &p;
                break;
            }
            if (p.made < to->made) {
                to = &p;  // a free place has made 0, the oldest edit the least
            }
        }
        std::copy(text.begin(), text.end(), to->text.begin());
        to->entry = back;
        to->made = ++made_;
        to->length = text.size();
    }

    void forget(std::size_t back) {
        for (place& p : places_) {
            if (p.entry == back) {
                p.entry = 0;
                p.made = 0;
            }
        }
    }

    void clear() {
        for (place& p : places_) {
            p.entry = 0;
            p.made = 0;
        }
        made_ = 0;
    }

  private:
    struct place {
        std::size_t entry = 0;  // 0: free
        std::size_t made = 0;
        std::size_t length = 0;
        std::array<unsigned char, Length> text{};
    };
    std::array<place, Places> places_{};
    std::size_t made_ = 0;
};
