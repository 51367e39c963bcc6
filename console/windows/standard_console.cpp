// The console operations on a Windows console, through the console API; with
// standard input or output redirected, through files and pipes.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <span>

#include "console.hpp"
#include "key_records.hpp"
#include "text_encoding.hpp"
#include "word_reader.hpp"

namespace {

HANDLE input_handle() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE output_handle() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

// The colours in force when the program started, for every clear after.
const WORD start_up_attributes = [] {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    return GetConsoleScreenBufferInfo(output_handle(), &screen) != 0
               ? screen.wAttributes
               : static_cast<WORD>(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
}();

// Standard output, which is given up on once it fails for good.
class standard_output {
  public:
    void write(const char* bytes, DWORD count) {
        while (count > 0 && !lost_) {
            DWORD written = 0;
            if (WriteFile(output_handle(), bytes, count, &written, nullptr) == 0 || written == 0) {
                // Nobody reads any more (a closed pipe, a console gone).
                lost_ = true;
                return;
            }
            bytes += written;
            count -= written;
        }
    }
    bool lost() const { return lost_; }

  private:
    bool lost_ = false;
};

// ---- Line input ----

constexpr wchar_t console_end_of_file = 26;  // Ctrl-Z

// Standard input as lines of UTF-8 text, CR LF read as one line feed, as the
// C run-time's text mode reads it. A console is read as its own UTF-16
// characters, so that a character counts the same as in a terminal build;
// it is read in the mode it has, normally line mode with the console's own
// editing and echo. Anything else is read as a script, in whichever encoding
// it was saved.
class line_input {
  public:
    int peek_byte() {
        for (;;) {
            if (next_ == size_ && !fill()) {
                return end_of_input;
            }
            const unsigned char c = buffer_[next_];
            // A carriage return that ended its read ended its line at once,
            // as a line may end in it alone; a line feed after it is that
            // line end's.
            const bool rest_of_line_end = c == '\n' && after_carriage_return_;
            after_carriage_return_ = false;
            if (rest_of_line_end ||
                (c == '\r' && next_ + 1 < size_ && buffer_[next_ + 1] == '\n')) {
                ++next_;
                continue;
            }
            return c;
        }
    }

    // Text in no encoding it can read was reached: the input ends there.
    bool refused() const { return refused_; }

    void take_byte() { after_carriage_return_ = buffer_[next_++] == '\r'; }

    // What was read ahead from a disk file and not used is given back at the
    // end, so that whoever reads the file next starts just past the last byte
    // used.
    // Refused input is told instead, after the line the program was on has
    // ended.
    ~line_input() {
        if (refused()) {
            const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
            DWORD written = 0;
            WriteFile(errors, refused_input_message.data(),
                      static_cast<DWORD>(refused_input_message.size()), &written, nullptr);
            WriteFile(errors, "\r\n", 2, &written, nullptr);
            return;
        }
        const HANDLE input = input_handle();
        if (!console_ && GetFileType(input) == FILE_TYPE_DISK) {
            LARGE_INTEGER back{};
            back.QuadPart = -static_cast<LONGLONG>(text_.raw_unused(size_ - next_));
            if (back.QuadPart < 0) {
                SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
            }
        }
    }

  private:
    // False at the end of input.
    bool fill() {
        next_ = 0;
        size_ = 0;
        for (;;) {
            size_ = static_cast<DWORD>(text_.take(buffer_));
            if (size_ > 0) {
                return true;
            }
            if (text_.refused()) {
                refused_ = true;
                return false;
            }
            if (text_.finished()) {
                return false;
            }
            const std::span<unsigned char> raw = text_.raw_room();
            const DWORD count = read_more(raw.data(), static_cast<DWORD>(raw.size()));
            if (count == 0) {
                text_.end();
            }
            text_.received(count);
        }
    }

    // The number of bytes read; 0 at the end of input.
    DWORD read_more(unsigned char* bytes, DWORD room) {
        const HANDLE input = input_handle();
        DWORD mode = 0;
        if (!started_) {
            started_ = true;
            console_ = GetConsoleMode(input, &mode) != 0;
            if (console_) {
                text_ = text_decoder(text_decoder::start::utf16le);
            }
        }
        if (console_) {
            return read_console(input, bytes, room);
        }
        DWORD count = 0;
        if (ReadFile(input, bytes, room, &count, nullptr) == 0) {
            return 0;  // a pipe whose writer has gone, or no input at all
        }
        return count;
    }

    DWORD read_console(HANDLE input, unsigned char* bytes, DWORD room) {
        std::array<wchar_t, 128> units{};
        const DWORD most = std::min<DWORD>(room / sizeof(wchar_t), units.size());
        for (;;) {
            DWORD count = 0;
            SetLastError(ERROR_SUCCESS);
            const bool read = ReadConsoleW(input, units.data(), most, &count, nullptr) != 0;
            if (GetLastError() == ERROR_OPERATION_ABORTED) {
                // Ctrl-C cut the line short; the console's default handling is
                // ending the program, or the user's parent chose to ignore it.
                continue;
            }
            if (!read || count == 0) {
                return 0;
            }
            const bool line_start = at_line_start_;
            at_line_start_ = units[count - 1] == L'\n';
            // Ctrl-Z then Enter at the start of a line ends console input.
            if (line_start && units[0] == console_end_of_file) {
                return 0;
            }
            for (DWORD i = 0; i < count; ++i) {
                bytes[2 * i] = static_cast<unsigned char>(units[i] & 0xff);
                bytes[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
            }
            return count * 2;
        }
    }

    static constexpr DWORD buffer_size = 256;
    std::array<unsigned char, buffer_size> buffer_{};
    DWORD size_ = 0;
    DWORD next_ = 0;
    bool after_carriage_return_ = false;
    bool at_line_start_ = true;
    bool started_ = false;
    bool console_ = false;
    text_decoder text_;
    bool refused_ = false;
};

// ---- Key waits ----

// The console's mode outside a key wait; the control handler needs it too,
// and runs on a thread of its own.
std::atomic<HANDLE> key_wait_input{nullptr};
std::atomic<DWORD> saved_mode{0};

// Ctrl-C during a key wait is key 3 however it comes: a console with
// processed input off gives it as a key record, but Wine on a terminal gives
// it as an event, which wakes the key read with the record it would have been.
// Ctrl-Break or the console window closing: the mode goes back before the
// default handling ends the program.
BOOL WINAPI key_wait_control(DWORD event) {
    if (event == CTRL_C_EVENT) {
        INPUT_RECORD ctrl_c{};
        ctrl_c.EventType = KEY_EVENT;
        ctrl_c.Event.KeyEvent.bKeyDown = TRUE;
        ctrl_c.Event.KeyEvent.wRepeatCount = 1;
        ctrl_c.Event.KeyEvent.wVirtualKeyCode = 'C';
        ctrl_c.Event.KeyEvent.uChar.UnicodeChar = 3;
        ctrl_c.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        DWORD written = 0;
        WriteConsoleInputW(key_wait_input.load(), &ctrl_c, 1, &written);
        return TRUE;
    }
    SetConsoleMode(key_wait_input.load(), saved_mode.load());
    return FALSE;
}

// Holds the console in key mode for as long as it lives, so every way out of
// a key wait restores the saved mode. Nothing typed ahead is thrown away.
class key_mode {
  public:
    key_mode(HANDLE input, DWORD mode) : input_(input), mode_(mode) {
        key_wait_input.store(input);
        saved_mode.store(mode);
        SetConsoleCtrlHandler(key_wait_control, TRUE);
        // Without virtual terminal input an arrow stays one record, whatever
        // mode the console was left in.
        constexpr DWORD line_processing = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                          ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
        SetConsoleMode(input, mode & ~line_processing);
    }

    ~key_mode() {
        SetConsoleMode(input_, mode_);
        SetConsoleCtrlHandler(key_wait_control, FALSE);
    }

    key_mode(const key_mode&) = delete;
    key_mode& operator=(const key_mode&) = delete;

  private:
    HANDLE input_;
    DWORD mode_;
};

int read_console_key(key_record_reader& key_records, HANDLE input, DWORD mode) {
    const key_mode keys(input, mode);
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(input, &record, 1, &count) == 0) {
            return end_of_input;
        }
        if (count == 1) {
            const int key = key_records.take(record);
            if (key != key_record_reader::no_key) {
                return key;
            }
        }
    }
}

}  // namespace

struct standard_console::parts {
    standard_output output;
    line_input line;
    key_record_reader keys;
};

standard_console::standard_console() : parts_(room_) {}
standard_console::~standard_console() = default;

bool standard_console::output_lost() const {
    return parts_->output.lost();
}

// Refused input ends the input at the read that found it, whatever was
// read before it and not yet used.
int standard_console::read_key() {
    if (output_lost()) {
        return end_of_input;
    }
    const HANDLE input = input_handle();
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) == 0) {
        const int key = take_non_space(parts_->line);
        return parts_->line.refused() ? end_of_input : key;
    }
    return read_console_key(parts_->keys, input, mode);
}

bool standard_console::skip_input_char() {
    return !output_lost() && skip_one(parts_->line) && !parts_->line.refused();
}

word_reading standard_console::read_word(word_buffer& word) {
    word.length = 0;
    if (output_lost()) {
        return word_reading::input_ended;
    }
    const word_reading reading = read_word_from(parts_->line, word);
    return parts_->line.refused() ? word_reading::input_ended : reading;
}

void standard_console::write_text(std::string_view text) {
    // Windows text: each line feed goes out as CR LF.
    std::array<char, 256> chunk{};
    DWORD used = 0;
    for (const char c : text) {
        if (used + 2 > chunk.size()) {
            parts_->output.write(chunk.data(), used);
            used = 0;
        }
        if (c == '\n') {
            chunk[used++] = '\r';
        }
        chunk[used++] = c;
    }
    parts_->output.write(chunk.data(), used);
}

int standard_console::end_status() {
    return parts_->line.refused() ? refused_input_status : 0;
}

void standard_console::clear_screen() {
    const HANDLE output = output_handle();
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(output, &screen) == 0) {
        return;  // not a console: nothing to clear
    }
    // The whole buffer, so no old text is left to scroll back to.
    const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    const COORD home{0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(output, ' ', cells, home, &done);
    FillConsoleOutputAttribute(output, start_up_attributes, cells, home, &done);
    SetConsoleCursorPosition(output, home);
}
