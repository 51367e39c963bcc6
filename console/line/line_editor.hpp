#pragma once

// The line being typed, edited as readline edits one: a buffer, a cursor in
// it, the keys that move and edit, the lines entered before. No I/O: each
// key's echo is handed back to be shown.
//
// The terminal hands over every byte as it comes and echoes nothing; the
// terminal's own keys (erase, kill, word erase, literal next, reprint, end
// of file, the signal keys) keep the meaning its settings give them, and
// where one of them and one of readline's keys are the same byte, the
// setting wins.
//
// Given a screen that can move the cursor (set_screen), one refresh draws
// what changed from the first changed character on, over the rows the line
// wraps onto, and puts the cursor back. Without one (a hardcopy or dumb
// terminal, no width), the echo is the kernel's: characters added and
// erased at the end only, and keys that would move the cursor ring the bell.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "line_history.hpp"
#include "line_keys.hpp"
#include "line_screen.hpp"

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
    // Carriage return and line feed as they come in: all but a literal one.
    bool icrnl = true;
    bool igncr = false;
    bool inlcr = false;
    bool echo = true;
    bool echoctl = true;
    bool echonl = false;
    // Output processing: where a line feed leaves the column, and whether a
    // carriage return reaches the terminal as one.
    bool opost = true;
    bool onlcr = true;
    bool ocrnl = false;
    bool onlret = false;
};

class line_editor {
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

    // The terminal's width and capabilities; a new width rewraps what is
    // shown, as a terminal that reflows its rows does.
    void set_screen(const screen_settings& screen);

    // The cursor keys as the terminal's entry names them, besides the
    // sequences terminals commonly send.
    void set_keys(const key_names& names) { names_ = names; }

    // Takes one byte; a key of several bytes acts once its last one comes.
    // Its echo is in echo() until the next call.
    event take(unsigned char byte);

    std::string_view echo() const { return {echo_.data(), echo_length_}; }
    signal_key signal() const { return signal_; }

    // The line that ended, until the next byte begins another, and whether it
    // holds its end (not when an end of file ended it).
    std::span<const unsigned char> line() const { return {bytes_.data(), length_}; }
    bool line_has_end() const { return has_end_; }

    // Where the cursor is in the line being edited, in bytes.
    std::size_t cursor() const { return point_; }

    // Text the program wrote to the same terminal: the prompt, which
    // redraw() shows again, and where the line begins on the screen.
    void note_output(std::string_view text);

    // The prompt's line as it stands, shown again on a row of its own (the
    // shell wrote in between while the program was stopped); in echo().
    void redraw();

  private:
    void begin_line();
    event act_on_byte(unsigned char byte);
    void act_on_key(std::span<const unsigned char> key);
    void act(key what);
    event end_line(unsigned char byte, bool kept);

    // Editing, each drawn as it is made.
    void insert(std::span<const unsigned char> text);
    void remove(std::size_t from, std::size_t to);
    void move_cursor(std::size_t to);
    void replace_line(std::span<const unsigned char> text);
    bool can_move() const;
    void bell() { put('\a'); }

    // The line's characters: a UTF-8 character whole, any other byte alone;
    // a step of the cursor also takes the marks that join a character.
    std::size_t next_char(std::size_t at) const;
    std::size_t previous_char(std::size_t at) const;
    bool joins_previous(std::size_t at) const;
    std::size_t next_step(std::size_t at) const;
    std::size_t previous_step(std::size_t at) const;
    bool in_word(std::size_t at) const;
    std::size_t word_start(std::size_t at) const;
    std::size_t word_end(std::size_t at) const;
    std::size_t blank_word_start(std::size_t at) const;

    // Drawing on a screen that can move the cursor.
    bool drawing() const;
    std::size_t shown_bytes(std::size_t at, std::array<unsigned char, 4>& out) const;
    void feed_char(std::size_t at, screen_cursor& shown) const;
    void line_feed();
    screen_position position_after(std::size_t count) const;
    screen_position cell_of(std::size_t at) const;
    void refresh(std::size_t from, bool prompt_end = false);
    bool erase_at_end(std::size_t from);
    void move_to(screen_position target);
    void to_line_end();

    // The kernel's echo, where nothing can move the cursor.
    void echo_char(unsigned char byte);
    void echo_raw(unsigned char byte);
    void unecho(std::size_t from, std::size_t to);
    unsigned tab_columns(std::size_t before) const;
    void move_column(unsigned char byte);

    void put(char byte);
    void code(std::string_view text);

    line_settings settings_;
    key_names names_;
    std::array<unsigned char, capacity> bytes_{};
    std::size_t length_ = 0;
    std::size_t point_ = 0;
    bool begun_ = false;  // a key of this line has come
    bool ended_ = false;
    bool has_end_ = false;
    bool literal_next_ = false;
    bool caret_at_row_end_ = false;  // Ctrl-V's caret shown in the last column
    signal_key signal_ = signal_key::none;
    // A key of several bytes, until its last one comes.
    std::array<unsigned char, 32> pending_{};
    std::size_t pending_length_ = 0;

    line_history history_;
    // How far back Up has gone (0: the line being typed, kept in typed_).
    std::size_t recalled_ = 0;
    std::array<unsigned char, capacity> typed_{};
    std::size_t typed_length_ = 0;
    // Recalled lines edited before moving on to another.
    history_edits<8, capacity> edits_;

    // The program's own text since the last line feed, for redraw().
    std::array<char, 256> prompt_{};
    std::size_t prompt_length_ = 0;
    // Where the terminal's cursor is, where the line's first character is
    // shown (after the prompt, or at a row's start after a reprint), and
    // where what is shown of it ends.
    screen_settings screen_;
    screen_cursor cursor_;
    screen_position anchor_;
    screen_position shown_end_;
    bool anchor_after_prompt_ = true;
    bool prompt_marked_ = false;  // the line shown begins with a mark
    // The column as the kernel counts it, for erasing a tab its way.
    unsigned column_ = 0;
    unsigned line_column_ = 0;  // where the line began
    // The longest echo: a whole line drawn again after moving up over its
    // rows, at most two columns a byte, and back to the cursor.
    std::array<char, std::size_t{40} * 1024> echo_{};
    std::size_t echo_length_ = 0;
};
