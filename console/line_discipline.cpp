#include "line_discipline.hpp"

#include <algorithm>

#include "key_decoder.hpp"

namespace {

constexpr unsigned char escape = 0x1b;

constexpr unsigned char control(char letter) {
    return static_cast<unsigned char>(letter & 0x1f);
}

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

bool is_blank(unsigned char byte) {
    return byte == ' ' || byte == '\t';
}

bool is(std::span<const unsigned char> key, std::string_view bytes) {
    return std::equal(key.begin(), key.end(), bytes.begin(), bytes.end(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// A UTF-8 character as the key decoder shapes one, checked for what it
// lets through: overlong forms, surrogates, values past U+10FFFF.
bool is_whole_character(std::span<const unsigned char> key) {
    const unsigned char lead = key[0];
    if (lead < 0x80) {
        return key.size() == 1;
    }
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (lead < 0xc2 || lead > 0xf4 || key.size() != length) {
        return false;
    }
    const unsigned char second = key[1];
    return !(lead == 0xe0 && second < 0xa0) && !(lead == 0xed && second > 0x9f) &&
           !(lead == 0xf0 && second < 0x90) && !(lead == 0xf4 && second > 0x8f);
}

// A C1 control (U+0080 to U+009F) is a command to the terminal as much as
// ESC and a letter is.
bool is_c1_control(std::span<const unsigned char> character) {
    return character.size() == 2 && character[0] == 0xc2 && character[1] < 0xa0;
}

// Columns the echo of a stored character takes.
std::size_t columns_of(std::span<const unsigned char> character) {
    if (is_control(character[0])) {
        return 2;  // ^X
    }
    return is_c1_control(character) ? 3 : 1;  // ^[X
}

}  // namespace

line_discipline::key_result line_discipline::take_key(std::span<const unsigned char> typed) {
    if (ended_) {
        length_ = 0;
        ended_ = false;
    }
    echo_length_ = 0;
    const std::size_t used = key_length(typed, false);
    const std::span<const unsigned char> key = typed.first(used);
    event what = event::editing;
    if (key.empty()) {
        return {0, what, {}};
    }
    const unsigned char first = key[0];
    if (is(key, "\x7f") || is(key, "\b") || is(key, "\x1b[3~")) {
        erase_character();
    } else if (first == escape) {
        // Any other sequence or Alt key moves nothing and is no text.
    } else if (first == control('U')) {
        while (length_ > 0) {
            erase_character();
        }
    } else if (first == control('W')) {
        erase_word();
    } else if (first == '\r' || first == '\n') {
        bytes_[length_++] = '\n';  // room for it is always kept
        show("\r\n");
        what = event::line_ended;
    } else if (first == control('D')) {
        what = length_ == 0 ? event::input_ended : event::line_ended;
    } else if (first == control('C')) {
        show("^C");
        length_ = 0;
        what = event::interrupted;
    } else if (is_control(first)) {
        const char shown[] = {'^', static_cast<char>(first ^ 0x40)};
        add(key, {shown, 2});
    } else if (is_c1_control(key)) {
        const char shown[] = {'^', '[', static_cast<char>(key[1] - 0x40)};
        add(key, {shown, 3});
    } else if (is_whole_character(key)) {
        add(key, {reinterpret_cast<const char*>(key.data()), key.size()});
    }
    // Anything else is a byte no keyboard sends as text, left out.
    ended_ = what != event::editing;
    return {used, what, {echo_.data(), echo_length_}};
}

void line_discipline::add(std::span<const unsigned char> character, std::string_view shown) {
    // The last byte of the buffer is kept for the line's end.
    if (length_ + character.size() >= capacity) {
        show("\a");  // as a full terminal line rings
        return;
    }
    std::copy(character.begin(), character.end(),
              bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
    length_ += character.size();
    show(shown);
}

void line_discipline::erase_character() {
    if (length_ == 0) {
        return;
    }
    // Only whole characters are stored, so the last starts at the first
    // byte back that is not a continuation.
    std::size_t start = length_ - 1;
    while (start > 0 && is_continuation(bytes_[start])) {
        --start;
    }
    const std::size_t columns = columns_of({bytes_.data() + start, length_ - start});
    length_ = start;
    for (std::size_t i = 0; i < columns; ++i) {
        show("\b \b");
    }
}

// A word as the program reads one: up to the blank before it, with the
// blanks after it.
void line_discipline::erase_word() {
    while (length_ > 0 && is_blank(bytes_[length_ - 1])) {
        erase_character();
    }
    while (length_ > 0 && !is_blank(bytes_[length_ - 1])) {
        erase_character();
    }
}

void line_discipline::show(std::string_view text) {
    std::copy(text.begin(), text.end(), echo_.begin() + static_cast<std::ptrdiff_t>(echo_length_));
    echo_length_ += text.size();
}
