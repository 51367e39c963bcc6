// The console operations at a live Windows console: its input mode while a
// key is awaited and after, and records put into its input as a keyboard
// would put them. Needs a console of its own, so it is not run by ctest in
// the Windows build; wine_console_test runs it in a Wine console.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console.hpp"
#include "support/input_records.hpp"

namespace {

// The program's own console over this process's console: one per process.
standard_console& io() {
    static standard_console console;
    return console;
}

// Each key pressed and let go.
std::vector<INPUT_RECORD> keys(const std::vector<INPUT_RECORD>& presses) {
    std::vector<INPUT_RECORD> records;
    for (INPUT_RECORD press : presses) {
        records.push_back(press);
        press.Event.KeyEvent.bKeyDown = FALSE;
        records.push_back(press);
    }
    return records;
}

std::vector<INPUT_RECORD> typed(std::string_view text) {
    std::vector<INPUT_RECORD> presses;
    for (const char c : text) {
        presses.push_back(c == '\r' ? key_record(true, VK_RETURN, L'\r')
                                    : key_record(true, 0, static_cast<wchar_t>(c)));
    }
    return keys(presses);
}

class LiveConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(GetConsoleMode(input_, &start_mode_), 0) << "standard input is not a console";
        FlushConsoleInputBuffer(input_);
    }

    DWORD mode() const {
        DWORD now = 0;
        GetConsoleMode(input_, &now);
        return now;
    }

    DWORD key_mode() const {
        return start_mode_ &
               ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                   ENABLE_VIRTUAL_TERMINAL_INPUT);
    }

    void put(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        ASSERT_NE(WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()),
                                     &written),
                  0);
        ASSERT_EQ(written, records.size());
    }

    // A typist who waits until the console is in key mode, as it is only
    // while a key is awaited, and then types.
    std::thread type_at_key_wait(std::vector<INPUT_RECORD> records) {
        return std::thread([this, records] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (mode() != key_mode() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            saw_key_mode_ = mode() == key_mode();
            put(records);  // typed even so, or the key wait would never end
        });
    }

    HANDLE input_ = GetStdHandle(STD_INPUT_HANDLE);
    DWORD start_mode_ = 0;
    bool saw_key_mode_ = false;
};

TEST_F(LiveConsole, KeyModeOnlyWhileAKeyIsAwaitedAndCtrlCIsAKey) {
    ASSERT_NE(start_mode_ & ENABLE_PROCESSED_INPUT, 0u) << "a console starts with it";
    std::thread typist = type_at_key_wait(keys({key_record(true, 'C', 3, LEFT_CTRL_PRESSED)}));
    EXPECT_EQ(io().read_key(), 3);
    typist.join();
    EXPECT_TRUE(saw_key_mode_);
    EXPECT_EQ(mode(), start_mode_);
}

TEST_F(LiveConsole, KeysTypedAheadAreKeptForTheNextKeyWaits) {
    put(typed("ab"));
    EXPECT_EQ(io().read_key(), 'a');
    EXPECT_EQ(io().read_key(), 'b');
    EXPECT_EQ(mode(), start_mode_);
}

// The line is typed along with the arrow: the key wait takes the arrow only.
TEST_F(LiveConsole, ArrowIsOneKeyAndLeavesNothingForTheLineRead) {
    std::vector<INPUT_RECORD> records = keys(
        {key_record(true, VK_UP, 0, ENHANCED_KEY), key_record(true, VK_SHIFT, 0, SHIFT_PRESSED)});
    const std::vector<INPUT_RECORD> line = typed("1/2 3/4\r");
    records.insert(records.end(), line.begin(), line.end());
    std::thread typist = type_at_key_wait(records);
    EXPECT_EQ(io().read_key(), 27);
    typist.join();
    word_buffer word{};
    EXPECT_EQ(io().read_word(word), word_reading::whole);
    EXPECT_EQ(word.text(), "1/2");
    EXPECT_EQ(io().read_word(word), word_reading::whole);
    EXPECT_EQ(word.text(), "3/4");
    EXPECT_TRUE(io().skip_input_char());  // the line end, as one character
    EXPECT_EQ(mode(), start_mode_);
}

// The console's characters come to the line reader as UTF-8, whatever its
// code page, so an operand's bytes count as a terminal's do on Linux.
TEST_F(LiveConsole, LineCharactersBeyondAsciiComeAsUtf8) {
    std::vector<INPUT_RECORD> presses;
    for (const wchar_t unit : std::wstring(L"1/2\u00e9\u20ac\xd83d\xde00 x\r")) {
        presses.push_back(unit == L'\r' ? key_record(true, VK_RETURN, L'\r')
                                        : key_record(true, 0, unit));
    }
    put(keys(presses));
    word_buffer word{};
    EXPECT_EQ(io().read_word(word), word_reading::whole);
    EXPECT_EQ(word.text(), "1/2\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(io().read_word(word), word_reading::whole);
    EXPECT_EQ(word.text(), "x");
    EXPECT_TRUE(io().skip_input_char());
}

TEST_F(LiveConsole, ClearKeepsTheStartUpColoursWhateverIsInForceNow) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_NE(GetConsoleScreenBufferInfo(output, &before), 0);
    io().write_text("text to be cleared\n");
    const WORD other = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_INTENSITY;
    ASSERT_NE(before.wAttributes, other);
    SetConsoleTextAttribute(output, other);
    io().clear_screen();
    SetConsoleTextAttribute(output, before.wAttributes);

    CONSOLE_SCREEN_BUFFER_INFO after{};
    ASSERT_NE(GetConsoleScreenBufferInfo(output, &after), 0);
    EXPECT_EQ(after.dwCursorPosition.X, 0);
    EXPECT_EQ(after.dwCursorPosition.Y, 0);
    const DWORD cells = static_cast<DWORD>(after.dwSize.X) * static_cast<DWORD>(after.dwSize.Y);
    std::vector<WORD> attributes(cells);
    std::string characters(cells, '?');
    DWORD read = 0;
    ASSERT_NE(ReadConsoleOutputAttribute(output, attributes.data(), cells, COORD{0, 0}, &read), 0);
    EXPECT_EQ(read, cells);
    ASSERT_NE(ReadConsoleOutputCharacterA(output, characters.data(), cells, COORD{0, 0}, &read), 0);
    EXPECT_EQ(read, cells);
    EXPECT_EQ(characters, std::string(cells, ' '));
    EXPECT_EQ(attributes, std::vector<WORD>(cells, before.wAttributes));
}

// Last, since input stays ended for the rest of the run.
TEST_F(LiveConsole, CtrlZThenEnterAtTheStartOfALineEndsInput) {
    put(typed("\x1a\r"));
    word_buffer word{};
    EXPECT_EQ(io().read_word(word), word_reading::input_ended);
    EXPECT_FALSE(io().skip_input_char());
    EXPECT_EQ(mode(), start_mode_);
}

}  // namespace
