#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// A fraction's text: numerator, "/", denominator, then a terminating NUL.
// The widest is "-2147483648/-2147483648", 23 characters.
using fraction_text = std::array<char, 24>;

// What from_text made of an operand text.
enum class text_reading {
    reduced,           // read and brought to lowest terms
    zero_denominator,  // read as n/0 with n != 0, left unreduced
    out_of_range,      // a number does not fit in 32 bits; the fraction is unchanged
};

// One common fraction. Each field keeps its own sign: 1/-2, -1/2 and -1/-2 are
// three different states. After reduce() has returned true the magnitudes have
// no common factor above 1 and a zero numerator stands as 0/1; a non-zero
// numerator over 0 is a state the type can hold and reduce() leaves alone.
struct fraction {
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;

    // False only for a non-zero numerator over 0, which stays as it is.
    bool reduce();

    // Reads "numerator/denominator". A missing denominator is 1 and a missing
    // numerator 0; anything after a number's leading digits is ignored.
    text_reading from_text(std::string_view text);

    // Exact results, reduced. Empty when the reduced result does not fit in
    // the two 32-bit fields; an n/0 result is left unreduced.
    std::optional<fraction> add(fraction right) const;
    std::optional<fraction> subtract(fraction right) const;
    std::optional<fraction> multiply(fraction right) const;
    std::optional<fraction> divide(fraction right) const;

    // n/0 gives +infinity or -infinity.
    float to_decimal() const;
    fraction_text to_text() const;

    friend bool operator==(const fraction&, const fraction&) = default;
};
