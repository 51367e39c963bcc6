#include "text_encoding.hpp"

#include <algorithm>
#include <cstring>

namespace {

struct byte_order_mark {
    std::string_view bytes;
    int form;  // 0: UTF-8, 1: UTF-16LE, 2: UTF-16BE, 3: UTF-32, refused
};

// FF FE 00 00 starts UTF-32LE, and FF FE alone UTF-16LE: the longest that
// matches wins.
constexpr std::array<byte_order_mark, 5> marks{{
    {"\xef\xbb\xbf", 0},
    {"\xff\xfe", 1},
    {"\xfe\xff", 2},
    {std::string_view("\xff\xfe\0\0", 4), 3},
    {std::string_view("\0\0\xfe\xff", 4), 3},
}};

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low_surrogate(unsigned unit) {
    return unit >= 0xdc00 && unit <= 0xdfff;
}

}  // namespace

text_decoder::text_decoder(start how)
    : form_(how == start::utf16le ? form::utf16le : form::undecided) {}

std::span<unsigned char> text_decoder::raw_room() {
    make_room();
    return {raw_.data() + raw_end_, raw_.size() - raw_end_};
}

void text_decoder::received(std::size_t count) {
    raw_end_ = std::min(raw_end_ + count, raw_.size());
}

void text_decoder::end() {
    ended_ = true;
}

bool text_decoder::finished() const {
    return ended_ && form_ != form::undecided && raw_start_ == raw_end_ &&
           pending_start_ == pending_end_;
}

void text_decoder::make_room() {
    if (raw_start_ > 0) {
        std::memmove(raw_.data(), raw_.data() + raw_start_, raw_end_ - raw_start_);
        raw_end_ -= raw_start_;
        raw_start_ = 0;
    }
}

// Waits while what is held could still become a longer mark than it matches.
void text_decoder::decide() {
    const std::string_view held(reinterpret_cast<const char*>(raw_.data() + raw_start_),
                                raw_end_ - raw_start_);
    const byte_order_mark* found = nullptr;
    for (const byte_order_mark& mark : marks) {
        if (held.size() < mark.bytes.size()) {
            if (!ended_ && mark.bytes.starts_with(held)) {
                return;
            }
        } else if (held.starts_with(mark.bytes) &&
                   (found == nullptr || mark.bytes.size() > found->bytes.size())) {
            found = &mark;
        }
    }
    if (found == nullptr) {
        decide_unmarked(held);
        return;
    }
    constexpr std::array<form, 4> forms{form::bytes, form::utf16le, form::utf16be, form::refused};
    form_ = forms[static_cast<std::size_t>(found->form)];
    // The mark is the input's own, not text: it counts as used.
    raw_start_ += found->bytes.size();
}

// UTF-8 text has no NUL, and UTF-16 of the characters a script starts with
// has one in every unit: no NUL in the first two bytes is text as it is, at
// once, so that a conversation through a pipe never waits for more.
void text_decoder::decide_unmarked(std::string_view held) {
    if (held.size() < 2 && !ended_) {
        return;
    }
    if (held.empty() || (held[0] != '\0' && (held.size() == 1 || held[1] != '\0'))) {
        form_ = form::bytes;
        return;
    }
    if (held.size() < unmarked_window && !ended_) {
        return;
    }
    const std::string_view window = held.substr(0, unmarked_window);
    // The NULs at odd places (little-endian) or even ones (big-endian), and
    // nowhere else.
    const auto nuls_at = [window](std::size_t parity) {
        for (std::size_t at = 0; at < window.size(); ++at) {
            if ((window[at] == '\0') != (at % 2 == parity)) {
                return false;
            }
        }
        return true;
    };
    form_ = nuls_at(1) ? form::utf16le : nuls_at(0) ? form::utf16be : form::refused;
}

bool text_decoder::decode_utf16() {
    const auto unit_at = [this](std::size_t at) {
        const unsigned first = raw_[raw_start_ + at];
        const unsigned second = raw_[raw_start_ + at + 1];
        return form_ == form::utf16le ? first | second << 8 : first << 8 | second;
    };
    const std::size_t held = raw_end_ - raw_start_;
    if (held < 2) {
        if (ended_ && held == 1) {
            form_ = form::refused;  // half a code unit
        }
        return false;
    }
    const unsigned unit = unit_at(0);
    char32_t code = unit;
    std::size_t width = 2;
    if (is_high_surrogate(unit)) {
        if (held < 4) {
            if (ended_) {
                form_ = form::refused;
            }
            return false;
        }
        const unsigned low = unit_at(2);
        if (!is_low_surrogate(low)) {
            form_ = form::refused;
            return false;
        }
        code = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        width = 4;
    } else if (is_low_surrogate(unit)) {
        form_ = form::refused;
        return false;
    }
    raw_start_ += width;
    pending_start_ = 0;
    pending_width_ = width;
    const auto put = [this](char32_t byte) {
        pending_[pending_end_++] = static_cast<unsigned char>(byte);
    };
    pending_end_ = 0;
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xc0 | code >> 6);
        put(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        put(0xe0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3f));
        put(0x80 | (code & 0x3f));
    } else {
        put(0xf0 | code >> 18);
        put(0x80 | (code >> 12 & 0x3f));
        put(0x80 | (code >> 6 & 0x3f));
        put(0x80 | (code & 0x3f));
    }
    return true;
}

void text_decoder::given(std::size_t raw_width) {
    widths_[given_ % history] = static_cast<unsigned char>(raw_width);
    ++given_;
}

std::size_t text_decoder::take(std::span<unsigned char> out) {
    std::size_t made = 0;
    while (made < out.size()) {
        if (pending_start_ < pending_end_) {
            given(pending_start_ == 0 ? pending_width_ : 0);
            out[made++] = pending_[pending_start_++];
            continue;
        }
        if (form_ == form::undecided) {
            decide();
        }
        if (form_ == form::undecided || form_ == form::refused) {
            break;
        }
        if (form_ == form::bytes) {
            const std::size_t count = std::min(out.size() - made, raw_end_ - raw_start_);
            if (count == 0) {
                break;
            }
            std::memcpy(out.data() + made, raw_.data() + raw_start_, count);
            for (std::size_t i = 0; i < count; ++i) {
                given(1);
            }
            raw_start_ += count;
            made += count;
        } else if (!decode_utf16()) {
            break;
        }
    }
    return made;
}

std::size_t text_decoder::raw_unused(std::size_t unused) const {
    std::size_t raw = raw_end_ - raw_start_;
    if (pending_start_ == 0 && pending_end_ > 0) {
        raw += pending_width_;
    }
    const std::size_t counted = std::min({unused, given_, history});
    for (std::size_t i = given_ - counted; i < given_; ++i) {
        raw += widths_[i % history];
    }
    return raw;
}
