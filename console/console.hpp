#pragma once

// The console the dialogue talks through: what it writes and how it reads
// keys and lines. The platform's console over standard input and output is
// standard_console; tests hand the dialogue consoles of their own.

#include <array>
#include <cstddef>
#include <new>
#include <string_view>

// Returned by read_key when the input has ended or the terminal hung up.
inline constexpr int end_of_input = -1;

// Six significant digits in the style of printf's %g; n/0 shows as inf or -inf.
using decimal_text = std::array<char, 16>;
decimal_text format_decimal(float value);

// One white-space-delimited word of line input, kept with its length since
// any byte but white space, NUL included, belongs to a word. The dialogue
// reads operands of at most 15 characters; a longer word is consumed whole,
// kept in part and reported as cut, so it never passes for a shorter one.
struct word_buffer {
    std::array<char, 15> bytes{};
    std::size_t length = 0;

    std::string_view text() const { return {bytes.data(), length}; }
};
enum class word_reading { whole, cut, input_ended };

class console {
  public:
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    // Written text reaches the screen, or whoever reads the output, before
    // the console next waits for input and before the program ends.
    virtual void write_text(std::string_view text) = 0;
    void end_line() { write_text("\n"); }
    void write_decimal(float value) { write_text(format_decimal(value).data()); }

    // One key press, without echo and without Enter; end_of_input when none
    // comes. Keys and lines come from one input in the order they were typed
    // or pasted; while a line has been begun but its end not yet taken, the
    // key is the one after that line end. A key that sends several bytes (an
    // escape sequence, a UTF-8 character) is read whole and gives its first
    // byte; Enter is 13. When the input is not a keyboard, this is the next
    // character that is not white space.
    virtual int read_key() = 0;

    // Removes one character of line input; false at end of input.
    virtual bool skip_input_char() = 0;

    // One word of line input; the white space after it stays.
    virtual word_reading read_word(word_buffer& word) = 0;

    // Clears a terminal and homes the cursor; writes nothing to anything else.
    virtual void clear_screen() = 0;

    // Once a read has found the input ended, the program's exit status: not
    // 0 when the console refused the input, which it tells the user itself.
    virtual int end_status() { return 0; }

  protected:
    console() = default;
    // Never destroyed through this class, so no virtual destructor, whose
    // deleting variant would call the C++ run-time's operator delete.
    ~console() = default;
};

// An object of a type this header cannot name, held in room given to it, so
// that no console needs the heap. Made and destroyed where the type is known.
template <typename T, std::size_t room>
class held_in_place {
  public:
    explicit held_in_place(std::array<std::byte, room>& storage)
        : object_(*new (storage.data()) T()) {
        static_assert(sizeof(T) <= room && alignof(T) <= alignof(std::max_align_t));
    }
    ~held_in_place() { object_.~T(); }
    held_in_place(const held_in_place&) = delete;
    held_in_place& operator=(const held_in_place&) = delete;

    T* operator->() { return &object_; }
    const T* operator->() const { return &object_; }

  private:
    T& object_;
};

// The platform's console over standard input and output: one per program.
// Each platform family defines its parts, and the constructor and destructor
// where they are known: the constructor holds them in room_.
class standard_console final : public console {
  public:
    standard_console();
    ~standard_console();

    void write_text(std::string_view text) override;
    int read_key() override;
    bool skip_input_char() override;
    word_reading read_word(word_buffer& word) override;
    void clear_screen() override;
    int end_status() override;

  private:
    // Once standard output has failed for good, nobody is there to answer:
    // every read from then on ends the input. Each platform family tells it.
    bool output_lost() const;

    struct parts;
    static constexpr std::size_t room = std::size_t{128} * 1024;
    // Static, so that neither the heap nor a stack frame holds the parts; a
    // declaration, zero-filled where defined, not initialized at run time.
    // NOLINTNEXTLINE(bugprone-dynamic-static-initializers)
    alignas(std::max_align_t) static std::array<std::byte, room> room_;
    held_in_place<parts, room> parts_;
};
