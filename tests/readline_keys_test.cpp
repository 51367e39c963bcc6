// Keys at the operand prompt take the line readline would: each row's keys
// typed to bash's `read -e` and to the built program on pseudo-terminals with
// `iutf8`, the program's row on the screen after Enter judged against
// readline's line, and its result against that line's two fractions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fraction.hpp"
#include "support/readline_oracle.hpp"
#include "support/screen.hpp"
#include "support/screen_texts.hpp"
#include "support/table_rows.hpp"
#include "support/terminal_modes.hpp"
#include "support/terminal_session.hpp"

namespace {

using harness::terminal_session;
using table_rows::PrintTo;

const std::string prompt = "  Left Fraction:> ";
const std::string right_prompt = " Right Fraction:> ";
const std::string reduced = "REDUCED FRACTION>:  ";

const std::string left = "\x1b[D";
const std::string right = "\x1b[C";
const std::string up = "\x1b[A";
const std::string down = "\x1b[B";
const std::string left_ss3 = "\x1bOD";
const std::string right_ss3 = "\x1bOC";
const std::string up_ss3 = "\x1bOA";
const std::string down_ss3 = "\x1bOB";
const std::string home = "\x1b[H";
const std::string end = "\x1b[F";
const std::string home_ss3 = "\x1bOH";
const std::string end_ss3 = "\x1bOF";
const std::string del = "\x1b[3~";
const std::string ctrl_left = "\x1b[1;5D";
const std::string ctrl_right = "\x1b[1;5C";
const std::string han = "\xe6\xbc\xa2";
const std::string zi = "\xe5\xad\x97";
const std::string grin = "\xf0\x9f\x98\x80";
const std::string acute = "\xcc\x81";

std::string times(int n, const std::string& key) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += key;
    }
    return out;
}

struct keys_row {
    const char* name;
    std::vector<std::string> history;  // entered earlier, each a whole calculation
    std::vector<std::string> typed;    // each at a left operand's prompt, Enter included
};

// The sum the program shows for a line, from its first two words.
std::string sum_of(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : std::string(line) + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    words.resize(2);
    fraction a;
    fraction b;
    a.from_text(words[0]);
    b.from_text(words[1]);
    const std::optional<fraction> sum = a.add(b);
    return sum ? std::string(sum->to_text().data()) : std::string("out of range");
}

// The program, played to the menu; each line then typed at the left operand
// of an addition and its screen kept.
class program_at_prompts {
  public:
    program_at_prompts() : s_(FRACTIONS_PROGRAM, options()) {
        s_.expect_line_mode(*options().mode_at_start);
        s_.press_key("t");
        s_.press_key("c");
        shown_.feed(s_.output_until("Menu Choice?> "));
    }

    struct answer {
        std::string left_row;
        std::string right_row;
        std::string result;
    };

    // One calculation: the keys at the left operand's prompt, then, if
    // given, those at the right operand's.
    answer calculate(const std::string& left_keys, const std::string& right_keys = "") {
        s_.press_key("a");
        s_.type("\r");
        shown_.feed(s_.output_until(prompt));
        s_.type(left_keys);
        if (!right_keys.empty()) {
            shown_.feed(s_.output_until(right_prompt));
            s_.type(right_keys);
        }
        shown_.feed(s_.output_until(screen_texts::with_cr_lf(screen_texts::go_on_question)));
        answer rows;
        for (const std::string& row : shown_.shown_rows()) {
            if (row.starts_with(prompt)) {
                rows.left_row = row;
            } else if (row.starts_with(right_prompt)) {
                rows.right_row = row;
            } else if (row.starts_with(reduced)) {
                rows.result = row.substr(reduced.size());
            }
        }
        s_.press_key("y");
        shown_.feed(s_.output_until("Menu Choice?> "));
        return rows;
    }

  private:
    static harness::session_options options() {
        harness::session_options o;
        termios mode = harness::cooked_mode();
        mode.c_iflag |= IUTF8;
        o.mode_at_start = mode;
        return o;
    }

    terminal_session s_;
    screen shown_;
};

std::string without_trailing_blanks(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

class ReadlineKeys : public testing::TestWithParam<keys_row> {};

TEST_P(ReadlineKeys, TakeReadlinesLine) {
    if (const std::optional<std::string> missing = harness::readline_missing()) {
        GTEST_SKIP() << *missing;
    }
    const keys_row& row = GetParam();
    const std::optional<std::vector<std::string>> lines =
        harness::readline_lines(row.history, row.typed);
    ASSERT_TRUE(lines.has_value()) << "readline handed over no line";
    program_at_prompts program;
    for (const std::string& earlier : row.history) {
        program.calculate(earlier + "\r");
    }
    for (std::size_t i = 0; i < row.typed.size(); ++i) {
        const auto shown = program.calculate(row.typed[i]);
        const std::string& line = (*lines)[i];
        EXPECT_EQ(shown.left_row, without_trailing_blanks(prompt + line)) << "line " << i;
        EXPECT_EQ(shown.result, sum_of(line)) << "line " << i << ": \"" << line << "\"";
    }
}

const std::vector<std::string> two = {"1/2 1/3", "3/4 1/4"};

const keys_row rows[] = {
    {"LeftTwiceThenInsert", {}, {"1/2 1/3" + times(2, left) + "2\r"}},
    {"LeftAsSs3", {}, {"1/2 1/3" + times(2, left_ss3) + "2\r"}},
    {"RightBackToTheEnd", {}, {"1/2 1/3" + times(3, left) + times(2, right) + "9\r"}},
    {"RightAsSs3", {}, {"1/2 1/3" + times(3, left_ss3) + times(2, right_ss3) + "9\r"}},
    {"RightAtTheEndStays", {}, {"1/2 1/3" + right + "4\r"}},
    {"LeftAtTheStartStays", {}, {"/2 1/3" + times(9, left) + "1\r"}},
    {"HomeAndEnd", {}, {"/2 1/3" + home + "1" + end + "4\r"}},
    {"HomeAndEndAsSs3", {}, {"/2 1/3" + home_ss3 + "1" + end_ss3 + "4\r"}},
    {"CtrlAAndCtrlE",
     {},
     {"/2 1/3\x01"
      "1\x05"
      "4\r"}},
    {"CtrlLeftAWord", {}, {"1/2 1/3" + ctrl_left + "2\r"}},
    {"CtrlLeftTwiceThenCtrlRight", {}, {"1/2 1/3" + times(2, ctrl_left) + ctrl_right + "0\r"}},
    {"CtrlRightFromTheStart", {}, {"1/2 1/3\x01" + ctrl_right + "0\r"}},
    {"AltBAndAltF",
     {},
     {"1/2 1/3\x1b"
      "b\x1b"
      "b\x1b"
      "f0\r"}},
    {"AltFFromTheStart",
     {},
     {"1/2 1/3\x01\x1b"
      "f0\r"}},
    {"DeleteUnderTheCursor", {}, {"1/2 19/3" + times(3, left) + del + "\r"}},
    {"DeleteAtTheEndDoesNothing", {}, {"1/2 1/3" + del + "\r"}},
    {"CtrlKToTheEnd", {}, {"1/2 1/399" + times(2, left) + "\x0b\r"}},
    {"CtrlUKillsBeforeTheCursor", {}, {"9/9 1/2 1/3" + home + times(4, right) + "\x15\r"}},
    {"CtrlWTakesAWholeFraction",
     {},
     {"1/2 9/9\x17"
      "1/3\r"}},
    {"CtrlWInTheMiddle", {}, {"1/2 9/9 1/3" + times(4, left) + "\x17\r"}},
    {"AltBackspaceAWordOfDigits",
     {},
     {"1/2 1/39\x1b\x7f"
      "3\r"}},
    {"AltBackspaceInTheMiddle", {}, {"1/2 1/399" + times(2, left) + "\x1b\x7f\r"}},
    {"UpBringsBackTheLastLine", two, {up + "\r"}},
    {"UpTwiceAndDown", two, {times(2, up) + down + "\r"}},
    {"UpAsSs3", two, {times(2, up_ss3) + down_ss3 + "\r"}},
    {"UpPastTheOldestStays", two, {times(5, up) + "\r"}},
    {"DownPastTheNewestBringsBackTheLineTyped", two, {"1/5 1/5" + up + down + "\r"}},
    {"AnEditedRecalledLineIsNew",
     two,
     {up + "\x7f"
           "2\r",
      times(2, up) + "\r"}},
    {"TheNewLineIsTheNewest",
     two,
     {up + "\x7f"
           "2\r",
      up + "\r"}},
    {"UpEditedThenDownAndUpAgain",
     two,
     {up +
      "\x7f"
      "3" +
      down + up + "\r"}},
    {"AWideCharacterIsOneStep", {}, {"1/2 " + han + " 1/3" + times(5, left) + "\x7f\r"}},
    {"DeleteAWideCharacter", {}, {"1/2 " + han + "1/3" + home + times(4, right) + del + "\r"}},
    {"ACombiningMarkGoesWithItsLetter", {}, {"1/2 1/3e" + acute + left + "\x0b\r"}},
    {"CtrlWOverWideCharacters",
     {},
     {"1/2 " + han + zi +
      "\x17"
      "1/3\r"}},
    {"LeftOverAnEmoji", {}, {"1/2 1/" + grin + left + "3\x0b\r"}},
    {"InsertBeforeAWideCharacter", {}, {"1/2 /3" + han + times(3, left) + "1\r"}},
};

// One history for both prompts: Up at the right operand's brings back the
// left operand's line, just entered.
TEST(ReadlineHistory, UpAtTheRightPromptBringsBackTheLeftLine) {
    if (const std::optional<std::string> missing = harness::readline_missing()) {
        GTEST_SKIP() << *missing;
    }
    const std::optional<std::vector<std::string>> lines =
        harness::readline_lines({"1/3 1/3"}, {"1/2\r", up + "\r"});
    ASSERT_TRUE(lines.has_value() && lines->size() == 2) << "readline handed over no line";
    program_at_prompts program;
    program.calculate("1/3 1/3\r");
    const auto shown = program.calculate("1/2\r", up + "\r");
    EXPECT_EQ(shown.left_row, prompt + (*lines)[0]);
    EXPECT_EQ(shown.right_row, right_prompt + (*lines)[1]);
    EXPECT_EQ(shown.result, sum_of((*lines)[0] + " " + (*lines)[1]));
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadlineKeys, testing::ValuesIn(rows), table_rows::row_name{});

}  // namespace
