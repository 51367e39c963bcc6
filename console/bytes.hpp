#pragma once

// Byte classes that key decoding, line editing and word reading share.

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

}  // namespace bytes
