// The console operations that are the same on every platform.

#include "console.hpp"

#include "platform.hpp"
#include "word_reader.hpp"

namespace {

// Holds no state of its own, so each function below can make a new one without losing input.
struct line_input {
    int peek() { return platform::peek_line(); }
    void take() { platform::take_line(); }
};

}  // namespace

void end_line() {
    write_text("\n");
}

void write_decimal(float value) {
    const decimal_text text = format_decimal(value);
    // Passed as a pointer, the text ends at its first NUL, not at the array's 16 characters.
    write_text(text.data());
}

int read_key() {
    if (platform::output_lost()) {
        return end_of_input;
    }
    const int key = platform::keyboard_key();
    if (key != platform::not_a_keyboard) {
        return key;
    }
    line_input line;
    return take_non_space(line);
}

bool skip_input_char() {
    line_input line;
    // Tested first, so that no character is taken once output is lost.
    return !platform::output_lost() && skip_one(line);
}

word_reading read_word(word_buffer& word) {
    // Cleared before the test, so lost output leaves an empty word, not the previous one.
    word.length = 0;
    line_input line;
    return platform::output_lost() ? word_reading::input_ended : read_word_from(line, word);
}
