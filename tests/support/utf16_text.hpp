#pragma once

// Text as Windows tools save it in UTF-16: a byte order mark, then the units.

#include <string>
#include <string_view>

inline std::string utf16(std::u16string_view text, bool big_endian = false) {
    std::string out = big_endian ? "\xfe\xff" : "\xff\xfe";
    for (const char16_t unit : text) {
        const auto low = static_cast<char>(unit & 0xff);
        const auto high = static_cast<char>(unit >> 8);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}
