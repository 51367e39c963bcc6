#pragma once

// Byte classes and the one UTF-8 decoder that key decoding, line editing,
// the screen model and word reading share. A byte no character starts with,
// or a character cut short, is left to each caller to show or keep as it
// must; the decoder only says where a character ends.

#include <cstddef>
#include <span>

namespace bytes {

inline constexpr unsigned char escape = 0x1b;

inline bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

// How many bytes a UTF-8 character with this lead byte has; 1 for ASCII and
// for bytes no character starts with.
inline int utf8_length(unsigned char lead) {
    if (lead < 0xc2 || lead > 0xf4) {
        return 1;
    }
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
}

// The code bits a lead byte gives to a character of `length` bytes, before
// its continuation bytes.
inline char32_t utf8_lead_bits(unsigned char lead, std::size_t length) {
    return length == 1 ? char32_t{lead} : char32_t{lead} & (0x3fU >> (length - 1));
}

inline char32_t utf8_add(char32_t code, unsigned char continuation) {
    return (code << 6) | (continuation & 0x3f);
}

// The character at the front of `text` (not empty): its lead byte and the
// continuation bytes that follow, as many as the lead asks for and `text`
// holds; `whole` when it has them all.
struct utf8_char {
    std::size_t length;
    bool whole;
};

inline utf8_char utf8_front(std::span<const unsigned char> text) {
    const auto wanted = static_cast<std::size_t>(utf8_length(text[0]));
    std::size_t length = 1;
    while (length < wanted && length < text.size() && is_utf8_continuation(text[length])) {
        ++length;
    }
    return {length, length == wanted};
}

// The code point of the character utf8_front() found (not empty).
inline char32_t utf8_code(std::span<const unsigned char> unit) {
    char32_t code = utf8_lead_bits(unit[0], unit.size());
    for (std::size_t i = 1; i < unit.size(); ++i) {
        code = utf8_add(code, unit[i]);
    }
    return code;
}

}  // namespace bytes
