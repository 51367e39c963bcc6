#pragma once

// terminfo strings written without their delays: a delay such as "$<50>"
// would become padding for the line speed, and no terminal that runs this
// program needs it.

#include <string_view>

// The next piece of `rest` before a delay, which is taken out with it.
inline std::string_view next_undelayed_piece(std::string_view& rest) {
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        if (rest[i] != '$' || rest[i + 1] != '<') {
            continue;
        }
        std::size_t end = i + 2;
        while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == '.' ||
                                     rest[end] == '*' || rest[end] == '/')) {
            ++end;
        }
        if (end > i + 2 && end < rest.size() && rest[end] == '>') {
            const std::string_view piece(rest.data(), i);
            rest.remove_prefix(end + 1);
            return piece;
        }
    }
    const std::string_view piece = rest;
    rest = {};
    return piece;
}
