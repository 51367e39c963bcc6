// A float as glibc's printf("%.6g") writes it, worked out here so that every
// platform writes the same text: MinGW's C library writes three-digit
// exponents (1e+006) and Emscripten's may round otherwise; and not by the C++
// library's floating-point to_chars, which alone would make the program load
// libstdc++ at every start.

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console.hpp"

namespace {

// A value x * 2^twos * 5^fives: a float is one, and so is a multiple of a
// power of ten, so two of them compare exactly.
struct exact {
    std::uint64_t x;
    int twos;
    int fives;
};

// Most significant limb first, so that the array's own ordering is the
// numbers'. Six limbs hold every product compared below: after the common
// factors are cancelled, no side exceeds a 25-bit factor times 5^50 times the
// small ratio between two nearly equal values.
using wide_unsigned = std::array<std::uint32_t, 6>;

constexpr int largest_five_step = 13;  // 5^13 still fits in 32 bits
constexpr auto powers_of_five = [] {
    std::array<std::uint32_t, largest_five_step + 1> powers{};
    std::uint32_t power = 1;
    for (auto& p : powers) {
        p = power;
        power *= 5;
    }
    return powers;
}();

void multiply(wide_unsigned& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto limb = n.rbegin(); limb != n.rend(); ++limb) {
        const std::uint64_t product = std::uint64_t{*limb} * factor + carry;
        *limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
}

void shift_left(wide_unsigned& n, int bits) {
    const auto words = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    const auto limb = [&n](std::size_t i) -> std::uint64_t { return i < n.size() ? n[i] : 0; };
    // Each limb is taken from limbs at or after it, which are not written yet.
    for (std::size_t i = 0; i < n.size(); ++i) {
        const std::uint64_t pair = (limb(i + words) << 32 | limb(i + words + 1)) << rest;
        n[i] = static_cast<std::uint32_t>(pair >> 32);
    }
}

wide_unsigned expand(exact v) {
    wide_unsigned n{};
    n[n.size() - 2] = static_cast<std::uint32_t>(v.x >> 32);
    n[n.size() - 1] = static_cast<std::uint32_t>(v.x);
    for (int fives = v.fives; fives > 0; fives -= largest_five_step) {
        multiply(n, powers_of_five[static_cast<std::size_t>(std::min(fives, largest_five_step))]);
    }
    shift_left(n, v.twos);
    return n;
}

std::strong_ordering compare(exact a, exact b) {
    const int twos = std::min(a.twos, b.twos);
    const int fives = std::min(a.fives, b.fives);
    a.twos -= twos;
    b.twos -= twos;
    a.fives -= fives;
    b.fives -= fives;
    // Limb by limb: Emscripten's libc++ has no <=> for std::array.
    const wide_unsigned x = expand(a);
    const wide_unsigned y = expand(b);
    const auto differ = std::mismatch(x.begin(), x.end(), y.begin());
    return differ.first == x.end() ? std::strong_ordering::equal : *differ.first <=> *differ.second;
}

exact times_power_of_ten(std::uint64_t x, int exponent) {
    return {x, exponent, exponent};
}

// Every float lies between 10^-46 and 10^39, so its six leading digits are
// some integer times 10^-50 to 10^33.
constexpr int lowest_scale = -50;
constexpr int highest_scale = 33;
// Only close, for a first guess: the exact comparisons settle every digit.
constexpr auto approximate_powers_of_ten = [] {
    std::array<double, highest_scale - lowest_scale + 1> powers{};
    double power = 1;
    for (int exponent = 0; exponent >= lowest_scale; --exponent, power /= 10) {
        powers[static_cast<std::size_t>(exponent - lowest_scale)] = power;
    }
    power = 1;
    for (int exponent = 0; exponent <= highest_scale; ++exponent, power *= 10) {
        powers[static_cast<std::size_t>(exponent - lowest_scale)] = power;
    }
    return powers;
}();

class text_writer {
  public:
    explicit text_writer(decimal_text& text) : text_(text) {}

    void put(char c) { text_[length_++] = c; }
    void put(std::string_view s) {
        for (const char c : s) {
            put(c);
        }
    }

  private:
    decimal_text& text_;
    std::size_t length_ = 0;
};

constexpr int significant_digits = 6;
constexpr std::uint32_t lowest_six_digits = 100'000;
constexpr std::uint32_t past_six_digits = 1'000'000;

// The six digits as printf's %g sets them out for a value of digits * 10^(exponent - 5).
void write_general(text_writer& out, std::uint32_t digits, int exponent) {
    std::array<char, significant_digits> text{};
    for (auto c = text.rbegin(); c != text.rend(); ++c, digits /= 10) {
        *c = static_cast<char>('0' + digits % 10);
    }
    int kept = significant_digits;  // trailing zeros are dropped
    while (text[static_cast<std::size_t>(kept - 1)] == '0') {
        --kept;
    }
    const auto digit = [&text](int i) { return text[static_cast<std::size_t>(i)]; };
    if (exponent < -4 || exponent >= significant_digits) {
        out.put(digit(0));
        if (kept > 1) {
            out.put('.');
        }
        for (int i = 1; i < kept; ++i) {
            out.put(digit(i));
        }
        // A float's decimal exponent never needs more than two digits.
        const int magnitude = exponent < 0 ? -exponent : exponent;
        out.put(exponent < 0 ? "e-" : "e+");
        out.put(static_cast<char>('0' + magnitude / 10));
        out.put(static_cast<char>('0' + magnitude % 10));
    } else if (exponent >= 0) {
        for (int i = 0; i < std::max(kept, exponent + 1); ++i) {
            if (i == exponent + 1) {
                out.put('.');
            }
            out.put(digit(i));
        }
    } else {
        out.put("0.");
        for (int i = -1; i > exponent; --i) {
            out.put('0');
        }
        for (int i = 0; i < kept; ++i) {
            out.put(digit(i));
        }
    }
}

// A value of digits * 10^(exponent - 5), digits having six of them.
struct rounded {
    std::uint32_t digits;
    int exponent;
};

// floor(top_bit * log10 2), exact for every float's top_bit.
int decimal_exponent_guess(int top_bit) {
    return (top_bit * 78913) >> 18;
}

double approximately_ten_to(int exponent) {
    return approximate_powers_of_ten[static_cast<std::size_t>(exponent - lowest_scale)];
}

// Found with comparisons on the exact value m * 2^e.
rounded round_exactly(std::uint32_t m, int e, double approximately) {
    const exact magnitude{m, e, 0};
    const int top_bit = e + static_cast<int>(std::bit_width(m)) - 1;
    // The magnitude lies in [2^top_bit, 2^(top_bit + 1)), so its decimal
    // exponent is the guess or one more.
    int exponent = decimal_exponent_guess(top_bit);
    if (compare(magnitude, times_power_of_ten(1, exponent + 1)) >= 0) {
        ++exponent;
    }
    // The six leading digits truncated: a guess off by at most one, put right.
    const int scale = exponent - (significant_digits - 1);
    auto digits = static_cast<std::uint32_t>(approximately / approximately_ten_to(scale));
    while (compare(magnitude, times_power_of_ten(digits, scale)) < 0) {
        --digits;
    }
    while (compare(magnitude, times_power_of_ten(digits + 1, scale)) >= 0) {
        ++digits;
    }
    // To nearest, a tie to the even digit.
    const exact twice_magnitude{m, e + 1, 0};
    const auto to_half_way = compare(twice_magnitude, times_power_of_ten(2 * digits + 1, scale));
    if (to_half_way > 0 || (to_half_way == 0 && digits % 2 == 1)) {
        ++digits;
    }
    return {digits, exponent};
}

// Nearly always the quotient in double precision settles the digits: its
// error is below 10^-7 (some fifty roundings in the power of ten, one in the
// division), so only a quotient that close to a whole or a half, or to the
// next power of ten, needs the exact comparisons.
rounded round_to_six_digits(std::uint32_t m, int e, double magnitude) {
    constexpr double margin = 1.0 / (1 << 20);
    int exponent = decimal_exponent_guess(e + static_cast<int>(std::bit_width(m)) - 1);
    double quotient = magnitude / approximately_ten_to(exponent - (significant_digits - 1));
    if (quotient >= past_six_digits) {
        ++exponent;
        quotient = magnitude / approximately_ten_to(exponent - (significant_digits - 1));
    }
    auto digits = static_cast<std::uint32_t>(quotient);
    const double fraction = quotient - digits;
    if (fraction < margin || fraction > 1 - margin ||
        (fraction > 0.5 - margin && fraction < 0.5 + margin)) {
        return round_exactly(m, e, magnitude);
    }
    if (fraction > 0.5) {
        ++digits;
    }
    return {digits, exponent};
}

}  // namespace

decimal_text format_decimal(float value) {
    decimal_text text{};  // zero-filled, so the text ends in NUL
    text_writer out(text);
    // Copied rather than std::bit_cast, which Emscripten's libc++ lacks.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t biased_exponent = bits >> 23 & 0xff;
    const std::uint32_t fraction_bits = bits & 0x7f'ffff;
    if (bits >> 31 != 0) {
        out.put('-');  // NaN's sign too, as printf shows it
    }
    if (biased_exponent == 0xff) {
        out.put(fraction_bits == 0 ? "inf" : "nan");
        return text;
    }
    if (biased_exponent == 0 && fraction_bits == 0) {
        out.put('0');
        return text;
    }

    // The magnitude is m * 2^e exactly.
    const std::uint32_t m = biased_exponent == 0 ? fraction_bits : fraction_bits | 1U << 23;
    const int e = std::max(static_cast<int>(biased_exponent), 1) - 150;
    rounded r = round_to_six_digits(m, e, static_cast<double>(value < 0 ? -value : value));
    if (r.digits == past_six_digits) {
        r = {lowest_six_digits, r.exponent + 1};
    }
    write_general(out, r.digits, r.exponent);
    return text;
}
