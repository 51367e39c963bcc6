#pragma once

// The dialogue's sessions as data, shared by the tests that drive the built
// program: on a terminal, at a Wine console, through pipes, and in the web
// page, whose build exports them without any test framework.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenario.hpp"
#include "screen_texts.hpp"

namespace dialogue_scenarios {

using scenario::enter;
using scenario::press;
using scenario::shows;
using scenario::steps;
using scenario::type;
using namespace screen_texts;

// The title and the check screen, each answered with a key.
inline const steps greeting = {shows(title_box), press("t"), shows(check_screen), press("c")};

// From the menu to the left operand prompt.
inline steps choosing(std::string key, std::string_view operation) {
    return {shows(clear_screen + menu), press(std::move(key)), enter(""),
            shows(picked(operation) + operand_prompt)};
}

// Both operands typed on one line, through to the go-on question.
inline steps calculating(std::string operands, std::string_view text, std::string_view decimal) {
    return {enter(std::move(operands)),
            shows(right_prompt + result(text, decimal) + go_on_question)};
}

inline const steps leaving = {press("n"), shows(farewell), press("x")};

struct calculation {
    const char* key;
    const char* operation;
    const char* left;
    const char* right;
    std::string outcome;
    const char* go_on;
};

// Every operation by either case of its key, a result out of range, a
// division by zero, and both cases of "yes".
inline const std::vector<calculation> calculations = {
    {"A", "Addition", "1/2", "1/3", result("5/6", "0.833333"), "y"},
    {"s", "Subtraction", "3/4", "1/4", result("1/2", "0.5"), "Y"},
    {"M", "Multiplication", "2/3", "9/4", result("3/2", "1.5"), "y"},
    {"d", "Division", "1/2", "-1/4", result("2/-1", "-2"), "Y"},
    {"a", "Addition", "-1/2", "1/3", result("-1/6", "-0.166667"), "y"},
    {"S", "Subtraction", "1/4", "3/4", result("-1/2", "-0.5"), "y"},
    {"m", "Multiplication", "65536/1", "65536/1", out_of_range, "Y"},
    {"D", "Division", "1/2", "0/5", result("1/0", "inf"), "n"},
};

struct session_part {
    std::string name;  // for a failure message
    steps played;
};

// A whole session, each operand on a line of its own: a refused menu choice
// first, then every calculation above, then leaving.
inline std::vector<session_part> whole_session() {
    std::vector<session_part> parts{
        {"a refused choice", greeting + steps{shows(clear_screen + menu), press("x"), enter(""),
                                              shows(invalid_choice), press("k"), enter("")}}};
    for (const calculation& c : calculations) {
        // No Enter after the go-on key: the line end after the right operand
        // is what the program skips.
        parts.push_back({std::string(c.operation) + " by " + c.key,
                         choosing(c.key, c.operation) +
                             steps{enter(c.left), shows(right_prompt), enter(c.right),
                                   shows(c.outcome + go_on_question), press(c.go_on)}});
    }
    parts.push_back({"leaving", {shows(farewell), press("x")}});
    return parts;
}

// Where the input runs out, and what the program has shown by then; it then
// writes one line feed and ends with status 0. Played through pipes as a
// script, and at a line read also with Ctrl-D on a terminal.
struct end_of_input_case {
    const char* name;
    steps before;
    // The same through a pipe. An answer key takes the character after it
    // as its Enter: on a terminal the go-on key takes the line end left
    // after the right operand, in a script it needs one of its own.
    std::string script;
    bool at_line_read;  // at a key wait a terminal's Ctrl-D is a key
};

inline std::vector<end_of_input_case> end_of_input_cases() {
    const steps at_menu = greeting + steps{shows(clear_screen + menu)};
    const steps at_left_operand = greeting + choosing("a", "Addition");
    return {
        {"AtTheFirstKey", {shows(title_box)}, "", false},
        // The menu is not drawn.
        {"AtTheCheckScreensKey", {shows(title_box), press("t"), shows(check_screen)}, "t", false},
        {"InsteadOfEnterAfterTheMenuKey", at_menu + steps{press("a")}, "t\nc\na", true},
        {"AfterAnInvalidChoice",
         at_menu + steps{press("x"), enter(""), shows(invalid_choice), press("k")}, "t\nc\nx\nk",
         true},
        {"AtTheLeftOperand", at_left_operand, "t\nc\na\n", true},
        {"AtTheRightOperand", at_left_operand + steps{enter("1/2"), shows(right_prompt)},
         "t\nc\na\n1/2\n", true},
        // On a terminal, Ctrl-D right after "1/2" hands over the half line instead.
        {"RightAfterTheLeftOperand", at_left_operand + steps{type("1/2"), shows(right_prompt)},
         "t\nc\na\n1/2", false},
        // A script ending in its go-on key: no farewell.
        {"RightAfterTheGoOnKey",
         at_left_operand + calculating("1/2 1/3", "5/6", "0.833333") + steps{press("n")},
         "t\nc\na\n1/2 1/3\nn", false},
        {"AtTheLastKey",
         at_left_operand + calculating("1/2 1/3", "5/6", "0.833333") +
             steps{press("n"), shows(farewell)},
         "t\nc\na\n1/2 1/3\nn\n", false},
    };
}

// What the steps show, as a pipe gets it: without the screen clearing, which
// only a terminal gets.
inline std::string output_of(const steps& list) {
    std::string output;
    for (const scenario::step& next : list) {
        if (next.what == scenario::step::act::shows) {
            output += next.text;
        }
    }
    for (std::size_t at = output.find(clear_screen); at != std::string::npos;
         at = output.find(clear_screen, at)) {
        output.erase(at, clear_screen.size());
    }
    return output;
}

}  // namespace dialogue_scenarios
