// Compares format_decimal with what the program printed while it converted
// through the C++ library (std::to_chars of the float widened to double, six
// significant digits, general notation) for all 2^32 float bit patterns, in
// two halves on two threads. Built with the tests:
//
//   cmake --workflow --preset tests && build-tests/bench/decimal_all_floats
//
// It prints the first differences and their count, and fails when there is any.
// Some ten minutes on two cores.

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <thread>

#include "console.hpp"

namespace {

std::atomic<std::uint64_t> differences{0};

void compare_range(std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t b = first; b < end; ++b) {
        const auto bits = static_cast<std::uint32_t>(b);
        const float value = std::bit_cast<float>(bits);
        std::array<char, 32> expected{};
        const auto written =
            std::to_chars(expected.data(), expected.data() + expected.size(),
                          static_cast<double>(value), std::chars_format::general, 6);
        const decimal_text got = format_decimal(value);
        if (std::string_view(got.data()) != std::string_view(expected.data(), written.ptr) &&
            differences.fetch_add(1) < 20) {
            std::printf("0x%08x: %s but %s\n", static_cast<unsigned>(bits), expected.data(),
                        got.data());
        }
    }
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    constexpr std::uint64_t all = std::uint64_t{1} << 32;
    std::thread lower(compare_range, 0, all / 2);
    compare_range(all / 2, all);
    lower.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%llu of %llu bit patterns differ; %.0f s\n",
                static_cast<unsigned long long>(differences.load()),
                static_cast<unsigned long long>(all), took.count());
    return differences.load() == 0 ? 0 : 1;
}
