#pragma once

// A terminal's line editing, done by the program: the terminal hands over
// every byte as it comes and echoes nothing, and this edits and echoes the
// line exactly as Linux's own line editing would with the same settings.
// Keeping it here, not in the terminal, is what lets text typed ahead while
// a key was awaited be edited and shown where it is used. No I/O: the echo of
// each byte is handed back to be shown.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// Which bytes word erase takes as a word, besides what follows it.
enum class word_class {
    letters_digits_underscore,  // Latin-1's letters, as Linux counts them
    non_blank,                  // anything but a space or a tab
};

// What the editing follows: the terminal's control characters (0: none) and
// flags, as termios names them. The defaults are a Linux terminal's.
struct line_settings {
    unsigned char erase = 0x7f;
    unsigned char kill = 0x15;     // Ctrl-U
    unsigned char werase = 0x17;   // Ctrl-W
    unsigned char lnext = 0x16;    // Ctrl-V
    unsigned char reprint = 0x12;  // Ctrl-R
    unsigned char eof = 0x04;
    unsigned char eol = 0;
    unsigned char eol2 = 0;
    unsigned char intr = 0x03;
    unsigned char quit = 0x1c;
    unsigned char susp = 0x1a;
    unsigned char start = 0x11;
    unsigned char stop = 0x13;
    bool isig = true;
    bool iexten = true;
    bool ixon = true;
    bool iutf8 = true;
    bool echo = true;
    bool echoe = true;
    bool echok = true;
    bool echoke = true;
    bool echonl = false;
    bool echoprt = false;
    bool echoctl = true;
    word_class words = word_class::letters_digits_underscore;
    // Output processing, which decides the columns a tab is erased over.
    bool opost = true;
    bool onlcr = true;
    bool ocrnl = false;
    bool onocr = false;
    bool onlret = false;
};

class line_discipline {
  public:
    // A line with its end, as a canonical terminal holds one.
    static constexpr std::size_t capacity = 4096;

    enum class event {
        editing,      // the line goes on
        line_ended,   // line() holds it, its end included; none after an end of file
        input_ended,  // end of file on an empty line
        signal,       // a signal key: signal() says which
    };

    enum class signal_key { none, interrupt, quit, suspend };

    void configure(const line_settings& settings) { settings_ = settings; }

    // Takes one byte as the terminal's line editing would; its echo is in
    // echo() until the next call.
    event take(unsigned char byte);

    std::string_view echo() const { return {echo_.data(), echo_length_}; }
    signal_key signal() const { return signal_; }

    // The line that ended, until the next byte begins another, and whether it
    // holds its end (not when an end of file ended it).
    std::span<const unsigned char> line() const { return {bytes_.data(), length_}; }
    bool line_has_end() const { return has_end_; }

    // Text the program wrote to the same terminal: it moves the column that
    // a tab is erased back to, and it is the prompt shown again by redraw().
    void note_output(std::string_view text);

    // The prompt's line as it stands, to be shown again on a fresh line (the
    // shell wrote in between while the program was stopped); in echo().
    void redraw();

  private:
    struct output_column {
        unsigned column = 0;
        unsigned canon_column = 0;
    };

    bool is_continuation(unsigned char byte) const;
    bool special(unsigned char byte, event& what);
    void receive(unsigned char byte);
    event end_line(unsigned char byte, bool kept);
    void erase(unsigned char key);
    void erase_tab();
    void finish_erasing();
    void echo_char(unsigned char byte);
    void echo_raw(unsigned char byte);
    void show_bell();
    void put(char byte);
    void move_column(unsigned char byte);

    line_settings settings_;
    std::array<unsigned char, capacity> bytes_{};
    std::size_t length_ = 0;
    bool ended_ = false;
    bool has_end_ = false;
    bool literal_next_ = false;
    bool erasing_ = false;  // within an ECHOPRT erase: "\" shown, "/" to come
    signal_key signal_ = signal_key::none;
    output_column out_;
    // The program's own text since the last line feed, for redraw().
    std::array<char, 256> prompt_{};
    std::size_t prompt_length_ = 0;
    // The longest echo: a whole line shown again after the prompt, at most
    // two columns a byte, or erased, three bytes a column.
    std::array<char, 6 * capacity + 512> echo_{};
    std::size_t echo_length_ = 0;
};
