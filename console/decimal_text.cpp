// A float as printf("%.6g") writes it, by the C library's own printf: glibc's
// and Emscripten's round exactly, and so does MinGW-w64's own stdio, asked
// for here, where msvcrt's would write three-digit exponents (1e+006). Not by
// the C++ library's floating-point to_chars, which alone would make the
// program load libstdc++ at every start.
#define __USE_MINGW_ANSI_STDIO 1  // NOLINT(bugprone-reserved-identifier)

#include <cmath>
#include <cstdio>

#include "console.hpp"

decimal_text format_decimal(float value) {
    decimal_text text{};
    // MinGW-w64's stdio drops a NaN's sign, which glibc and Emscripten show.
    if (std::isnan(value)) {
        std::snprintf(text.data(), text.size(), "%snan", std::signbit(value) ? "-" : "");
        return text;
    }
    std::snprintf(text.data(), text.size(), "%.6g", static_cast<double>(value));
    return text;
}
