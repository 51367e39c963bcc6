#pragma once

// Input that is not a terminal, as the dialogue reads it: UTF-8 (or any bytes
// but those below) as it is, a UTF-8 byte order mark at the very start
// skipped, and UTF-16 turned into UTF-8, so that a script reads the same
// whichever tool saved it. UTF-16 is known by its byte order mark, or without
// one (`cmd /u` writes none) when its first bytes plainly are UTF-16: a NUL in
// every second byte and in no other. What cannot be read as text (a NUL in
// the first two bytes without that pattern, UTF-16 broken off or with half a
// surrogate pair, UTF-32) is refused, never guessed at. No system calls: a
// console reads into raw_room and hands the text on.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// The one line on standard error before a refused input's non-zero exit.
inline constexpr std::string_view refused_input_message =
    "fractions: standard input is not text (UTF-8 or UTF-16)";
inline constexpr int refused_input_status = 2;

class text_decoder {
  public:
    enum class start {
        marked,   // redirected input: its byte order mark, if any, says what it is
        utf16le,  // a Windows console's own characters, read as they are
    };

    // How much of unmarked input is looked at for UTF-16's pattern, when a
    // NUL in its first two bytes says it is no UTF-8.
    static constexpr std::size_t unmarked_window = 16;

    // More than an input queue holds, so that all it gives back can be counted.
    static constexpr std::size_t history = 8192;

    explicit text_decoder(start how = start::marked);

    // Where the next read puts its bytes; never empty while more are wanted.
    std::span<unsigned char> raw_room();
    // `count` bytes were read into raw_room.
    void received(std::size_t count);
    // No more input: what is held unfinished is refused.
    void end();

    // Text into `out`, as much as is ready and fits; the count. A character
    // longer than the room left goes out in parts.
    std::size_t take(std::span<unsigned char> out);
    bool refused() const { return form_ == form::refused; }
    // True once the input has ended and every byte of text has been taken.
    bool finished() const;

    // How many bytes of the raw input lie beyond the text taken but for its
    // last `unused` bytes, counting what is held here still: what to move
    // back so that the next reader starts just past the last byte used. A
    // character whose first byte was used counts as used.
    std::size_t raw_unused(std::size_t unused) const;

  private:
    enum class form { undecided, bytes, utf16le, utf16be, refused };

    void decide();
    // No mark: plain bytes, or UTF-16 by its pattern of NULs, or refused.
    void decide_unmarked(std::string_view held);
    void make_room();
    // One whole character from the raw bytes into `pending_`; false when
    // none is complete yet.
    bool decode_utf16();
    // One byte went out, and the raw bytes it stands for.
    void given(std::size_t raw_width);

    form form_;
    bool ended_ = false;
    alignas(4) std::array<unsigned char, 4096> raw_{};
    std::size_t raw_start_ = 0;
    std::size_t raw_end_ = 0;
    // One character made and not all given out yet, with the raw bytes of
    // its first byte.
    std::array<unsigned char, 4> pending_{};
    std::size_t pending_start_ = 0;
    std::size_t pending_end_ = 0;
    std::size_t pending_width_ = 0;
    // The raw bytes behind each byte given out, by where it went.
    std::array<unsigned char, history> widths_{};
    std::size_t given_ = 0;
};
