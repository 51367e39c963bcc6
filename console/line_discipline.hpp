#pragma once

// A terminal's line editing for a console whose terminal does none of its
// own and passes every key on as it comes (the web page's): the echo, the
// erasing, and what a line read is handed, as a Linux terminal in line mode
// does them. No I/O: each key's echo is handed back to be shown.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

class line_discipline {
  public:
    // A line with its end, as a canonical terminal holds one.
    static constexpr std::size_t capacity = 4096;

    enum class event {
        editing,      // the line goes on
        line_ended,   // line() holds it: with "\n" after Enter, without after Ctrl-D
        input_ended,  // Ctrl-D on an empty line
        interrupted,  // Ctrl-C: the line is dropped, as the program should be
    };

    struct key_result {
        std::size_t used;  // the key's bytes
        event what;
        std::string_view echo;  // valid until the next key
    };

    // Takes the key that starts `typed`, which holds all of it: a terminal
    // hands a key's bytes over together.
    key_result take_key(std::span<const unsigned char> typed);

    // The line that ended, until the next key begins another.
    std::span<const unsigned char> line() const { return {bytes_.data(), length_}; }

  private:
    void add(std::span<const unsigned char> character, std::string_view shown);
    void erase_character();
    void erase_word();
    void show(std::string_view text);

    std::array<unsigned char, capacity> bytes_{};
    std::size_t length_ = 0;
    bool ended_ = false;
    // Erasing a whole line is the longest echo: at most two columns a byte,
    // three bytes to erase a column.
    std::array<char, 6 * capacity> echo_{};
    std::size_t echo_length_ = 0;
};
