// How the Windows console's input records become keys: made-up records in,
// the keys a key wait returns out.

#include "key_records.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/input_records.hpp"
#include "support/table_rows.hpp"

namespace {

constexpr DWORD shift = SHIFT_PRESSED;
constexpr DWORD ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD alt = LEFT_ALT_PRESSED;
constexpr DWORD enhanced = ENHANCED_KEY;

INPUT_RECORD down(WORD virtual_key, wchar_t character = 0, DWORD state = 0) {
    return key_record(true, virtual_key, character, state);
}

INPUT_RECORD up(WORD virtual_key, wchar_t character = 0, DWORD state = 0) {
    return key_record(false, virtual_key, character, state);
}

// A key pressed and let go, as a console records it.
std::vector<INPUT_RECORD> press(WORD virtual_key, wchar_t character = 0, DWORD state = 0) {
    return {down(virtual_key, character, state), up(virtual_key, character, state)};
}

// Alt pressed, these records, Alt let go with no character.
std::vector<INPUT_RECORD> alt_held(const std::vector<INPUT_RECORD>& records) {
    std::vector<INPUT_RECORD> all{down(VK_MENU, 0, alt)};
    all.insert(all.end(), records.begin(), records.end());
    all.push_back(up(VK_MENU));
    return all;
}

INPUT_RECORD other_event(WORD type) {
    INPUT_RECORD record{};
    record.EventType = type;
    return record;
}

struct records_case {
    const char* name;
    std::vector<INPUT_RECORD> records;
    std::vector<int> keys;
};

void PrintTo(const records_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<INPUT_RECORD> operator+(std::vector<INPUT_RECORD> a,
                                    const std::vector<INPUT_RECORD>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class KeyRecords : public ::testing::TestWithParam<records_case> {};

TEST_P(KeyRecords, GiveTheseKeysAndNoOthers) {
    key_record_reader reader;
    std::vector<int> keys;
    for (const INPUT_RECORD& record : GetParam().records) {
        const int k = reader.take(record);
        if (k != key_record_reader::no_key) {
            keys.push_back(k);
        }
    }
    EXPECT_EQ(keys, GetParam().keys);
}

constexpr int escape = 27;

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyRecords,
    ::testing::Values(
        records_case{"LetterOnceThoughReleased", press('A', L'a'), {'a'}},
        records_case{"ShiftAloneIsNoKeyButShiftedLetterIs",
                     std::vector{down(VK_SHIFT, 0, shift)} + press('Y', L'Y', shift) +
                         std::vector{up(VK_SHIFT)},
                     {'Y'}},
        records_case{"ModifiersAndLocksAloneAreNoKeys",
                     press(VK_CONTROL, 0, ctrl) + press(VK_MENU, 0, alt) + press(VK_LWIN) +
                         press(VK_CAPITAL) + press(VK_NUMLOCK) + press(VK_SCROLL),
                     {}},
        // Processed input is off during a key wait, so Ctrl-C is a record.
        records_case{"CtrlCIsThree",
                     std::vector{down(VK_CONTROL, 0, ctrl)} + press('C', 3, ctrl) +
                         std::vector{up(VK_CONTROL)},
                     {3}},
        // Only a line that starts with it ends input; at a key wait it is a key.
        records_case{"CtrlZIsTwentySix", press('Z', 26, ctrl), {26}},
        records_case{"EnterIsThirteen", press(VK_RETURN, L'\r'), {13}},
        records_case{"EscapeWithOrWithoutItsCharacter",
                     press(VK_ESCAPE, escape) + press(VK_ESCAPE),
                     {escape, escape}},
        records_case{"ArrowAndFunctionKeysAreOneKeyEach",
                     press(VK_UP, 0, enhanced) + press(VK_F5) + press(VK_F1) +
                         press(VK_DELETE, 0, enhanced) + press(VK_HOME, 0, enhanced),
                     {escape, escape, escape, escape, escape}},
        records_case{"MenuKeyIsOneKey", press(VK_APPS, 0, enhanced), {escape}},
        records_case{"AltWithArrowIsStillOneKey", press(VK_LEFT, 0, alt | enhanced), {escape}},
        // Wine gives Alt with an arrow, Home or Page Up without the enhanced
        // flag, as if Alt typed a code on the numeric pad; letting Alt go
        // brings no character, so the digits were a key press.
        records_case{"WinesAltWithArrowHomeOrPageUpIsOneKeyEach",
                     alt_held(press(VK_UP, 0, alt)) + alt_held(press(VK_HOME, 0, alt)) +
                         alt_held(press(VK_PRIOR, 0, alt)),
                     {escape, escape, escape}},
        records_case{"AltCodeWithoutACharacterIsOneKey",
                     alt_held(press(VK_NUMPAD0, 0, alt) + press(VK_NUMPAD0, 0, alt)),
                     {escape}},
        // Wine's Home and End as some terminals send them, and keys it has no code for.
        records_case{"KeyCodeZeroWithoutACharacterIsOneKey", press(0) + press(0), {escape, escape}},
        // A terminal sends Alt+a as Escape then a: one key, never the letter
        // (Wine makes the same records of Escape then a typed quickly).
        records_case{"AltWithACharacterIsOneKeyReadAsEscape",
                     alt_held(press('A', L'a', alt)) + alt_held(press(VK_RETURN, L'\r', alt)) +
                         alt_held(press(0, 0xd83d, alt) + press(0, 0xde00, alt)),
                     {escape, escape, escape}},
        // Ctrl with Alt is AltGr, which types characters of its own.
        records_case{"AltGrCharacterIsTheCharacter",
                     press('Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED),
                     {'@'}},
        records_case{"EventsOtherThanKeysAreSkipped",
                     std::vector{other_event(MOUSE_EVENT), other_event(WINDOW_BUFFER_SIZE_EVENT),
                                 other_event(FOCUS_EVENT), other_event(MENU_EVENT)} +
                         press('N', L'n'),
                     {'n'}},
        // The first byte of the UTF-8 form: never an ASCII letter, although
        // U+0159 cut to a char would be 'Y'.
        records_case{"CharactersBeyondAsciiReadAsTheirUtf8LeadByte",
                     press(0, 0x0159) + press(0, 0x00e9) + press(0, 0x20ac),
                     {0xc5, 0xc3, 0xe2}},
        records_case{"SurrogatePairIsOneKey",
                     std::vector{down(0, 0xd83d), down(0, 0xde00), up(0, 0xd83d), up(0, 0xde00)},
                     {0xf0}},
        // A key pressed between the halves ends the pair: the second half
        // alone is no key.
        records_case{"KeyBetweenTheHalvesOfAPairLeavesNoStrayKey",
                     std::vector{down(0, 0xd83d)} + press('K', L'k') +
                         std::vector{down(0, 0xde00), down(0, 0xd83d)} + press(VK_UP, 0, enhanced) +
                         std::vector{down(0, 0xde00)},
                     {'k', escape}},
        records_case{"LoneHalvesOfAPairAreDropped",
                     std::vector{down(0, 0xde00), down(0, 0xd83d)} + press('K', L'k'),
                     {'k'}},
        // Alt held while the numeric pad types 0233 (Num Lock off, then on):
        // the digits are no keys, the character comes with Alt's release.
        records_case{"AltCodeIsOneKey",
                     std::vector{down(VK_MENU, 0, alt)} + press(VK_INSERT, 0, alt) +
                         press(VK_NEXT, 0, alt) + press(VK_NEXT, 0, alt) +
                         press(VK_NUMPAD3, 0, alt) + std::vector{up(VK_MENU, 0x00e9)},
                     {0xc3}}),
    table_rows::row_name{});

}  // namespace
