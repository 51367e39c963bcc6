#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Returned by read_key when standard input has ended or the terminal hung up.
inline constexpr int end_of_input = -1;

// Every write reaches standard output before the call returns.
void write_text(std::string_view text);
void end_line();

// Six significant digits in the style of printf's %g; n/0 shows as inf or -inf.
using decimal_text = std::array<char, 16>;
decimal_text format_decimal(float value);
void write_decimal(float value);

// One key press, without echo and without Enter: a terminal is put in key mode
// only while this waits. Keys and lines come from one input in the order they
// were typed or pasted; while a line has been begun but its end not yet taken,
// the key is the one after that line end. A key that sends several bytes (an
// escape sequence, a UTF-8 character) is read whole and gives its first byte.
// When standard input is not a terminal, this is the next non-white-space
// character of the stream.
int read_key();

// Removes one character of line input; false at end of input.
bool skip_input_char();

// One white-space-delimited word of line input, kept with its length since
// any byte but white space, NUL included, belongs to a word. A longer word than
// the buffer holds is consumed whole, kept in part and reported as cut.
struct word_buffer {
    std::array<char, 15> bytes{};
    std::size_t length = 0;

    std::string_view text() const { return {bytes.data(), length}; }
};
enum class word_reading { whole, cut, input_ended };
word_reading read_word(word_buffer& word);

// Clears a terminal and homes the cursor, as the terminal's own description
// says; writes nothing to anything else, nor to a terminal that is unknown or
// cannot clear.
void clear_screen();
