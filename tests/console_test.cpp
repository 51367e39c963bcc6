#include "console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "input_queue.hpp"
#include "support/scripted_source.hpp"
#include "terminal.hpp"
#include "word_reader.hpp"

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
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
        {-0.0f, "-0"},
        {999999.5f, "1e+06"},  // rounds up into the next decade and notation
        {9999995.0f, "1e+07"},
        {10000.25f, "10000.2"},          // ties below the point,
        {0.0009765625f, "0.000976562"},  // the last of them at 2^-10
        {99999.95f, "100000"},           // written as ties, but in binary a little above
        {9.999995e-05f, "9.99999e-05"},  // and a little below
        {9.9999954e-05f, "0.0001"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {std::numeric_limits<float>::min(), "1.17549e-38"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string_view(format_decimal(c.value).data()), c.text) << c.text;
    }
}

// What the program printed while it converted with the C++ library: the float
// widened to double, through std::to_chars. A NaN's text is the library's
// own (libc++ writes -nan(ind)), so there the program's, as the table above
// has it, stands in.
std::string library_text(float value) {
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
    }
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(),
                                       static_cast<double>(value), std::chars_format::general, 6);
    return {text.data(), written.ptr};
}

std::uint32_t bits_of(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

constexpr std::uint32_t sign_bit = 0x8000'0000;

// Bit patterns on both sides of a centre, with either sign.
void add_around(std::vector<std::uint32_t>& patterns, std::uint32_t centre, std::uint32_t reach) {
    for (std::uint32_t b = centre - reach; b != centre + reach + 1; ++b) {
        patterns.push_back(b);
        patterns.push_back(b ^ sign_bit);
    }
}

// Every float exactly half way between two six-digit neighbours is
// (2q + 1) * 10^s / 2 for some s from -9 to 2, which is r * 5^s * 2^(s - 1)
// with r odd; a spread of them at each s, with the first and the last.
void add_ties(std::vector<std::uint32_t>& patterns) {
    const auto power_of_five = [](int n) {
        std::uint32_t p = 1;
        for (int i = 0; i < n; ++i) {
            p *= 5;
        }
        return p;
    };
    const auto add = [&patterns](std::uint32_t r, std::uint32_t multiplier, int s) {
        patterns.push_back(bits_of(std::ldexp(static_cast<float>(r * multiplier), s - 1)));
    };
    for (int s = -9; s <= 2; ++s) {
        const std::uint32_t divisor = power_of_five(std::max(-s, 0));  // of 2q + 1
        const std::uint32_t multiplier = power_of_five(std::max(s, 0));
        const std::uint32_t lowest = ((200'001 + divisor - 1) / divisor) | 1;
        std::uint32_t highest = std::min(1'999'999 / divisor, ((1U << 24) - 1) / multiplier);
        highest -= 1 - highest % 2;
        const std::uint32_t step = 2 * std::max((highest - lowest) / 2000, 1U);
        for (std::uint32_t r = lowest; r <= highest; r += step) {
            add(r, multiplier, s);
        }
        add(highest, multiplier, s);
    }
}

std::vector<std::uint32_t> decimal_sample() {
    std::vector<std::uint32_t> patterns;
    add_around(patterns, 0, 1024);           // zeros and the smallest subnormals
    add_around(patterns, 0x0080'0000, 256);  // the largest subnormals, the smallest normals
    add_around(patterns, 0x7f80'0000, 256);  // the largest finite, infinity, NaNs
    add_around(patterns, 0x7fc0'0000, 16);   // the usual quiet NaN
    // Where the digit count or the notation changes: the powers of ten and the
    // values that round up to them; and every power of two.
    for (int exponent = -45; exponent <= 38; ++exponent) {
        for (const char* digits : {"1e", "9.999995e"}) {
            const std::string text = digits + std::to_string(exponent);
            add_around(patterns, bits_of(std::strtof(text.c_str(), nullptr)), 32);
        }
    }
    for (int exponent = -149; exponent <= 127; ++exponent) {
        add_around(patterns, bits_of(std::ldexp(1.0f, exponent)), 2);
    }
    add_ties(patterns);
    // And every kind of pattern, spread evenly over all of them.
    constexpr std::uint64_t stride = 4099;
    for (std::uint64_t b = 0; b <= std::numeric_limits<std::uint32_t>::max(); b += stride) {
        patterns.push_back(static_cast<std::uint32_t>(b));
    }
    return patterns;
}

// The whole of the 2^32 patterns is compared by tools/decimal_all_floats.cpp.
TEST(Console, FormatDecimalWritesWhatTheLibraryWroteForEveryKindOfFloat) {
    std::size_t differences = 0;
    std::string first_differences;
    const std::vector<std::uint32_t> patterns = decimal_sample();
    for (const std::uint32_t bits : patterns) {
        const float value = std::bit_cast<float>(bits);
        const std::string expected = library_text(value);
        const decimal_text got = format_decimal(value);
        if (got.data() != expected && ++differences <= 10) {
            std::array<char, 8> hex{};
            const auto hex_end = std::to_chars(hex.data(), hex.data() + hex.size(), bits, 16).ptr;
            first_differences += "0x" + std::string(hex.data(), hex_end) + ": " + expected +
                                 " but " + got.data() + "\n";
        }
    }
    EXPECT_EQ(differences, 0U) << first_differences;
}

// An output left non-blocking by another program refuses a write with
// EAGAIN; the write waits until there is room, as a blocking one would.
TEST(Output, AWriteRefusedForNowIsWaitedOut) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    std::string sent;
    const std::string filler(512, 'f');
    while (write(ends[1], filler.data(), filler.size()) > 0) {
        sent += filler;
    }
    ASSERT_EQ(errno, EAGAIN) << "the pipe is full";
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const std::string text(100000, 't');
    terminal::device device(ends[0], ends[1]);
    device.hold(text);
    device.hand_over();
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(received.size(), sent.size() + text.size());
    EXPECT_TRUE(received == sent + text);
    EXPECT_FALSE(device.output_lost());
}

// Nobody reads any more: the output is lost, and the reads that follow end.
TEST(Output, AWriteWithNoReaderLosesTheOutput) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const auto before = signal(SIGPIPE, SIG_IGN);
    terminal::device device(-1, ends[1]);
    device.hold("lost");
    device.hand_over();
    signal(SIGPIPE, before);
    close(ends[1]);
    EXPECT_TRUE(device.output_lost());
}

extern "C" void handler_from_before(int) {}

struct sigaction action_of(int signal_number) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    return action;
}

// From begin to end the handlers are the program's, but for a signal it was
// started to ignore; at the end each signal has its action from before.
TEST(Signals, TheActionsFromBeforeComeBackAtTheEnd) {
    struct sigaction mine {};
    mine.sa_handler = handler_from_before;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_RESTART;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGUSR1, &mine, &saved), 0);
    const auto saved_usr2 = signal(SIGUSR2, SIG_IGN);
    ASSERT_EQ(action_of(SIGTERM).sa_handler, SIG_DFL);

    terminal::device device(-1, -1);
    device.begin(input_kind::pipe);
    EXPECT_NE(action_of(SIGUSR1).sa_flags & SA_SIGINFO, 0) << "the program's handler";
    EXPECT_NE(action_of(SIGTERM).sa_flags & SA_SIGINFO, 0) << "the program's handler";
    EXPECT_EQ(action_of(SIGUSR2).sa_handler, SIG_IGN);
    device.end();

    EXPECT_EQ(action_of(SIGUSR1).sa_handler, handler_from_before);
    EXPECT_NE(action_of(SIGUSR1).sa_flags & SA_RESTART, 0);
    EXPECT_EQ(action_of(SIGUSR2).sa_handler, SIG_IGN);
    EXPECT_EQ(action_of(SIGTERM).sa_handler, SIG_DFL);
    sigaction(SIGUSR1, &saved, nullptr);
    signal(SIGUSR2, saved_usr2);
}

// Line input from a script, as the standard console reads a pipe.
class ScriptedLines {
  public:
    explicit ScriptedLines(std::string text)
        : source_({typed(std::move(text)), end_of_file()}, true),
          queue_(source_, input_kind::pipe) {}

    // The next read_word gives this outcome and this text.
    void expect_word(word_reading reading, std::string_view text) {
        word_buffer word{};
        EXPECT_EQ(read_word_from(queue_, word), reading) << text;
        EXPECT_EQ(word.text(), text);
    }
    bool skip() { return skip_one(queue_); }
    int key() { return take_non_space(queue_); }

  private:
    scripted_source source_;
    input_queue<scripted_source> queue_;
};

// Each skip removes the one character a word left behind; had the word taken
// it, the skip would eat into the next word.
TEST(LineInput, ReadWordTakesWordsAndLeavesTheWhiteSpaceAfterThem) {
    ScriptedLines in(" \t1/2 3/4\nx");
    in.expect_word(word_reading::whole, "1/2");
    EXPECT_TRUE(in.skip());
    in.expect_word(word_reading::whole, "3/4");
    EXPECT_TRUE(in.skip());
    in.expect_word(word_reading::whole, "x");  // no line feed at the end
    in.expect_word(word_reading::input_ended, "");
}

TEST(LineInput, ReadWordKeepsFifteenCharactersAndConsumesTheRest) {
    ScriptedLines in("123456789012345 1234567890123456789 7/8\n");
    in.expect_word(word_reading::whole, "123456789012345");
    in.expect_word(word_reading::cut, "123456789012345");
    in.expect_word(word_reading::whole, "7/8");
}

TEST(LineInput, AScriptsKeyIsTheNextNonSpaceCharacter) {
    ScriptedLines in(" \n\tk\n\xe9");
    EXPECT_EQ(in.key(), 'k');
    EXPECT_EQ(in.key(), 0xe9);
    EXPECT_EQ(in.key(), end_of_input);
}

TEST(LineInput, SkipRemovesExactlyOneCharacter) {
    ScriptedLines in("\n5/6");
    EXPECT_TRUE(in.skip());
    in.expect_word(word_reading::whole, "5/6");
    EXPECT_FALSE(in.skip());
}

}  // namespace
