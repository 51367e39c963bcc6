// Redirected input as text: raw bytes in, in reads of every size and taken
// into rooms of every size, the text the dialogue reads out; and how much of
// the raw input lies beyond what was used.

#include "text_encoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/table_rows.hpp"
#include "support/utf16_text.hpp"

namespace {

using namespace std::string_literals;
using table_rows::PrintTo;
using table_rows::row_name;

std::string utf16le(std::u16string_view text) {
    return utf16(text, false);
}

// As `cmd /u` writes it: no byte order mark.
std::string unmarked(std::u16string_view text, bool big_endian = false) {
    return utf16(text, big_endian).substr(2);
}

struct decoded {
    std::string text;
    bool refused = false;
};

// Reads of `chunk` bytes at most, text taken into `room` bytes at a time.
decoded decode(text_decoder& decoder, std::string_view raw, std::size_t chunk, std::size_t room) {
    decoded out;
    std::vector<unsigned char> space(room);
    for (;;) {
        const std::size_t got = decoder.take(space);
        out.text.append(space.begin(), space.begin() + static_cast<std::ptrdiff_t>(got));
        if (got > 0) {
            continue;
        }
        if (decoder.refused() || decoder.finished()) {
            out.refused = decoder.refused();
            return out;
        }
        if (raw.empty()) {
            decoder.end();
            continue;
        }
        const std::span<unsigned char> into = decoder.raw_room();
        const std::size_t count = std::min({chunk, raw.size(), into.size()});
        std::copy_n(raw.begin(), count, into.begin());
        decoder.received(count);
        raw.remove_prefix(count);
    }
}

struct text_case {
    const char* name;
    std::string raw;
    std::string text;  // up to the fault when refused
    bool refused = false;
};

class TextInput : public ::testing::TestWithParam<text_case> {};

TEST_P(TextInput, ReadsTheSameInReadsAndRoomsOfAnySize) {
    const text_case& c = GetParam();
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, c.raw.size() + 1}) {
        for (const std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
            text_decoder decoder;
            const decoded out = decode(decoder, c.raw, chunk, room);
            EXPECT_EQ(out.text, c.text) << "reads of " << chunk << ", room " << room;
            EXPECT_EQ(out.refused, c.refused) << "reads of " << chunk << ", room " << room;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextInput,
    ::testing::Values(
        text_case{"PlainTextAsItIs", "k\r\n1/2 1/3\n", "k\r\n1/2 1/3\n"},
        // What the dialogue takes for bytes stays bytes: no UTF-8 is checked,
        // and a NUL after the first two bytes is a byte too.
        text_case{"AnyOtherBytesAsTheyAre", "\xe9\xff\0\xfe"s, "\xe9\xff\0\xfe"s},
        text_case{"NothingAtAll", "", ""}, text_case{"Utf8MarkSkipped", "\xef\xbb\xbfk\n", "k\n"},
        text_case{"Utf8MarkOnlyAtTheVeryStart", "k\xef\xbb\xbf", "k\xef\xbb\xbf"},
        text_case{"PartOfAMarkIsText", "\xef\xbbk", "\xef\xbbk"},
        text_case{"LoneFirstByteOfAMarkIsText", "\xff", "\xff"},
        text_case{"TwoNulsAreNoUtf32MarkButNoTextEither", "\0\0k"s, "", true},
        text_case{"Utf16LittleEndian", utf16le(u"k\r\n1/2 \u00e9\u20ac\U0001F600\0"s),
                  "k\r\n1/2 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\0"s},
        text_case{"Utf16BigEndian", utf16(u"k\n\u00e9", true), "k\n\xc3\xa9"},
        // Each first and last character of one to four bytes of UTF-8.
        text_case{"Utf16AtEachUtf8Length", utf16le(u"\u007f\u0080\u07ff\u0800\uffff\U00010000"),
                  "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80"},
        // FF FE 00 01 is UTF-16's U+0100, not UTF-32's mark.
        text_case{"Utf16WhoseFirstByteIsNul", "\xff\xfe\0\x01"s, "\xc4\x80"},
        text_case{"Utf16MarkAlone", "\xff\xfe", ""},
        text_case{"Utf16BrokenOffInAUnit", utf16le(u"k\n") + "k", "k\n", true},
        text_case{"Utf16LoneSecondHalf", utf16le(u"k\n\xdc00k"), "k\n", true},
        text_case{"Utf16FirstHalfThenNoSecond", utf16le(u"k\xd83dk"), "k", true},
        text_case{"Utf16FirstHalfAtTheEnd", utf16le(u"k\xd83d"), "k", true},
        // Without a mark: what `cmd /u` writes, its lines and a whole script.
        text_case{"Utf16LittleEndianUnmarked", unmarked(u"k\r\n"), "k\r\n"},
        text_case{"Utf16LittleEndianUnmarkedScript",
                  unmarked(u"k\r\nk\r\na\r\n1/2 \u00e9\u20ac\U0001F600\r\n"),
                  "k\r\nk\r\na\r\n1/2 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r\n"},
        text_case{"Utf16BigEndianUnmarked", unmarked(u"k\nk\na\n1/2 1/3\n", true),
                  "k\nk\na\n1/2 1/3\n"},
        text_case{"Utf16UnmarkedOneCharacter", unmarked(u"k"), "k"},
        text_case{"Utf16UnmarkedBrokenOff", unmarked(u"k") + "a", "k", true},
        // Beyond the first 16 bytes the NULs are the text's own.
        text_case{"Utf16UnmarkedNulLater", unmarked(u"k\nk\na\n1/2 \0"s), "k\nk\na\n1/2 \0"s},
        // Within them a NUL out of its place, a unit with none, or
        // two NULs at the start: neither text nor plainly UTF-16.
        text_case{"NulOutOfPlaceRefused", "k\0\0\0"s, "", true},
        text_case{"UnitWithoutANulRefused", unmarked(u"k\nk\na\n\u20ac1/2 1/3\n"), "", true},
        text_case{"BigEndianUnitWithoutANulRefused", unmarked(u"k\u20ac", true), "", true},
        text_case{"LoneNulRefused", "\0"s, "", true},
        text_case{"Utf32LittleEndianRefused", "\xff\xfe\0\0k\0\0\0"s, "", true},
        text_case{"Utf32BigEndianRefused", "\0\0\xfe\xff\0\0\0k"s, "", true}),
    row_name());

struct unused_case {
    const char* name;
    std::string raw;
    std::size_t text_taken;   // into a room this size, once
    std::size_t text_unused;  // of those taken
    std::size_t raw_unused;
};

class RawUnused : public ::testing::TestWithParam<unused_case> {};

// The whole input arrives in one read, as a file's first block.
TEST_P(RawUnused, CountsTheRawBytesBeyondTheLastUsed) {
    const unused_case& c = GetParam();
    text_decoder decoder;
    const std::span<unsigned char> into = decoder.raw_room();
    ASSERT_LE(c.raw.size(), into.size());
    std::copy(c.raw.begin(), c.raw.end(), into.begin());
    decoder.received(c.raw.size());
    std::vector<unsigned char> room(c.text_taken);
    ASSERT_EQ(decoder.take(room), c.text_taken);
    EXPECT_EQ(decoder.raw_unused(c.text_unused), c.raw_unused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawUnused,
    ::testing::Values(unused_case{"BytesOneForOne", "k\r\nk\r\nrest", 4, 1, 1 + 6},
                      unused_case{"Utf8MarkIsUsed", "\xef\xbb\xbfk\nnext", 6, 6, 6},
                      // k é b: 1 + 2 + 1 bytes of text from 2 + 2 + 2 raw.
                      unused_case{"Utf16UnitsNotUsed", utf16le(u"k\u00e9b"), 4, 3, 4},
                      unused_case{"Utf16CharacterBegunIsUsed", utf16le(u"k\u00e9b"), 4, 2, 2},
                      unused_case{"Utf16PairIsFourBytes", utf16le(u"k\U0001F600"), 5, 4, 4},
                      unused_case{"Utf16PairBegunIsUsed", utf16le(u"k\U0001F600"), 3, 1, 0},
                      unused_case{"Utf16NotYetDecoded", utf16le(u"k\u20acb"), 1, 0, 2 + 2},
                      unused_case{"MarkNotYetDecided", "\xef\xbb", 0, 0, 2}),
    row_name());

// Text is counted back only as far as the history reaches, and it reaches
// past all an input queue holds.
TEST(RawUnused, ReachesBackOverAWholeHistory) {
    text_decoder decoder;
    std::size_t given = 0;
    while (given < text_decoder::history + 100) {
        const std::span<unsigned char> into = decoder.raw_room();
        std::fill(into.begin(), into.end(), 'x');
        decoder.received(into.size());
        std::array<unsigned char, 1000> room{};
        given += decoder.take(room);
    }
    const std::size_t held = decoder.raw_unused(0);
    EXPECT_EQ(decoder.raw_unused(text_decoder::history), held + text_decoder::history);
}

}  // namespace
