// The Windows build through pipes whose lines end in a carriage return alone,
// each line sent only once the program has answered the one before: a reader
// that waits for a line feed after the carriage return never answers.

#include "support/pipe_conversation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_texts.hpp"

namespace {

using namespace screen_texts;

TEST(PipeConversation, LinesEndingInACarriageReturnAloneAreAnsweredAtOnce) {
    const std::vector<pipe_turn> turns = {
        {title_box, "k\r"},      {check_screen, "k\r"},
        {menu, "a\r"},           {picked("Addition") + operand_prompt, "1/2\r"},
        {right_prompt, "1/3\r"}, {result("5/6", "0.833333") + go_on_question, "n\r"},
        {farewell, "k\r"},
    };
    std::string output;
    for (const pipe_turn& turn : turns) {
        output += turn.answer;
    }
    const piped_run run = converse_through_pipes(turns);
    EXPECT_EQ(run.output, as_written(output));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
