#include "console.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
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
        std::clearerr(stdin);
    }

    void TearDown() override {
        while (std::getc(stdin) != EOF) {
        }
        std::clearerr(stdin);
    }

    static std::string_view text_of(const word_buffer& word) { return word.data(); }
};

TEST_F(PipedInput, ReadWordTakesWordsAndLeavesTheWhiteSpaceAfterThem) {
    feed(" \t1/2 3/4\nx");
    word_buffer word{};
    EXPECT_EQ(read_word(word), word_reading::whole);
    EXPECT_EQ(text_of(word), "1/2");
    EXPECT_EQ(read_word(word), word_reading::whole);
    EXPECT_EQ(text_of(word), "3/4");
    EXPECT_EQ(std::getc(stdin), '\n');
    EXPECT_EQ(read_word(word), word_reading::whole);  // no line feed at the end
    EXPECT_EQ(text_of(word), "x");
    EXPECT_EQ(read_word(word), word_reading::input_ended);
    EXPECT_EQ(text_of(word), "");
}

TEST_F(PipedInput, ReadWordKeepsFifteenCharactersAndConsumesTheRest) {
    feed("123456789012345 1234567890123456789 7/8\n");
    word_buffer word{};
    EXPECT_EQ(read_word(word), word_reading::whole);
    EXPECT_EQ(text_of(word), "123456789012345");
    EXPECT_EQ(read_word(word), word_reading::cut);
    EXPECT_EQ(text_of(word), "123456789012345");
    EXPECT_EQ(read_word(word), word_reading::whole);
    EXPECT_EQ(text_of(word), "7/8");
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
    word_buffer word{};
    EXPECT_EQ(read_word(word), word_reading::whole);
    EXPECT_EQ(text_of(word), "5/6");
    EXPECT_FALSE(skip_input_char());
}

}  // namespace
