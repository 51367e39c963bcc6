// The console operations that are the same on every platform.

#include "console.hpp"

#include <charconv>

void end_line() {
    write_text("\n");
}

decimal_text format_decimal(float value) {
    decimal_text text{};  // zero-filled, so the text ends in NUL
    const auto written = std::to_chars(text.data(), text.data() + text.size() - 1,
                                       static_cast<double>(value), std::chars_format::general, 6);
    static_cast<void>(written);  // 16 characters hold every float in this form
    return text;
}

void write_decimal(float value) {
    write_text(format_decimal(value).data());
}
