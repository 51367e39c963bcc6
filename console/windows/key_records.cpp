#include "key_records.hpp"

namespace {

constexpr int escape = 27;

bool is_high_surrogate(wchar_t unit) {
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xdc00 && unit <= 0xdfff;
}

// Keys that give no character but are pressed for their own sake. Escape is
// among them, since a console may send it without its character (Wine does).
// So is key code 0: Wine gives it to the keys it has no code for (Home and
// End as some terminals send them, old function keys); typed characters, IME
// text and the digits of an Alt code all come with a character or a code.
bool is_action_key(WORD virtual_key) {
    return virtual_key == 0 || virtual_key == VK_ESCAPE ||
           (virtual_key >= VK_PRIOR && virtual_key <= VK_HELP) ||  // arrows, Home, Insert...
           (virtual_key >= VK_F1 && virtual_key <= VK_F24) || virtual_key == VK_CLEAR ||
           virtual_key == VK_PAUSE || virtual_key == VK_APPS;
}

// Alt without Ctrl: Ctrl with Alt is AltGr, which types characters of its own.
bool alt_alone(const KEY_EVENT_RECORD& key) {
    constexpr DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
    constexpr DWORD ctrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
    return (key.dwControlKeyState & alt) != 0 && (key.dwControlKeyState & ctrl) == 0;
}

// Alt held down while the numeric pad types a character code: its keys then
// are the code's digits, not keys of their own. Wine's arrows, Home and Page
// Up lack the enhanced flag, so with Alt they look the same.
bool is_alt_code_digit(const KEY_EVENT_RECORD& key) {
    const WORD virtual_key = key.wVirtualKeyCode;
    const bool pad_digit = (virtual_key >= VK_PRIOR && virtual_key <= VK_DOWN) ||
                           virtual_key == VK_INSERT || virtual_key == VK_CLEAR ||
                           (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9);
    return pad_digit && (key.dwControlKeyState & ENHANCED_KEY) == 0 && alt_alone(key);
}

}  // namespace

int key_record_reader::take(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) {
        return no_key;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const wchar_t unit = key.uChar.UnicodeChar;
    if (!key.bKeyDown) {
        if (key.wVirtualKeyCode != VK_MENU) {
            return no_key;
        }
        // Releasing Alt ends a code typed on the numeric pad: its character,
        // or else the key press the digits were.
        const bool digits = alt_code_digits_;
        alt_code_digits_ = false;
        return unit != 0 ? character(unit) : digits ? escape : no_key;
    }
    if (unit == 0 && is_alt_code_digit(key)) {
        alt_code_digits_ = true;
        return no_key;
    }
    if (unit != 0) {
        if (alt_alone(key)) {
            // One key, as on a terminal, which sends Alt with a key as Escape
            // before it and cannot be told from Escape then the key typed quickly.
            high_surrogate_ = 0;
            return is_low_surrogate(unit) ? no_key : escape;
        }
        return character(unit);
    }
    high_surrogate_ = 0;
    return is_action_key(key.wVirtualKeyCode) ? escape : no_key;
}

int key_record_reader::character(wchar_t unit) {
    const wchar_t high = high_surrogate_;
    high_surrogate_ = 0;
    if (is_high_surrogate(unit)) {
        high_surrogate_ = unit;
        return no_key;
    }
    if (is_low_surrogate(unit)) {
        if (high == 0) {
            return no_key;  // half a character, nothing to read
        }
        const char32_t code = 0x10000 + ((static_cast<char32_t>(high) - 0xd800) << 10) +
                              (static_cast<char32_t>(unit) - 0xdc00);
        return static_cast<int>(0xf0 | (code >> 18));
    }
    if (unit < 0x80) {
        return unit;
    }
    if (unit < 0x800) {
        return 0xc0 | (unit >> 6);
    }
    return 0xe0 | (unit >> 12);
}
