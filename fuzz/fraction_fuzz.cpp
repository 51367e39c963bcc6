// Checks every operand reading and every operation against a plain exact
// computation in 128-bit integers, written apart from the fraction type.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "fraction.hpp"

namespace {

__extension__ typedef __int128 exact;

constexpr exact min32 = INT32_MIN;
constexpr exact max32 = INT32_MAX;

[[noreturn]] void fail(const char* what, fraction left, fraction right) {
    std::fprintf(stderr, "mismatch: %s (left %d/%d, right %d/%d)\n", what, left.numerator,
                 left.denominator, right.numerator, right.denominator);
    std::abort();
}

void expect(bool holds, const char* what, fraction left = {}, fraction right = {}) {
    if (!holds) {
        fail(what, left, right);
    }
}

exact magnitude(exact v) {
    return v < 0 ? -v : v;
}

exact gcd(exact a, exact b) {
    a = magnitude(a);
    b = magnitude(b);
    while (b != 0) {
        const exact r = a % b;
        a = b;
        b = r;
    }
    return a;
}

bool fits(exact v) {
    return v >= min32 && v <= max32;
}

// The expected stored result for the exact value n/d, or empty when it does not fit.
std::optional<fraction> expected_fraction(exact n, exact d) {
    if (n == 0) {
        return fraction{0, 1};
    }
    if (d != 0) {
        const exact g = gcd(n, d);
        n /= g;
        d /= g;
    }
    if (!fits(n) || !fits(d)) {
        return std::nullopt;
    }
    return fraction{static_cast<std::int32_t>(n), static_cast<std::int32_t>(d)};
}

// A number as typed: white space, one optional sign, digits; the rest ignored.
// Empty when the number does not fit in 32 bits.
std::optional<exact> typed_number(std::string_view token) {
    std::size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || (token[i] >= '\t' && token[i] <= '\r'))) {
        ++i;
    }
    token.remove_prefix(i);
    if (!token.empty() && token[0] == '+') {
        token.remove_prefix(1);
        if (token.empty() || token[0] < '0' || token[0] > '9') {
            return 0;
        }
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) {
        return std::nullopt;
    }
    if (error != std::errc{}) {
        return 0;
    }
    static_cast<void>(end);
    return fits(value) ? std::optional<exact>(value) : std::nullopt;
}

// What reading the text must give: empty when a number does not fit.
std::optional<fraction> expected_reading(std::string_view text) {
    std::string_view tokens[2];
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < 2 && i < text.size()) {
        if (text[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != '/') {
            ++i;
        }
        tokens[count++] = text.substr(start, i - start);
    }
    const auto n = count > 0 ? typed_number(tokens[0]) : std::optional<exact>(0);
    const auto d = count > 1 ? typed_number(tokens[1]) : std::optional<exact>(1);
    if (!n || !d) {
        return std::nullopt;
    }
    return expected_fraction(*n, *d);
}

fraction read_operand(std::string_view text) {
    fraction f{7, 9};
    const text_reading reading = f.from_text(text);
    const auto expected = expected_reading(text);
    expect((reading == text_reading::out_of_range) == !expected, "operand out of range", f);
    if (!expected) {
        expect(f == fraction{7, 9}, "an operand out of range changed the fraction", f);
        return fraction{};
    }
    expect(f == *expected, "operand value", f);
    expect((reading == text_reading::zero_denominator) == (f.denominator == 0),
           "zero denominator reported", f);
    return f;
}

void check_result(std::optional<fraction> result, exact n, exact d, const char* what, fraction left,
                  fraction right) {
    const auto expected = expected_fraction(n, d);
    expect(result.has_value() == expected.has_value(), what, left, right);
    if (!result) {
        return;
    }
    const fraction f = *result;
    expect(f == *expected, what, left, right);
    expect(f.denominator == 0 || gcd(f.numerator, f.denominator) == 1, "common factor", left,
           right);
    // The text of every result reads back as the same fraction.
    fraction again;
    again.from_text(f.to_text().data());
    expect(again == f, "text round trip", left, right);
}

void check_operations(fraction left, fraction right) {
    const exact p = left.numerator;
    const exact q = left.denominator;
    const exact r = right.numerator;
    const exact s = right.denominator;
    check_result(left.add(right), p * s + q * r, q * s, "add", left, right);
    check_result(left.subtract(right), p * s - q * r, q * s, "subtract", left, right);
    check_result(left.multiply(right), p * r, q * s, "multiply", left, right);
    check_result(left.divide(right), p * s, q * r, "divide", left, right);
}

std::int32_t field_at(const std::uint8_t* data) {
    std::int32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

// Two kinds of input. One starting with "#" and 16 more bytes gives the raw
// fields of both operands, any state at all. Any other is two operand texts
// split at the first line feed, as a user would type them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 17 && data[0] == '#') {
        const fraction left{field_at(data + 1), field_at(data + 5)};
        const fraction right{field_at(data + 9), field_at(data + 13)};
        fraction reduced = left;
        const bool result = reduced.reduce();
        expect(result == !(left.numerator != 0 && left.denominator == 0), "reduce result", left);
        expect(reduced == *expected_fraction(left.numerator, left.denominator), "reduce", left);
        check_operations(left, right);
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view left_text = input.substr(0, split);
    const std::string_view right_text =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    check_operations(read_operand(left_text), read_operand(right_text));
    return 0;
}
