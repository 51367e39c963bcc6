#include "key_decoder.hpp"

#include "bytes.hpp"
#include "escape_sequence.hpp"

namespace {

using bytes::escape;

// What a shape made of the bytes it was given.
struct partial {
    std::size_t length;
    bool complete;
};

// A legacy mouse report: ESC [ M and three bytes of any value.
constexpr std::size_t mouse_report_length = 6;

// ESC, an introducer, parameters, intermediates and a final byte. A byte that
// fits nowhere ends the sequence before it, so it stays for the next key.
partial control_sequence(std::span<const unsigned char> bytes) {
    std::size_t i = 2;
    if (bytes[1] == '[' && i < bytes.size() && bytes[i] == '[') {
        ++i;  // the Linux console's F1 to F5
        if (i == bytes.size()) {
            return {i, false};
        }
        return {escape_sequence::is_final(bytes[i]) ? i + 1 : i, true};
    }
    const escape_sequence::parts p = escape_sequence::parse(bytes, i);
    if (!p.has_final) {
        return {p.length, !p.ran_out};
    }
    if (bytes[1] == '[' && p.length == 3 && bytes[2] == 'M') {
        const bool whole = bytes.size() >= mouse_report_length;
        return {whole ? mouse_report_length : bytes.size(), whole};
    }
    return {p.length, true};
}

// A terminal's report in a string (OSC, DCS, APC, PM, SOS): everything up to
// BEL or ESC \.
partial control_string(std::span<const unsigned char> bytes) {
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        if (bytes[i] == '\a') {
            return {i + 1, true};
        }
        if (bytes[i] == escape && i + 1 < bytes.size() && bytes[i + 1] == '\\') {
            return {i + 2, true};
        }
    }
    return {bytes.size(), false};
}

bool opens_control_string(unsigned char byte) {
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

partial utf8_character(std::span<const unsigned char> bytes) {
    const bytes::utf8_char found = bytes::utf8_front(bytes);
    return {found.length, found.whole || found.length < bytes.size()};
}

partial after_escape(std::span<const unsigned char> bytes) {
    if (bytes.size() == 1) {
        return {1, false};
    }
    const unsigned char next = bytes[1];
    if (next == '[' || next == 'O') {
        return control_sequence(bytes);
    }
    if (opens_control_string(next)) {
        return control_string(bytes);
    }
    if (next == escape) {
        // Alt with a key that is itself a sequence; otherwise two Escapes.
        if (bytes.size() == 2) {
            return {1, false};
        }
        if (bytes[2] != '[' && bytes[2] != 'O') {
            return {1, true};
        }
        const partial inner = control_sequence(bytes.subspan(1));
        return {1 + inner.length, inner.complete};
    }
    const partial inner = utf8_character(bytes.subspan(1));
    return {1 + inner.length, inner.complete};
}

}  // namespace

std::size_t key_length(std::span<const unsigned char> bytes, bool more_may_come) {
    if (bytes.empty()) {
        return 0;
    }
    const partial key = bytes[0] == escape ? after_escape(bytes) : utf8_character(bytes);
    return key.complete || !more_may_come ? key.length : 0;
}
