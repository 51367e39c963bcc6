// The web console's line editing as a table: the keys typed, what the
// terminal is sent back, and what the line reader is handed.

#include "line_discipline.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

struct row {
    const char* name;
    std::string typed;
    std::string echo;
    // Each line handed over, and "<end>" or "<interrupt>" where input ends.
    std::vector<std::string> handed;
};

void PrintTo(const row& r, std::ostream* out) {
    *out << r.name;
}

struct outcome {
    std::string echo;
    std::vector<std::string> handed;
};

// Keys are taken one at a time from the front, as the web console takes
// them from what the terminal sent.
outcome play(line_discipline& discipline, std::string_view typed) {
    outcome got;
    std::span<const unsigned char> rest(reinterpret_cast<const unsigned char*>(typed.data()),
                                        typed.size());
    while (!rest.empty()) {
        const line_discipline::key_result key = discipline.take_key(rest);
        EXPECT_GT(key.used, 0u);
        if (key.used == 0) {
            break;
        }
        rest = rest.subspan(key.used);
        got.echo += key.echo;
        const std::span<const unsigned char> line = discipline.line();
        switch (key.what) {
            case line_discipline::event::editing:
                break;
            case line_discipline::event::line_ended:
                got.handed.emplace_back(line.begin(), line.end());
                break;
            case line_discipline::event::input_ended:
                got.handed.emplace_back("<end>");
                break;
            case line_discipline::event::interrupted:
                got.handed.emplace_back("<interrupt>");
                break;
        }
    }
    return got;
}

class LineDiscipline : public testing::TestWithParam<row> {};

TEST_P(LineDiscipline, EchoesAndHandsOverWhatATerminalWould) {
    line_discipline discipline;
    const outcome got = play(discipline, GetParam().typed);
    EXPECT_EQ(got.echo, GetParam().echo);
    EXPECT_EQ(got.handed, GetParam().handed);
}

const std::string erase = "\b \b";

const row rows[] = {
    {"TextAndEnter", "1/2 1/3\r", "1/2 1/3\r\n", {"1/2 1/3\n"}},
    {"LineFeedEndsALineToo", "a\n", "a\r\n", {"a\n"}},
    {"EveryLineOnItsOwn", "a\rb\r\r", "a\r\nb\r\n\r\n", {"a\n", "b\n", "\n"}},
    {"Utf8PassesThrough",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r\n",
     {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n"}},
    {"ControlCharactersShownAsCaretNeverRaw",
     "a\x01\t\x07\x1f\0b\r"s,
     "a^A^I^G^_^@b\r\n",
     {"a\x01\t\x07\x1f\0b\n"s}},
    // ESC ] starts nothing here: it is Alt+], and the rest is text.
    {"PastedTitleSequenceArrivesAsText", "\x1b]0;x\x07\r", "0;x^G\r\n", {"0;x\x07\n"}},
    {"C1ControlShownAsItsSevenBitForm",
     "\xc2\x9b"
     "2J\r",
     "^[[2J\r\n",
     {"\xc2\x9b"
      "2J\n"}},
    {"SequencesAndAltKeysAreLeftOutWhole",
     // A clear, an arrow, F1, F5, Ctrl+Left, Escape, then Alt+2
     "1\x1b[2J\x1b[A\x1bOP\x1b[15~\x1b[1;5D\x1b\x1b"
     "2\r",
     "1\r\n",
     {"1\n"}},
    {"BytesThatAreNoCharacterAreLeftOut",
     "a\xff\x80\xc3"
     "b\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\r",
     "ab\r\n",
     {"ab\n"}},
    {"BackspaceErasesOne",
     "12\x7f"
     "3\r",
     "12" + erase + "3\r\n",
     {"13\n"}},
    {"CtrlHErasesOne", "12\b3\r", "12" + erase + "3\r\n", {"13\n"}},
    {"DeleteKeyErasesOne", "12\x1b[3~3\r", "12" + erase + "3\r\n", {"13\n"}},
    {"ErasingAUtf8CharacterTakesItWhole",
     "a\xe2\x82\xac\x7f\r",
     "a\xe2\x82\xac" + erase + "\r\n",
     {"a\n"}},
    {"ErasingACaretFormTakesBothColumns", "a\x01\x7f\r", "a^A" + erase + erase + "\r\n", {"a\n"}},
    {"ErasingAC1FormTakesItsThreeColumns",
     "a\xc2\x90\x7f\r",
     "a^[P" + erase + erase + erase + "\r\n",
     {"a\n"}},
    {"NothingToEraseOnAnEmptyLine", "\x7f\x1b[3~a\r", "a\r\n", {"a\n"}},
    {"CtrlUErasesTheLine",
     "ab c\x15"
     "d\r",
     "ab c" + erase + erase + erase + erase + "d\r\n",
     {"d\n"}},
    {"CtrlWErasesTheWordAndTheBlanksAfterIt",
     "1/2 3/4 \t\x17"
     "5/6\r",
     "1/2 3/4 ^I" + erase + erase + erase + erase + erase + erase + "5/6\r\n",
     {"1/2 5/6\n"}},
    {"CtrlWOnABlankLineErasesIt",
     "  \x17"
     "a\r",
     "  " + erase + erase + "a\r\n",
     {"a\n"}},
    {"CtrlDOnAnEmptyLineIsEndOfInput", "\x04", "", {"<end>"}},
    {"CtrlDAfterTextHandsItOverWithoutAnEnd", "1/2\x04\x04", "1/2", {"1/2", "<end>"}},
    {"TextHandedOverIsNoLongerErased",
     "ab\x04\x7f"
     "c\r",
     "abc\r\n",
     {"ab", "c\n"}},
    {"CtrlCDropsTheLine", "1/2\x03", "1/2^C", {"<interrupt>"}},
    {"CtrlCOnAnEmptyLine", "\x03", "^C", {"<interrupt>"}},
};

INSTANTIATE_TEST_SUITE_P(Keys, LineDiscipline, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<row>& r) { return r.param.name; });

// A full line takes only its end: a key that would not fit rings instead,
// and erasing makes room again.
TEST(LineDisciplineLimit, AFullLineRingsAndKeepsRoomForItsEnd) {
    line_discipline discipline;
    const std::string most(line_discipline::capacity - 1, 'a');
    const outcome got = play(discipline, most +
                                             "b\xc3\xa9\x7f"
                                             "c\r");
    EXPECT_EQ(got.echo, most + "\a\a" + erase + "c\r\n");
    ASSERT_EQ(got.handed.size(), 1u);
    EXPECT_EQ(got.handed[0], most.substr(1) + "c\n");
}

}  // namespace
