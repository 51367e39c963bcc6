// The width table against the Unicode data it was made from: every code point
// that version assigns takes the columns its properties give it, whatever a
// newer C library on the machine would say.

#include "char_width.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "char_width_table.hpp"

namespace {

enum property : unsigned char {
    unassigned = 1,
    marks_or_format = 2,  // Mn, Me, Cf
    prepended_mark = 4,
    wide = 8,  // East Asian Wide or Fullwidth
    emoji_presentation = 16,
};

// Each code point's properties, from lines such as "0300..036F;Mn".
std::vector<unsigned char> read_properties(std::ifstream& data) {
    std::vector<unsigned char> properties(0x110000, 0);
    std::string line;
    while (std::getline(data, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto semicolon = line.find(';');
        const auto dots = line.find("..");
        const unsigned long first = std::stoul(line.substr(0, semicolon), nullptr, 16);
        const unsigned long last =
            dots < semicolon ? std::stoul(line.substr(dots + 2, semicolon - dots - 2), nullptr, 16)
                             : first;
        const std::string value = line.substr(semicolon + 1);
        const unsigned char bit = value == "Cn"                             ? unassigned
                                  : value == "Prepended_Concatenation_Mark" ? prepended_mark
                                  : value == "W" || value == "F"            ? wide
                                  : value == "Emoji_Presentation"           ? emoji_presentation
                                                                            : marks_or_format;
        for (unsigned long c = first; c <= last; ++c) {
            properties.at(c) |= bit;
        }
    }
    return properties;
}

// What a terminal gives the character: nothing for controls, marks that sit
// on the character before, format characters and the jamo that join a Hangul
// syllable (the soft hyphen and prepended marks are drawn); two for wide
// characters and emoji, less a regional indicator alone.
int columns(char32_t c, unsigned char properties) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
        return 0;
    }
    if ((properties & marks_or_format) != 0 && (properties & prepended_mark) == 0 && c != 0xad) {
        return 0;
    }
    if ((c >= 0x1160 && c <= 0x11ff) || (c >= 0xd7b0 && c <= 0xd7ff)) {
        return 0;
    }
    if ((properties & wide) != 0 ||
        ((properties & emoji_presentation) != 0 && !(c >= 0x1f1e6 && c <= 0x1f1ff))) {
        return 2;
    }
    return 1;
}

TEST(CharWidth, AgreesWithItsUnicodeVersion) {
    const std::string version = char_widths::unicode_version;
    std::ifstream data(std::string(UNICODE_DATA) + "/" + version + ".txt");
    ASSERT_TRUE(data) << "no tests/unicode/" << version
                      << ".txt: tools/char_widths.py --test-data makes it";
    std::string first_line;
    std::getline(data, first_line);
    ASSERT_EQ(first_line.rfind("# Unicode " + version + ":", 0), 0U) << first_line;
    const std::vector<unsigned char> properties = read_properties(data);

    int seen[3] = {};
    for (char32_t c = 0; c < 0x110000; ++c) {
        if ((properties[c] & unassigned) != 0 || (c >= 0xd800 && c < 0xe000)) {
            continue;
        }
        const int expected = columns(c, properties[c]);
        ASSERT_EQ(char_width(c), expected) << std::hex << static_cast<unsigned>(c);
        ++seen[expected];
    }
    // The data was read whole: Unicode 15.0 already has more than this of each.
    EXPECT_GT(seen[0], 2000);
    EXPECT_GT(seen[1], 100000);
    EXPECT_GT(seen[2], 90000);
}

}  // namespace
