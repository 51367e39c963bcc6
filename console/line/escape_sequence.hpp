#pragma once

// The shape of a control sequence (CSI, ESC [) or a single shift (SS3,
// ESC O), which key decoding, key naming and the screen model share: its
// parameter bytes, then its intermediates, then one final byte.

#include <cstddef>
#include <span>

namespace escape_sequence {

inline bool is_parameter(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3f;
}

inline bool is_intermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2f;
}

inline bool is_final(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7e;
}

struct parts {
    std::span<const unsigned char> parameters;
    std::span<const unsigned char> intermediates;
    // The bytes up to and with the final byte; without one, up to the byte
    // that fits nowhere, or all there are.
    std::size_t length = 0;
    bool has_final = false;
    bool ran_out = false;  // the bytes ended before a final byte
};

// The sequence in `bytes` whose parameters start at `body`, past its
// introducer.
inline parts parse(std::span<const unsigned char> bytes, std::size_t body) {
    parts p;
    std::size_t i = body;
    while (i < bytes.size() && is_parameter(bytes[i])) {
        ++i;
    }
    p.parameters = bytes.subspan(body, i - body);
    const std::size_t after_parameters = i;
    while (i < bytes.size() && is_intermediate(bytes[i])) {
        ++i;
    }
    p.intermediates = bytes.subspan(after_parameters, i - after_parameters);
    p.ran_out = i == bytes.size();
    p.has_final = !p.ran_out && is_final(bytes[i]);
    p.length = p.has_final ? i + 1 : i;
    return p;
}

}  // namespace escape_sequence
