// Random input for the text decoder, read in random chunks into random rooms:
// the text is the same as read in one go, and what it counts back over is
// never more than was read and grows with what is left unused. And the same
// bytes made into UTF-16 that plainly is (its first units below U+0100, none
// of them U+0000) read the same without a byte order mark as with one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text_encoding.hpp"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

struct decoded {
    std::string text;
    bool refused = false;
};

// Sizes of reads and rooms from `sizes`, round and round; 0 in `sizes` is 1.
decoded decode(text_decoder& decoder, const std::uint8_t* raw, std::size_t size,
               const std::vector<std::size_t>& sizes) {
    decoded out;
    std::size_t next_size = 0;
    const auto pick = [&] { return sizes.empty() ? 4096 : sizes[next_size++ % sizes.size()]; };
    std::vector<unsigned char> room;
    for (;;) {
        room.resize(pick());
        const std::size_t got = decoder.take(room);
        out.text.append(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(got));
        if (got > 0) {
            continue;
        }
        if (decoder.refused() || decoder.finished()) {
            out.refused = decoder.refused();
            return out;
        }
        if (size == 0) {
            decoder.end();
            continue;
        }
        const std::span<unsigned char> into = decoder.raw_room();
        const std::size_t count = std::min({pick(), size, into.size()});
        std::copy_n(raw, count, into.begin());
        decoder.received(count);
        raw += count;
        size -= count;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t size_count = data[0] % 8;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 1; i <= size_count && i < size; ++i) {
        sizes.push_back(1 + data[i] % 16);
    }
    const std::size_t skip = std::min(size, 1 + size_count);
    const std::uint8_t* raw = data + skip;
    const std::size_t raw_size = size - skip;

    text_decoder whole;
    const decoded expected = decode(whole, raw, raw_size, {});
    text_decoder chunked;
    const decoded got = decode(chunked, raw, raw_size, sizes);
    check(got.text == expected.text && got.refused == expected.refused);

    for (const bool big_endian : {false, true}) {
        std::string units;
        for (std::size_t at = 0; at + 1 < raw_size; at += 2) {
            unsigned char low = raw[at];
            unsigned char high = raw[at + 1];
            if (units.size() < text_decoder::unmarked_window) {
                low = low == 0 ? 1 : low;
                high = 0;
            }
            units += big_endian ? std::string{static_cast<char>(high), static_cast<char>(low)}
                                : std::string{static_cast<char>(low), static_cast<char>(high)};
        }
        const std::string marked = (big_endian ? "\xfe\xff" : "\xff\xfe") + units;
        const auto bytes = [](const std::string& text) {
            return reinterpret_cast<const std::uint8_t*>(text.data());
        };
        text_decoder with_mark;
        const decoded expected16 = decode(with_mark, bytes(marked), marked.size(), {});
        text_decoder without_mark;
        const decoded got16 = decode(without_mark, bytes(units), units.size(), sizes);
        check(got16.text == expected16.text && got16.refused == expected16.refused);
    }

    std::size_t last = 0;
    for (std::size_t unused = 0; unused <= got.text.size(); ++unused) {
        const std::size_t raw_unused = chunked.raw_unused(unused);
        check(raw_unused >= last && raw_unused <= raw_size);
        last = raw_unused;
    }
    return 0;
}
