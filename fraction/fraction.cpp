#include "fraction.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

// An exact intermediate value as sign and magnitude. Every product of two
// 32-bit fields has a magnitude of at most 2^62, so a sum or difference of two
// products still fits the 64-bit magnitude.
struct wide {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

std::uint64_t magnitude_of(std::int32_t value) {
    // Widened first, so that -2147483648 has a magnitude too.
    const std::int64_t v = value;
    return static_cast<std::uint64_t>(v < 0 ? -v : v);
}

wide widen(std::int32_t value) {
    return {value < 0, magnitude_of(value)};
}

wide times(std::int32_t a, std::int32_t b) {
    const std::uint64_t m = magnitude_of(a) * magnitude_of(b);
    return {m != 0 && (a < 0) != (b < 0), m};
}

wide plus(wide a, wide b) {
    if (a.negative == b.negative) {
        return {a.negative, a.magnitude + b.magnitude};
    }
    if (a.magnitude >= b.magnitude) {
        const std::uint64_t m = a.magnitude - b.magnitude;
        return {m != 0 && a.negative, m};
    }
    return {b.negative, b.magnitude - a.magnitude};
}

wide negated(wide a) {
    return {a.magnitude != 0 && !a.negative, a.magnitude};
}

std::optional<std::int32_t> narrow(wide w) {
    constexpr std::uint64_t largest = std::numeric_limits<std::int32_t>::max();
    if (w.magnitude > largest + (w.negative ? 1 : 0)) {
        return std::nullopt;
    }
    const auto m = static_cast<std::int64_t>(w.magnitude);
    return static_cast<std::int32_t>(w.negative ? -m : m);
}

// The one normalising routine every result goes through. It reduces the exact
// value and only then narrows it, so overflow is decided on the final fields.
std::optional<fraction> lowest_terms(wide n, wide d) {
    if (n.magnitude == 0) {
        return fraction{};
    }
    if (d.magnitude != 0) {
        const std::uint64_t g = std::gcd(n.magnitude, d.magnitude);
        n.magnitude /= g;
        d.magnitude /= g;
        assert(std::gcd(n.magnitude, d.magnitude) == 1);
    }
    const auto num = narrow(n);
    const auto den = narrow(d);
    if (!num || !den) {
        return std::nullopt;
    }
    return fraction{*num, *den};
}

// The console's white space too; written again so that fractions depend on nothing.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The next token between runs of "/"; empty when the text holds no more.
std::optional<std::string_view> next_token(std::string_view& rest) {
    const auto start = rest.find_first_not_of('/');
    if (start == std::string_view::npos) {
        rest = {};
        return std::nullopt;
    }
    rest.remove_prefix(start);
    // Built in place: substr() could throw, which brings in the C++ run-time.
    const std::string_view token(rest.data(), std::min(rest.find('/'), rest.size()));
    rest.remove_prefix(token.size());
    return token;
}

// A token's leading integer: white space, an optional sign, then digits; the
// rest is ignored. The magnitude stops growing just past 32 bits, so any run
// of digits is safe and narrow() still rejects it.
wide token_value(std::string_view token) {
    constexpr std::uint64_t past_32_bits = std::uint64_t{1} << 32;
    std::size_t i = 0;
    while (i < token.size() && is_space(token[i])) {
        ++i;
    }
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    std::uint64_t m = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        m = std::min(m * 10 + static_cast<std::uint64_t>(token[i] - '0'), past_32_bits);
    }
    return {negative && m != 0, m};
}

}  // namespace

bool fraction::reduce() {
    if (numerator != 0 && denominator == 0) {
        return false;
    }
    // Dividing by a common divisor never makes a field larger, so this fits.
    const auto reduced = lowest_terms(widen(numerator), widen(denominator));
    assert(reduced);
    *this = *reduced;
    return true;
}

text_reading fraction::from_text(std::string_view text) {
    const auto first = next_token(text);
    const auto second = next_token(text);
    const auto num = narrow(first ? token_value(*first) : widen(0));
    const auto den = narrow(second ? token_value(*second) : widen(1));
    if (!num || !den) {
        return text_reading::out_of_range;
    }
    *this = fraction{*num, *den};
    return reduce() ? text_reading::reduced : text_reading::zero_denominator;
}

std::optional<fraction> fraction::add(fraction right) const {
    return lowest_terms(
        plus(times(numerator, right.denominator), times(denominator, right.numerator)),
        times(denominator, right.denominator));
}

std::optional<fraction> fraction::subtract(fraction right) const {
    return lowest_terms(
        plus(times(numerator, right.denominator), negated(times(denominator, right.numerator))),
        times(denominator, right.denominator));
}

std::optional<fraction> fraction::multiply(fraction right) const {
    return lowest_terms(times(numerator, right.numerator), times(denominator, right.denominator));
}

std::optional<fraction> fraction::divide(fraction right) const {
    return lowest_terms(times(numerator, right.denominator), times(denominator, right.numerator));
}

namespace {

// Copied rather than std::bit_cast, which Emscripten's libc++ lacks.
float float_of_bits(std::uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

float fraction::to_decimal() const {
    if (denominator == 0) {
        if (numerator == 0) {
            return std::numeric_limits<float>::quiet_NaN();
        }
        const float infinity = std::numeric_limits<float>::infinity();
        return numerator > 0 ? infinity : -infinity;
    }
    // Divided in integers and rounded once, so that no floating-point width
    // (long double's, or excess precision) takes part.
    const bool negative = (numerator < 0) != (denominator < 0);
    const std::uint32_t sign = negative ? 0x8000'0000u : 0u;
    const std::uint64_t a = magnitude_of(numerator);
    const std::uint64_t b = magnitude_of(denominator);
    if (a == 0) {
        return float_of_bits(sign);
    }
    // The quotient scaled by 2^shift has 24 integer bits: 2^23 <= a*2^shift/b < 2^24.
    // a < 2^32 and b < 2^32, so neither scaled operand exceeds 2^56.
    int shift = 24 + static_cast<int>(std::bit_width(b)) - static_cast<int>(std::bit_width(a));
    std::uint64_t significand = 0;
    std::uint64_t remainder = 0;
    std::uint64_t divisor = 0;
    for (;; --shift) {
        const std::uint64_t dividend = shift >= 0 ? a << shift : a;
        divisor = shift >= 0 ? b : b << -shift;
        significand = dividend / divisor;
        remainder = dividend % divisor;
        if (significand < (std::uint64_t{1} << 24)) {
            break;
        }
    }
    // To nearest, a tie to the even significand.
    if (2 * remainder > divisor || (2 * remainder == divisor && (significand & 1) != 0)) {
        ++significand;
    }
    int exponent = 23 - shift;
    if (significand == (std::uint64_t{1} << 24)) {
        significand >>= 1;
        ++exponent;
    }
    // Every quotient of 32-bit magnitudes lies within 2^-32 .. 2^32, a normal float.
    const auto biased = static_cast<std::uint32_t>(exponent + 127);
    const auto fraction_bits = static_cast<std::uint32_t>(significand) & 0x7f'ffffu;
    return float_of_bits(sign | biased << 23 | fraction_bits);
}

fraction_text fraction::to_text() const {
    fraction_text text{};  // zero-filled, so the text ends in NUL
    char* const last = text.data() + text.size() - 1;
    auto written = std::to_chars(text.data(), last, numerator);
    *written.ptr++ = '/';
    written = std::to_chars(written.ptr, last, denominator);
    assert(written.ec == std::errc{});
    return text;
}
