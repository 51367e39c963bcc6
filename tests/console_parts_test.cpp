// The console's pure parts as tables: key shapes, the order in which keys and
// lines are taken, echo, and terminfo delays. No terminal, no clock.

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input_queue.hpp"
#include "key_decoder.hpp"
#include "line_screen.hpp"
#include "support/scripted_source.hpp"
#include "support/table_rows.hpp"
#include "terminfo_text.hpp"
#include "word_reader.hpp"

namespace {

using namespace std::string_literals;

std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(KeyDecoder, OneKeyPressIsOneKeyWhateverItsShape) {
    struct row {
        std::string bytes;
        std::size_t whole;    // nothing more may come
        std::size_t waiting;  // more may come: 0 means wait for it
    };
    const row rows[] = {
        {"a", 1, 1},
        {"ab", 1, 1},
        {"\r", 1, 1},
        {"\x03", 1, 1},
        {"\x1b", 1, 0},     // Escape alone, or the start of a sequence
        {"\x1b[A", 3, 3},   // an arrow
        {"\x1b[Ac", 3, 3},  // then a key of its own
        {"\x1b[", 2, 0},
        {"\x1b[1;5A", 6, 6},  // Ctrl+Up: parameters
        {"\x1b[15~", 5, 5},   // F5
        {"\x1b[200~", 6, 6},  // bracketed paste's start is a key too
        {"\x1b[1 q", 5, 5},   // an intermediate byte
        {"\x1b[[A", 4, 4},    // F1 on the Linux console
        {"\x1b[[", 3, 0},
        {"\x1b[[1", 3, 3},    // after ESC [ [ only a final byte belongs to the key
        {"\x1b[?25l", 6, 6},  // private parameters
        {"\x1b[M !!", 6, 6},  // a legacy mouse report: three bytes of any value
        {"\x1b[M\x1b\x7f", 5, 0},
        {"\x1b[Ma", 4, 0},
        {"\x1b]11;rgb:0000/0000/0000\a", 24, 24},  // a colour report, ended by BEL
        {"\x1b]11;rgb:0/0/0\x1b\\x", 16, 16},      // ended by ST
        {"\x1bP1$r0m\x1b\\", 9, 9},                // a status report (DCS)
        {"\x1b_Gi=1;OK\x1b\\", 11, 11},            // APC
        {"\x1b^x\a", 4, 4},                        // PM
        {"\x1bXx\a", 4, 4},                        // SOS
        {"\x1b]11;rgb:0", 10, 0},                  // a report still coming
        {"\x1b]11;\x1b", 6, 0},
        {"\x1bOP", 3, 3},   // xterm's F1
        {"\x1bOPc", 3, 3},  // then c, a key of its own
        {"\x1bO2P", 4, 4},  // Shift+F1 as SS3 with a parameter
        {"\x1bO", 2, 0},
        {"\x1b\x1b[A", 4, 4},    // Alt+Up
        {"\x1b\x1bOP", 4, 4},    // Alt+F1
        {"\x1b\x1b", 1, 0},      // Escape twice, or Alt with a sequence
        {"\x1b\x1bx", 1, 1},     // Escape, then Alt+x
        {"\x1b\x61", 2, 2},      // Alt+a
        {"\x1b\r", 2, 2},        // Alt+Enter
        {"\x1b\xc3\xa9", 3, 3},  // Alt+é
        {"\x1b\xc3", 2, 0},
        {"\xc3\xa9", 2, 2},  // é
        {"\xc3", 1, 0},
        {"\xe2\x82\xac", 3, 3},  // €
        {"\xe2\x82", 2, 0},
        {"\xf0\x9f\x98\x80", 4, 4},  // an emoji
        {"\xe9\xe9", 1, 1},          // two Latin-1 é: two keys
        {"\xc3x", 1, 1},             // a broken character ends at the byte that breaks it
        {"\x80", 1, 1},              // a stray continuation byte
        {"\xff", 1, 1},
        {"\xc1\x81", 1, 1},            // an overlong lead UTF-8 never uses
        {"\xf5\x80\x80\x80", 1, 1},    // past U+10FFFF
        {"\xf4\x8f\xbf\xbf", 4, 4},    // U+10FFFF, the last character
        {std::string(1, '\0'), 1, 1},  // Ctrl-Space
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.bytes));
        EXPECT_EQ(key_length(bytes_of(r.bytes), false), r.whole);
        EXPECT_EQ(key_length(bytes_of(r.bytes), true), r.waiting);
    }
    EXPECT_EQ(key_length({}, true), 0u);
    EXPECT_EQ(key_length({}, false), 0u);
}

TEST(TerminfoText, DelaysAreLeftOut) {
    struct row {
        std::string_view capability;
        std::string_view written;
    };
    const row rows[] = {
        {"\x1b[H\x1b[2J", "\x1b[H\x1b[2J"},
        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},  // vt100
        {"$<5.5*/>\x1b[H$<2>\x1b[J", "\x1b[H\x1b[J"},
        {"a$<x>b", "a$<x>b"},  // not a delay
        {"a$<>b", "a$<>b"},
        {"a$<5", "a$<5"},
        {"$", "$"},
        {"", ""},
    };
    for (const row& r : rows) {
        std::string written;
        std::string_view rest = r.capability;
        while (!rest.empty()) {
            written += next_undelayed_piece(rest);
        }
        EXPECT_EQ(written, r.written) << testing::PrintToString(std::string(r.capability));
    }
}

// What the dialogue does next, and what it got.
struct action {
    enum class kind { key, word, skip } what;
    std::string got;  // the key's first byte, the word, or the skipped byte
};

action key(std::string got) {
    return {action::kind::key, std::move(got)};
}
action word(std::string got) {
    return {action::kind::word, std::move(got)};
}
action skip(std::string got) {
    return {action::kind::skip, std::move(got)};
}

std::string describe(int c) {
    return c == end_of_input ? "<end>" : std::string(1, static_cast<char>(c));
}

struct queue_row {
    const char* name;
    input_kind kind;
    std::vector<input_event> script;
    std::vector<action> actions;
    std::string echoed;
    std::string unread = "";  // read from the source, not used
};

void PrintTo(const queue_row& row, std::ostream* out) {
    *out << row.name;
}

class InputQueue : public testing::TestWithParam<queue_row> {};

TEST_P(InputQueue, TakesEachByteWhereTheUserMeantIt) {
    const queue_row& row = GetParam();
    scripted_source source(row.script, row.kind != input_kind::terminal);
    input_queue<scripted_source> queue(source, row.kind);
    for (const action& next : row.actions) {
        std::string got;
        switch (next.what) {
            case action::kind::key:
                got = describe(row.kind == input_kind::terminal ? queue.take_key()
                                                                : take_non_space(queue));
                break;
            case action::kind::word: {
                word_buffer buffer{};
                got = read_word_from(queue, buffer) == word_reading::input_ended
                          ? "<end>"
                          : std::string(buffer.text());
                break;
            }
            case action::kind::skip: {
                const int c = queue.peek_byte();
                got = describe(c == end_of_input || skip_one(queue) ? c : end_of_input);
                break;
            }
        }
        EXPECT_EQ(got, next.got);
    }
    EXPECT_EQ(source.echoed, row.echoed);
    EXPECT_EQ(queue.unused(), row.unread.size());
    if (row.kind == input_kind::terminal) {
        EXPECT_EQ(source.largest_ask, 1u) << "a terminal is read a byte at a time";
    }
}

const queue_row queue_rows[] = {
    {"KeyAfterTheOpenLinesEnd",
     input_kind::terminal,
     {typed("1/2 1/3\n"), typed("y")},
     {word("1/2"), word("1/3"), key("y"), skip("\n")},
     "1/2 1/3\n"},
    // Typed ahead in one burst: the line is edited and echoed when it is
    // used, as if typed then.
    {"TypedAheadTextIsEditedWhereItIsUsed",
     input_kind::terminal,
     {typed("a\n1/2\x7f"
            "3 1/3\ny")},
     {key("a"), skip("\n"), word("1/3"), word("1/3"), key("y"), skip("\n")},
     "\n1/2\b \b3 1/3\n"},
    {"ControlTextIsShownInCaretForm",
     input_kind::terminal,
     {typed("a\n1/2\x02 1/3\nn")},
     {key("a"), skip("\n"), word("1/2\x02"), word("1/3"), key("n"), skip("\n")},
     "\n1/2^B 1/3\n"},
    // An escape sequence is a key, which the line editing may give no meaning.
    {"AnEscapeSequenceIsAKeyNotText",
     input_kind::terminal,
     {typed("a\n1/2\x1b[31m 1/3\nn")},
     {key("a"), skip("\n"), word("1/2"), word("1/3"), key("n"), skip("\n")},
     "\n1/2 1/3\n"},
    // The Enter that ends a line begun in a paste is that line's end, not a key.
    {"EnterAfterALineWithATrailingBlank",
     input_kind::terminal,
     {typed("a\n1/2 1/3 "), typed("\n"), typed("y")},
     {key("a"), skip("\n"), word("1/2"), word("1/3"), key("y"), skip(" ")},
     "\n1/2 1/3 \n"},
    {"EndOfFileInsideALineClosesIt",
     input_kind::terminal,
     {typed("1/2 1/3\x04\x04y")},
     {word("1/2"), word("1/3"), key("y"), skip("\n")},
     "1/2 1/3"},
    // The end closes the line where it came, after the blank still held.
    {"EndOfFileAfterABlankClosesTheLineThere",
     input_kind::terminal,
     {typed("1/2 1/3 \x04\x04yz")},
     {word("1/2"), word("1/3"), key("y"), skip(" "), key("z"), skip("\n")},
     "1/2 1/3 "},
    // The go-on key after a line cut by an end of file is the one after the
    // rest of that line, which stays for the line reads.
    {"KeyAfterTheRestOfALineCutByAnEndOfFile",
     input_kind::terminal,
     {typed("1/2 1/3 4\x04"
            "5\nyz")},
     {word("1/2"), word("1/3"), key("y"), skip(" "), word("45"), key("z"), skip("\n")},
     "1/2 1/3 45\n"},
    // The menu key's Enter was the last byte of a line cut by an end of
    // file: the next key still waits for that line's end.
    {"KeyAfterALineCutByAnEndOfFileWhoseTextIsUsedUp",
     input_kind::terminal,
     {typed("x"), typed("z\x04"), typed("k\n"), typed("y")},
     {key("x"), skip("z"), key("y"), skip("k")},
     "zk\n"},
    {"EndOfFileAtALinesStartIsTheEnd", input_kind::terminal, {typed("\x04")}, {word("<end>")}, ""},
    {"AHangUpIsTheEnd", input_kind::terminal, {end_of_file()}, {word("<end>")}, ""},
    {"AnArrowIsOneKeyAndAPauseEndsALoneEscape",
     input_kind::terminal,
     {typed("\x1b[A\x1b"), key_pause(), typed("\x1b\x1b[Bq")},
     {key("\x1b"), key("\x1b"), key("\x1b"), key("q")},
     ""},
    {"KeysInOrderAfterALineLeftOpen",
     input_kind::terminal,
     {typed("x1/2"), typed("\n"), typed("ab")},
     {skip("x"), word("1/2"), key("a"), key("b"), skip("\n")},
     "x1/2\n"},
    // Enter is 13 however the terminal sends it; a NUL is a key.
    {"EnterAndNulAreKeys",
     input_kind::terminal,
     {typed("\n\r"), typed(std::string(1, '\0'))},
     {key("\r"), key("\r"), key(std::string(1, '\0'))},
     ""},
    // Shown again on a fresh line after a stop: the prompt and the line so far.
    {"AStopAtALineReadShowsTheLineAgain",
     input_kind::terminal,
     {typed("1/2 1"), stop_and_continue(), typed("/3\n")},
     {word("1/2"), word("1/3")},
     "1/2 1\n1/2 1/3\n"},
    {"PipeKeysSkipWhiteSpace",
     input_kind::pipe,
     {typed("k\n k\na\n1/2 1/3\nn"), end_of_file()},
     {key("k"), key("k"), key("a"), skip("\n"), word("1/2"), word("1/3"), key("n"), skip("<end>")},
     ""},
    {"PipeReadInBlocks",
     input_kind::pipe,
     {typed("1/2 1/3\n\n"), end_of_file()},
     {word("1/2")},
     "",
     " 1/3\n\n"},
    // A pipe's bytes are not edited.
    {"PipeLinesAreTakenAsTheyAre",
     input_kind::pipe,
     {typed("1/2\x7f"
            "3"),
      end_of_file()},
     {word("1/2\x7f"
           "3")},
     ""},
    {"WhiteSpaceIncludesVerticalTabAndFormFeed",
     input_kind::pipe,
     {typed("1/2\v3/4\f5/6"), end_of_file()},
     {word("1/2"), word("3/4"), word("5/6"), word("<end>")},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, InputQueue, testing::ValuesIn(queue_rows), table_rows::row_name{});

// A signal key typed ahead is acted on when the line read reaches it, with
// the line so far kept.
TEST(InputQueueSignals, ASignalKeyTypedAheadIsRaisedWhereItIsReached) {
    scripted_source source(
        {typed("a\n1/\x1a"
               "2 1/3\n")});
    input_queue<scripted_source> queue(source, input_kind::terminal);
    EXPECT_EQ(queue.take_key(), 'a');
    word_buffer buffer{};
    EXPECT_EQ(read_word_from(queue, buffer), word_reading::whole);
    EXPECT_EQ(buffer.text(), "1/2");
    ASSERT_EQ(source.raised.size(), 1u);
    EXPECT_EQ(source.raised[0], line_editor::signal_key::suspend);
    EXPECT_EQ(source.echoed, "\n1/^Z2 1/3\n");
}

// A key awaited after a line was begun, even one only looked at, is the key
// after that line's end.
TEST(InputQueueOrder, AKeyAfterALineLookedAtComesAfterItsEnd) {
    scripted_source source(
        {typed("12\x04"
               "3\nk")});
    input_queue<scripted_source> queue(source, input_kind::terminal);
    EXPECT_EQ(queue.peek_byte(), '1');
    EXPECT_EQ(queue.take_key(), 'k');
    word_buffer buffer{};
    read_word_from(queue, buffer);
    EXPECT_EQ(buffer.text(), "123");
}

// A pasted line longer than a terminal line: it keeps what a terminal keeps,
// rings for the rest, and the keys after it are still the keys after it.
TEST(InputQueueFull, ALineLongerThanATerminalKeepsTheOrder) {
    const std::size_t capacity = input_queue<scripted_source>::capacity;
    const std::string head = "2/3 3/4";
    scripted_source source({typed(head + std::string(5000, ' ') + "\nys\n1/2 1/4\nnk")});
    input_queue<scripted_source> queue(source, input_kind::terminal);
    const auto next_word = [&queue] {
        word_buffer buffer{};
        read_word_from(queue, buffer);
        return std::string(buffer.text());
    };
    EXPECT_EQ(next_word(), "2/3");
    EXPECT_EQ(next_word(), "3/4");
    EXPECT_EQ(queue.take_key(), 'y');
    EXPECT_TRUE(skip_one(queue));
    EXPECT_EQ(queue.take_key(), 's');
    EXPECT_TRUE(skip_one(queue));
    EXPECT_EQ(next_word(), "1/2");
    EXPECT_EQ(next_word(), "1/4");
    EXPECT_EQ(queue.take_key(), 'n');
    EXPECT_EQ(queue.peek_byte(), '\n');
    EXPECT_EQ(queue.take_key(), 'k');
    const std::size_t kept = capacity - 1 - head.size();
    EXPECT_EQ(source.echoed,
              head + std::string(kept, ' ') + std::string(5000 - kept, '\a') + "\n\n1/2 1/4\n");
    EXPECT_EQ(source.largest_ask, 1u);
}

TEST(InputQueueFull, APipeReadAsksForExactlyTheFreeRoom) {
    const std::size_t capacity = input_queue<scripted_source>::capacity;
    scripted_source source({typed(std::string(capacity + 10, 'a')), end_of_file()}, true);
    input_queue<scripted_source> queue(source, input_kind::pipe);
    word_buffer buffer{};
    EXPECT_EQ(read_word_from(queue, buffer), word_reading::cut);
    EXPECT_EQ(source.largest_ask, capacity);
    EXPECT_EQ(queue.unused(), 0u);
}

// Bytes that begin no UTF-8 character take a column each, as terminals draw
// them (a replacement character each); a valid character its own width.
TEST(ScreenCursor, EachByteOutsideUtf8IsOneColumn) {
    struct row {
        std::string bytes;
        unsigned columns;
    };
    const row rows[] = {
        {"\xc0\x80", 2},  // an overlong NUL
        {"\xc1\xbf", 2},  // an overlong DEL
        {"\xc0"
         "1",
         2},
        {"\xc3\xa9", 1},      // é
        {"\xe6\xbc\xa2", 2},  // 漢
        {"\xff\xfe", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.bytes));
        screen_cursor cursor;
        const screen_settings screen = xterm_screen(80);
        for (const char byte : r.bytes) {
            cursor.feed(static_cast<unsigned char>(byte), screen, true);
        }
        EXPECT_EQ(cursor.at, (screen_position{0, r.columns}));
    }
}

}  // namespace
