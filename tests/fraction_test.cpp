/*
 * Pins down the exact behaviour of a 32-bit fraction whose numerator and denominator carry their
 * signs separately. Apart from the default-value test, each test walks a table of inputs and
 * expected results, with the inputs or the operation's name added to failure messages where the
 * compared values would not show them. Both arithmetic tables go through one helper, which calls
 * the operation by member pointer and compares optionals, empty meaning that the result does not
 * fit. No state passes between tests, so their order does not matter.
 */
#include "fraction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string_view>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the fraction's own
// namespace; moved into the unnamed one below, it would no longer be picked up. It prints the raw
// fields, so 3/-4 and -3/4 look different in a failure.
void PrintTo(const fraction& f, std::ostream* out) {
    *out << f.numerator << "/" << f.denominator;
}

namespace {

// Its magnitude is one more than that of max32, so negating it does not fit in 32 bits. Many of
// the edge rows below turn on this.
constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();

// The view ends at the first NUL and owns nothing. Given a temporary from to_text(), it is valid
// only until the end of the full expression, so use it there and do not store it.
std::string_view text_of(const fraction_text& text) {
    return text.data();
}

TEST(Fraction, NewOneIsZeroOverOne) {
    const fraction f;
    // The extra parentheses stop the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(f, (fraction{0, 1}));
    EXPECT_EQ(text_of(f.to_text()), "0/1");
}

TEST(Fraction, ReduceKeepsEachSignInItsField) {
    struct Case {
        fraction before;
        fraction after;
        bool result;
    };
    // Zero over anything becomes 0/1, even 0/0, while any other numerator over zero gives false
    // and stays untouched. For min32/min32 the common divisor is 2147483648, itself too large for
    // a signed 32-bit value, and the result keeps both signs as -1/-1.
    const Case cases[] = {
        {{6, 8}, {3, 4}, true},
        {{-6, 8}, {-3, 4}, true},
        {{6, -8}, {3, -4}, true},
        {{-6, -8}, {-3, -4}, true},
        {{0, -5}, {0, 1}, true},
        {{0, 0}, {0, 1}, true},
        {{5, 0}, {5, 0}, false},
        {{min32, 0}, {min32, 0}, false},
        {{min32, min32}, {-1, -1}, true},
        {{min32, 2}, {-1073741824, 1}, true},
        {{min32, 1}, {min32, 1}, true},
        {{max32, min32}, {max32, min32}, true},
        {{max32, max32 - 1}, {max32, max32 - 1}, true},
    };
    for (const Case& c : cases) {
        // reduce() works in place and the row is const, so a copy is reduced and then compared.
        fraction f = c.before;
        EXPECT_EQ(f.reduce(), c.result) << c.before.numerator << "/" << c.before.denominator;
        EXPECT_EQ(f, c.after) << c.before.numerator << "/" << c.before.denominator;
    }
}

TEST(Fraction, FromTextReadsAndReduces) {
    struct Case {
        std::string_view text;
        fraction expected;
        text_reading reading;
    };
    // The rows fit text split at slashes with empty pieces skipped, each piece read as its leading
    // number, or 0 if it has none. "1.5/2" gives 1 and 2, "/4" gives 4/1, and "a/b" gives 0/0,
    // hence 0/1. A third piece is ignored even when it is too large. Wrapped to 32 bits,
    // 4294967296 would pass for 0.
    const Case cases[] = {
        {"6/8", {3, 4}, text_reading::reduced},
        {"-6/8", {-3, 4}, text_reading::reduced},
        {"6/-8", {3, -4}, text_reading::reduced},
        {"-6/-8", {-3, -4}, text_reading::reduced},
        {"0/5", {0, 1}, text_reading::reduced},
        {"0/0", {0, 1}, text_reading::reduced},
        {"-0/5", {0, 1}, text_reading::reduced},
        {"5/0", {5, 0}, text_reading::zero_denominator},
        {"//3//4", {3, 4}, text_reading::reduced},
        {"3/4/5", {3, 4}, text_reading::reduced},
        {"+3/4", {3, 4}, text_reading::reduced},
        {"3x/4y", {3, 4}, text_reading::reduced},
        {"1.5/2", {1, 2}, text_reading::reduced},
        {"a/b", {0, 1}, text_reading::reduced},
        {"x/4", {0, 1}, text_reading::reduced},
        {"0000000003/0004", {3, 4}, text_reading::reduced},
        // Fewer than two numbers: a missing denominator is 1, a missing numerator 0.
        {"3", {3, 1}, text_reading::reduced},
        {"3/", {3, 1}, text_reading::reduced},
        {"/4", {4, 1}, text_reading::reduced},
        {"", {0, 1}, text_reading::reduced},
        {"///", {0, 1}, text_reading::reduced},
        // The 32-bit limits are read exactly.
        {"-2147483648/1", {min32, 1}, text_reading::reduced},
        {"2147483647/-2147483648", {max32, min32}, text_reading::reduced},
        {"-2147483648/-2147483648", {-1, -1}, text_reading::reduced},
        {"-2147483648/0", {min32, 0}, text_reading::zero_denominator},
        // A number past the limits never wraps round to a wrong value.
        {"2147483648/1", {7, 9}, text_reading::out_of_range},
        {"1/-2147483649", {7, 9}, text_reading::out_of_range},
        {"4294967296/1", {7, 9}, text_reading::out_of_range},
        {"4294967296/4294967296", {7, 9}, text_reading::out_of_range},
        {"99999999999999999999/1", {7, 9}, text_reading::out_of_range},
        {"3/4/99999999999", {3, 4}, text_reading::reduced},
    };
    for (const Case& c : cases) {
        // No successful row expects 7/9, so finding it afterwards shows that an out-of-range
        // reading left the old value alone.
        fraction f{7, 9};
        EXPECT_EQ(f.from_text(c.text), c.reading) << c.text;
        EXPECT_EQ(f, c.expected) << c.text;
    }
}

using operation = std::optional<fraction> (fraction::*)(fraction) const;

struct OperationCase {
    const char* name;
    operation op;
    fraction left;
    fraction right;
    std::optional<fraction> expected;
};

// A failed ASSERT leaves only this function, so the caller's loop goes on to its next row; it also
// requires a void return type. Past it, both optionals are filled or both are empty, so testing
// result alone is enough before reading the two.
void check(const OperationCase& c) {
    const auto result = (c.left.*c.op)(c.right);
    // Every row fails at the same source line, so the trace is what tells which one it was.
    SCOPED_TRACE(testing::Message()
                 << c.left.numerator << "/" << c.left.denominator << " " << c.name << " "
                 << c.right.numerator << "/" << c.right.denominator);
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
        EXPECT_EQ(*result, *c.expected);
    }
}

constexpr operation add = &fraction::add;
constexpr operation subtract = &fraction::subtract;
constexpr operation multiply = &fraction::multiply;
constexpr operation divide = &fraction::divide;
// Converts to an empty optional in a row's expected field.
constexpr std::nullopt_t out_of_range = std::nullopt;

TEST(Fraction, OperationsGiveReducedResults) {
    // Results follow the plain cross products, then reduction. 1/2 divided by -1/4 is 4/-2, so
    // 2/-1 with the sign left below. 1/0 plus 1/0 is 0/0, which becomes 0/1, but 4/1 divided by
    // 0/5 stays 20/0. min32/-1 fits only because the sign is not moved up.
    const OperationCase cases[] = {
        {"add", add, {1, 2}, {1, 3}, fraction{5, 6}},
        {"subtract", subtract, {1, 2}, {1, 2}, fraction{0, 1}},
        {"multiply", multiply, {2, 3}, {3, 4}, fraction{1, 2}},
        {"divide", divide, {1, 2}, {1, 4}, fraction{2, 1}},
        {"subtract", subtract, {1, 2}, {3, 4}, fraction{-1, 4}},
        {"add", add, {1, -2}, {1, 2}, fraction{0, 1}},
        // Signs land where the products put them.
        {"divide", divide, {1, 2}, {-1, 4}, fraction{2, -1}},
        {"multiply", multiply, {-1, 2}, {1, -3}, fraction{-1, -6}},
        {"divide", divide, {min32, 1}, {-1, 1}, fraction{min32, -1}},
        // A zero denominator is carried, unreduced.
        {"divide", divide, {1, 2}, {0, 1}, fraction{1, 0}},
        {"divide", divide, {4, 1}, {0, 5}, fraction{20, 0}},
        {"multiply", multiply, {2, 1}, {3, 0}, fraction{6, 0}},
        {"add", add, {1, 0}, {1, 0}, fraction{0, 1}},
        {"divide", divide, {0, 1}, {0, 1}, fraction{0, 1}},
    };
    for (const OperationCase& c : cases) {
        check(c);
    }
}

TEST(Fraction, OperationsAreExactUpToTheLimitsAndEmptyPastThem) {
    // Range is judged after reduction. Adding min32/min32 to itself gives 2^63 over 2^62, a
    // numerator one past the signed 64-bit maximum, yet the answer is 2/1. Subtracting max32/min32
    // from it leaves 4294967295/2147483648, where neither field fits. A zero denominator does not
    // excuse a numerator of 2^32.
    const OperationCase cases[] = {
        // The largest results that fit, and the smallest that do not.
        {"add", add, {max32 - 1, 1}, {1, 1}, fraction{max32, 1}},
        {"add", add, {max32, 1}, {1, 1}, out_of_range},
        {"subtract", subtract, {-max32, 1}, {1, 1}, fraction{min32, 1}},
        {"subtract", subtract, {min32, 1}, {1, 1}, out_of_range},
        {"multiply", multiply, {1, 65536}, {1, -32768}, fraction{1, min32}},
        {"multiply", multiply, {1, 65536}, {1, 32768}, out_of_range},
        {"multiply", multiply, {65536, 1}, {65536, 1}, out_of_range},
        {"multiply", multiply, {65536, 1}, {65536, 0}, out_of_range},
        {"multiply", multiply, {min32, 1}, {min32, 1}, out_of_range},
        {"divide", divide, {max32, 1}, {max32 - 1, 1}, fraction{max32, max32 - 1}},
        // Wide intermediates that reduce to something small are not lost.
        {"multiply", multiply, {65536, 3}, {3, 65536}, fraction{1, 1}},
        {"add", add, {min32, min32}, {min32, min32}, fraction{2, 1}},
        {"subtract", subtract, {min32, min32}, {max32, min32}, out_of_range},
        {"divide", divide, {min32, 1}, {min32, 1}, fraction{-1, -1}},
    };
    for (const OperationCase& c : cases) {
        check(c);
    }
}

TEST(Fraction, ToDecimalRoundsOnceToSinglePrecision) {
    struct Case {
        fraction f;
        float expected;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218. A zero denominator
    // gives an infinity with the numerator's sign.
    const Case cases[] = {
        {{1, 3}, 1.0f / 3.0f},
        {{3, 4}, 0.75f},
        {{-1, 2}, -0.5f},
        {{1, -2}, -0.5f},
        {{16777217, 1}, 16777216.0f},  // a tie, to the even neighbour
        {{16777219, 1}, 16777220.0f},  // a tie, upwards to the even neighbour
        {{max32, 1}, 2147483648.0f},
        {{1, max32}, 4.65661287e-10f},
        // Both fields lose digits in single precision, whose quotient would
        // be 5.96045494.
        {{100000007, 16777243}, 5.96045542f},
        {{5, 0}, infinity},
        {{min32, 0}, -infinity},
    };
    for (const Case& c : cases) {
        // Equality is exact on purpose: EXPECT_FLOAT_EQ allows four units in the last place, and
        // the quotient rounded too early is only one away.
        EXPECT_EQ(c.f.to_decimal(), c.expected) << c.f.numerator << "/" << c.f.denominator;
    }
}

TEST(Fraction, ToTextWritesBothFieldsWithTheirSigns) {
    struct Case {
        fraction f;
        std::string_view text;
    };
    // The fields are written unreduced. The last row is the longest possible text, 11 + 1 + 11 =
    // 23 characters, so the buffer needs 24 with its NUL.
    const Case cases[] = {
        {{3, 4}, "3/4"}, {{-3, 4}, "-3/4"}, {{3, -4}, "3/-4"},
        {{2, 1}, "2/1"}, {{5, 0}, "5/0"},   {{min32, min32}, "-2147483648/-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of(c.f.to_text()), c.text);
    }
}

}  // namespace
