#include "console.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <string_view>

namespace {

TEST(Console, FormatDecimalIsSixSignificantDigitsInGeneralNotation) {
    struct Case {
        float value;
        std::string_view text;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.75f, "0.75"},
        {1.0f / 3.0f, "0.333333"},
        {5.0f / 6.0f, "0.833333"},
        {2.0f, "2"},
        {0.0f, "0"},
        {1000000.0f, "1e+06"},
        {1234567.0f, "1.23457e+06"},
        {1.0f / 10000.0f, "0.0001"},
        {1.0f / 100000.0f, "1e-05"},
        {-0.5f, "-0.5"},
        {100000.5f, "100000"},  // a tie goes to the even digit
        {100001.5f, "100002"},
        {2147483647.0f, "2.14748e+09"},
        {-3.4028235e38f, "-3.40282e+38"},
        {infinity, "inf"},
        {-infinity, "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string_view(format_decimal(c.value).data()), c.text) << c.text;
    }
}

// Standard input replaced by a pipe that holds the given text and then ends.
class PipedInput : public testing::Test {
  protected:
    void feed(std::string_view text) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(ends[1]);
        if (ends[0] != STDIN_FILENO) {  // it is when the test runs with no standard input
            ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
            close(ends[0]);
        }
    }

    // Whatever a test left unread must not reach the next one.
    void TearDown() override {
        while (skip_input_char()) {
        }
    }

    // The next read_word gives this outcome and this text.
    static void expect_word(word_reading reading, std::string_view text) {
        word_buffer word{};
        EXPECT_EQ(read_word(word), reading) << text;
        EXPECT_EQ(word.text(), text);
    }
};

// Each skip_input_char removes the one character a word left behind; had the
// word taken it, the skip would eat into the next word.
TEST_F(PipedInput, ReadWordTakesWordsAndLeavesTheWhiteSpaceAfterThem) {
    feed(" \t1/2 3/4\nx");
    expect_word(word_reading::whole, "1/2");
    EXPECT_TRUE(skip_input_char());
    expect_word(word_reading::whole, "3/4");
    EXPECT_TRUE(skip_input_char());
    expect_word(word_reading::whole, "x");  // no line feed at the end
    expect_word(word_reading::input_ended, "");
}

TEST_F(PipedInput, ReadWordKeepsFifteenCharactersAndConsumesTheRest) {
    feed("123456789012345 1234567890123456789 7/8\n");
    expect_word(word_reading::whole, "123456789012345");
    expect_word(word_reading::cut, "123456789012345");
    expect_word(word_reading::whole, "7/8");
}

TEST_F(PipedInput, ReadKeyTakesTheNextNonSpaceCharacter) {
    feed(" \n\tk\n\xe9");
    EXPECT_EQ(read_key(), 'k');
    EXPECT_EQ(read_key(), 0xe9);
    EXPECT_EQ(read_key(), end_of_input);
}

TEST_F(PipedInput, SkipInputCharRemovesExactlyOneCharacter) {
    feed("\n5/6");
    EXPECT_TRUE(skip_input_char());
    expect_word(word_reading::whole, "5/6");
    EXPECT_FALSE(skip_input_char());
}

}  // namespace
