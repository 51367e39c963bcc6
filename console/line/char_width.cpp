#include "char_width.hpp"

#include <algorithm>
#include <iterator>

#include "char_width_table.hpp"

namespace {

template <std::size_t N>
bool in(const char_range (&table)[N], char32_t code) {
    const auto* const after = std::upper_bound(
        std::begin(table), std::end(table), code,
        [](char32_t value, const char_range& range) { return value < range.first; });
    return after != std::begin(table) && code <= std::prev(after)->last;
}

}  // namespace

int char_width(char32_t code) {
    if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
        return 0;
    }
    if (code < 0x300) {
        return 1;
    }
    return in(char_widths::zero_width, code) ? 0 : in(char_widths::double_width, code) ? 2 : 1;
}
