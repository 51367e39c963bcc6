#pragma once

// A session as data: what the program shows and what the person does, in
// order. A player carries the steps out its own way: a terminal_session byte
// for byte, the Wine console test on a rendered screen.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scenario {

struct step {
    enum class act { shows, press, enter, type } what;
    std::string text;
};

using steps = std::vector<step>;

// The program writes this text next.
inline step shows(std::string text) {
    return {step::act::shows, std::move(text)};
}

// A key (whatever bytes it sends), pressed once the program awaits one.
inline step press(std::string keys) {
    return {step::act::press, std::move(keys)};
}

// A line and Enter, typed once the program reads lines; the echo is seen.
inline step enter(std::string line) {
    return {step::act::enter, std::move(line)};
}

// Bytes typed as they are once the program reads lines, echo not awaited.
inline step type(std::string bytes) {
    return {step::act::type, std::move(bytes)};
}

inline steps operator+(steps first, const steps& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

template <typename Player>
concept player = requires(Player& p, std::string_view text) {
    p.expect(text);
    p.press_key(text);
    p.enter_line(text);
    p.type(text);
};

template <player Player>
void play(Player& p, const steps& list) {
    for (const step& next : list) {
        switch (next.what) {
            case step::act::shows:
                p.expect(next.text);
                break;
            case step::act::press:
                p.press_key(next.text);
                break;
            case step::act::enter:
                p.enter_line(next.text);
                break;
            case step::act::type:
                p.type(next.text);
                break;
        }
    }
}

}  // namespace scenario
