#pragma once

// Line input as words and script keys, whatever a platform reads it from. `Input` has
// `int peek_byte()`, the next character or end_of_input, left in place, and
// `void take_byte()`, which removes it.

#include "console.hpp"

// Exactly tab, line feed, vertical tab, form feed, carriage return and space.
inline bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first character that is not white space, left in place.
template <typename Input>
int skip_spaces(Input& input) {
    int c = input.peek_byte();
    while (c != end_of_input && is_space(c)) {
        input.take_byte();
        c = input.peek_byte();
    }
    return c;
}

// A key from a script: the next character that is not white space, taken.
template <typename Input>
int take_non_space(Input& input) {
    const int c = skip_spaces(input);
    if (c != end_of_input) {
        input.take_byte();
    }
    return c;
}

// The next character, whatever it is; false at the end of input.
template <typename Input>
bool skip_one(Input& input) {
    if (input.peek_byte() == end_of_input) {
        return false;
    }
    input.take_byte();
    return true;
}

// The white space after the word stays in place.
template <typename Input>
word_reading read_word_from(Input& input, word_buffer& word) {
    word.length = 0;
    int c = skip_spaces(input);
    if (c == end_of_input) {
        return word_reading::input_ended;
    }
    bool cut = false;
    for (; c != end_of_input && !is_space(c); c = input.peek_byte()) {
        input.take_byte();
        if (word.length < word.bytes.size()) {
            word.bytes[word.length++] = static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    return cut ? word_reading::cut : word_reading::whole;
}
