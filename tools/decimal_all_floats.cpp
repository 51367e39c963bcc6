// Compares what the program writes for a float (format_decimal, the C
// library's printf) with the C++ library's std::to_chars of the float widened
// to double, six significant digits, general notation, for all 2^32 float bit
// patterns but the NaNs, whose text is the program's own, in four quarters on
// four threads. Built with the tests:
//
//   cmake --workflow --preset tests && build-tests/bench/decimal_all_floats
//
// and for Windows, run under Wine, by the same compiler the windows preset
// uses (x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -Iconsole
// tools/decimal_all_floats.cpp console/decimal_text.cpp).
//
// It prints the first differences and their count, and fails when there is any.
// Some five minutes on four cores.

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "console.hpp"

namespace {

std::atomic<std::uint64_t> differences{0};
constexpr std::size_t parts = 4;
// An FNV-1a digest of the texts of each quarter, to set a build that has no
// floating-point to_chars (Emscripten's) beside one checked here.
std::array<std::uint64_t, parts> digests{};

void compare_range(std::size_t part, std::uint64_t first, std::uint64_t end) {
    std::uint64_t digest = 0xcbf2'9ce4'8422'2325;
    for (std::uint64_t b = first; b < end; ++b) {
        const auto bits = static_cast<std::uint32_t>(b);
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);  // Emscripten's libc++ has no bit_cast
        if (std::isnan(value)) {
            continue;
        }
        const decimal_text got = format_decimal(value);
        for (const char* c = got.data(); *c != 0; ++c) {
            digest = (digest ^ static_cast<unsigned char>(*c)) * 0x100'0000'01b3;
        }
        digest = (digest ^ '\n') * 0x100'0000'01b3;
#ifndef __EMSCRIPTEN__
        std::array<char, 32> expected{};
        const auto written =
            std::to_chars(expected.data(), expected.data() + expected.size(),
                          static_cast<double>(value), std::chars_format::general, 6);
        if (std::string_view(got.data()) != std::string_view(expected.data(), written.ptr) &&
            differences.fetch_add(1) < 20) {
            std::printf("0x%08x: %s but %s\n", static_cast<unsigned>(bits), expected.data(),
                        got.data());
        }
#endif
    }
    digests[part] = digest;
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    constexpr std::uint64_t all = std::uint64_t{1} << 32;
    constexpr std::uint64_t quarter = all / parts;
    std::array<std::thread, parts - 1> others{};
    for (std::size_t i = 0; i < others.size(); ++i) {
        others[i] = std::thread(compare_range, i, i * quarter, (i + 1) * quarter);
    }
    compare_range(parts - 1, (parts - 1) * quarter, all);
    for (std::thread& t : others) {
        t.join();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%llu of %llu bit patterns differ; %.0f s\n",
                static_cast<unsigned long long>(differences.load()),
                static_cast<unsigned long long>(all), took.count());
    std::printf("digest of the texts:");
    for (const std::uint64_t d : digests) {
        std::printf(" %016llx", static_cast<unsigned long long>(d));
    }
    std::printf("\n");
    return differences.load() == 0 ? 0 : 1;
}
