// Every dialogue rule, played in the test process through a scripted console:
// the shared sessions, from the menu to the farewell, and the input ending
// wherever it can. The players through a terminal, pipes, Wine and a browser
// cover what each real console adds.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialogue.hpp"
#include "support/dialogue_scenarios.hpp"
#include "support/scripted_console.hpp"

namespace {

using namespace dialogue_scenarios;

void expect_played(const steps& session, const std::string& after_the_last = "") {
    scripted_console io(session);
    EXPECT_EQ(run_dialogue(io), 0);
    EXPECT_EQ(io.failure(), "");
    EXPECT_EQ(visible(io.written()), visible(io.shown() + after_the_last));
    EXPECT_TRUE(io.all_played());
}

TEST(DialogueRules, WholeSession) {
    steps session;
    for (const session_part& part : whole_session()) {
        session = session + part.played;
    }
    expect_played(session);
    // The input never ended, so a console's status for its end is not asked.
    scripted_console io(session, 2);
    EXPECT_EQ(run_dialogue(io), 0);
}

TEST(DialogueRules, BothOperandsOnOneLineAndTheRestOfTheMenuLine) {
    expect_played(greeting + choosing("a", "Addition") + calculating("1/2 1/3", "5/6", "0.833333") +
                  leaving);
    // The menu key's line loses its first character; the rest is the left operand.
    expect_played(greeting +
                  steps{shows(clear_screen + menu), press("a"), enter("x1/2"),
                        shows(picked("Addition") + operand_prompt + right_prompt), enter("1/3"),
                        shows(result("5/6", "0.833333") + go_on_question)} +
                  leaving);
}

TEST(DialogueRules, TheGoOnKeyTakesTheLineEndLeftAfterTheRightOperand) {
    expect_played(greeting + choosing("a", "Addition") +
                  steps{enter("1/2"), shows(right_prompt), enter("1/3"),
                        shows(result("5/6", "0.833333") + go_on_question)} +
                  leaving);
}

TEST(DialogueRules, WordsLongerThanFifteenCharactersAreOutOfRange) {
    expect_played(
        greeting + choosing("m", "Multiplication") +
        steps{enter("00000000000001/2 1/3"), shows(right_prompt + out_of_range + go_on_question)} +
        leaving);
}

class EndOfInputInProcess : public testing::TestWithParam<end_of_input_case> {};

TEST_P(EndOfInputInProcess, EndsTheLineAndTheRun) {
    expect_played(GetParam().before, "\n");
    // Input the console refused ends the same way, with the console's status.
    scripted_console io(GetParam().before, 2);
    EXPECT_EQ(run_dialogue(io), 2);
    EXPECT_EQ(visible(io.written()), visible(io.shown() + "\n"));
}

// A script's own line end after the go-on key is no step here, as on a
// terminal: the line end left after the right operand answers.
std::vector<end_of_input_case> in_process_cases() {
    std::vector<end_of_input_case> cases = end_of_input_cases();
    std::erase_if(cases, [](const end_of_input_case& c) {
        return std::string_view(c.name) == "RightAfterTheGoOnKey";
    });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Where, EndOfInputInProcess, testing::ValuesIn(in_process_cases()),
                         table_rows::row_name{});

}  // namespace
