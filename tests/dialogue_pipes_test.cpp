// The built program driven end to end through plain pipes, as a script
// drives it: the same texts on every platform, line ends as it writes text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/dialogue_scenarios.hpp"
#include "support/program_through_pipes.hpp"
#include "support/screen_texts.hpp"
#include "support/table_rows.hpp"
#include "support/utf16_text.hpp"

namespace {

using namespace screen_texts;
using namespace std::string_literals;
using table_rows::PrintTo;
using table_rows::row_name;

// Exactly this output, nothing on standard error, exit status 0.
void expect_run(std::string_view input, std::string_view output) {
    const piped_run run = run_through_pipes(input);
    EXPECT_EQ(run.output, as_written(output));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_code, 0);
}

const std::string greeting_text = title_box + check_screen;

const std::string utf8_mark = "\xef\xbb\xbf";

// One menu choice through to the go-on question.
std::string calculation(std::string_view operation, std::string_view outcome) {
    return menu + picked(operation) + operand_prompt + right_prompt + std::string(outcome) +
           go_on_question;
}

struct pipe_case {
    const char* name;
    std::string input;
    std::string output;
};

class DialogueThroughPipes : public ::testing::TestWithParam<pipe_case> {};

TEST_P(DialogueThroughPipes, WritesExactlyThisAndExitsWithZero) {
    expect_run(GetParam().input, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DialogueThroughPipes,
    ::testing::Values(
        pipe_case{"WholeSession", "k\nk\nx\nk\na\n1/2 1/3\nn\nk\n",
                  greeting_text + menu + invalid_choice +
                      calculation("Addition", result("5/6", "0.833333")) + farewell},
        pipe_case{"EveryOperationAndBothAnswers",
                  "k\nk\nm\n2/3 9/4\ny\nS\n3/4 1/4\nY\nD\n1/2 -1/4\ny\na\n-1/2 1/3\nq\nk\n",
                  greeting_text + calculation("Multiplication", result("3/2", "1.5")) +
                      calculation("Subtraction", result("1/2", "0.5")) +
                      calculation("Division", result("2/-1", "-2")) +
                      calculation("Addition", result("-1/6", "-0.166667")) + farewell},
        pipe_case{"ProductOutOfRange", "k\nk\nm\n65536/1 65536/1\nn\nk\n",
                  greeting_text + calculation("Multiplication", out_of_range) + farewell},
        pipe_case{"NumberBeyond32Bits", "k\nk\na\n2147483648/1 0/1\ny\na\n2147483647/1 0/1\nn\nk\n",
                  greeting_text + calculation("Addition", out_of_range) +
                      calculation("Addition", result("2147483647/1", "2.14748e+09")) + farewell},
        // 16 characters are refused on either side, and the whole word is
        // consumed; 15 still fit.
        pipe_case{"WordLongerThan15Characters",
                  "k\nk\na\n1234567890/12345 1/2\ny\ns\n1/2 1000000000/30000\ny\n"
                  "a\n100000000/30000 0/1\nn\nk\n",
                  greeting_text + calculation("Addition", out_of_range) +
                      calculation("Subtraction", out_of_range) +
                      calculation("Addition", result("10000/3", "3333.33")) + farewell},
        // A word is its bytes up to white space, NUL included; the NUL only
        // ends the numerator's digits. Dropped, or taken for white space or
        // for the word's end, it would change the product.
        pipe_case{"NulInsideAnOperand",
                  "k\nk\nm\n3\0"
                  "9/4 1\nn\nk\n"s,
                  greeting_text + calculation("Multiplication", result("3/4", "0.75")) + farewell},
        pipe_case{"LargeAndInfiniteDecimals", "k\nk\nM\n1000/1 1000/1\ny\nd\n1/2 0/5\nn\nk\n",
                  greeting_text + calculation("Multiplication", result("1000000/1", "1e+06")) +
                      calculation("Division", result("1/0", "inf")) + farewell},
        // Both numbers lose digits in single precision, whose quotient
        // would show 5.96045.
        pipe_case{"DecimalOfAQuotientBeyondSinglePrecision",
                  "k\nk\nd\n100000007/1 16777243/1\nn\nk\n",
                  greeting_text + calculation("Division", result("100000007/16777243", "5.96046")) +
                      farewell},
        // The decimal is the single-precision quotient's.
        pipe_case{"DecimalOfAQuotientNearAHalf", "k\nk\nm\n1057459127/1 1/2114916111\nn\nk\n",
                  greeting_text +
                      calculation("Multiplication", result("1057459127/2114916111", "0.500001")) +
                      farewell},
        // An operand over zero is read as it is, not refused.
        pipe_case{"OperandWithAZeroDenominator", "k\nk\nm\n2/1 3/0\nn\nk\n",
                  greeting_text + calculation("Multiplication", result("6/0", "inf")) + farewell},
        // Far longer than the input buffer before the first key.
        pipe_case{"ScriptLongerThanTheInputBuffer",
                  std::string(5000, '\n') + "k\nk\na\n1/2 1/3\nn\nk\n",
                  greeting_text + calculation("Addition", result("5/6", "0.833333")) + farewell},
        // A script saved with CR LF line ends: each CR is white space too.
        pipe_case{"ScriptWithCrLfLineEnds", "k\r\nk\r\na\r\n1/2 1/3\r\nn\r\nk\r\n",
                  greeting_text + calculation("Addition", result("5/6", "0.833333")) + farewell},
        // Saved by Windows PowerShell, Notepad and the like: read as the same
        // text in UTF-8, each mark taken for no key.
        pipe_case{"ScriptSavedAsUtf16LittleEndian",
                  utf16(u"k\r\nk\r\nx\r\nk\r\na\r\n1/2 1/3\r\nn\r\nk\r\n"),
                  greeting_text + menu + invalid_choice +
                      calculation("Addition", result("5/6", "0.833333")) + farewell},
        pipe_case{"ScriptSavedAsUtf16BigEndian", utf16(u"k\nk\nm\n2/3 9/4\nn\nk\n", true),
                  greeting_text + calculation("Multiplication", result("3/2", "1.5")) + farewell},
        // As `cmd /u /c echo k> session.txt` writes it: UTF-16 without a mark.
        pipe_case{"ScriptSavedAsUtf16WithoutAMark",
                  utf16(u"k\r\nk\r\nx\r\nk\r\na\r\n1/2 1/3\r\nn\r\nk\r\n").substr(2),
                  greeting_text + menu + invalid_choice +
                      calculation("Addition", result("5/6", "0.833333")) + farewell},
        pipe_case{"ScriptSavedAsUtf16BigEndianWithoutAMark",
                  utf16(u"k\nk\nm\n2/3 9/4\nn\nk\n", true).substr(2),
                  greeting_text + calculation("Multiplication", result("3/2", "1.5")) + farewell},
        pipe_case{"ScriptWithAUtf8ByteOrderMark",
                  utf8_mark + "k\r\nk\r\na\r\n1/2 1/3\r\nn\r\nk\r\n",
                  greeting_text + calculation("Addition", result("5/6", "0.833333")) + farewell},
        // An operand is at most 15 bytes of UTF-8, which is what a terminal
        // sends: six two-byte characters after 1/2 fit, seven do not,
        // whether the script is UTF-8 or UTF-16.
        pipe_case{"OperandOfFifteenUtf8Bytes",
                  utf16(u"k\nk\na\n1/2\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 1/3\nn\nk\n"),
                  greeting_text + calculation("Addition", result("5/6", "0.833333")) + farewell},
        pipe_case{"OperandOfSeventeenUtf8BytesFromUtf16",
                  utf16(u"k\nk\na\n1/2\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 1/3\nn\nk\n"),
                  greeting_text + calculation("Addition", out_of_range) + farewell},
        pipe_case{"OperandOfSeventeenUtf8Bytes",
                  "k\nk\na\n1/2\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 1/3\nn\nk\n",
                  greeting_text + calculation("Addition", out_of_range) + farewell},
        // From U+0800 on a character is three bytes: four fit, five do not.
        pipe_case{"OperandOfFifteenUtf8BytesInThreeByteCharacters",
                  utf16(u"k\nk\na\n1/2\u0800\u0800\u0800\u0800 1/3\nn\nk\n"),
                  greeting_text + calculation("Addition", result("5/6", "0.833333")) + farewell},
        pipe_case{"OperandOfEighteenUtf8BytesInThreeByteCharacters",
                  utf16(u"k\nk\na\n1/2\u0800\u0800\u0800\u0800\u0800 1/3\nn\nk\n"),
                  greeting_text + calculation("Addition", out_of_range) + farewell}),
    row_name{});

struct refused_case {
    const char* name;
    std::string input;
    std::string output;  // the dialogue up to the read that met the fault
};

class InputThatIsNotText : public ::testing::TestWithParam<refused_case> {};

// Nothing from the fault on is used: the line is ended as at the end of
// input, one line says why, and the status is not 0.
TEST_P(InputThatIsNotText, IsRefusedWithOneLineAndAStatusOfTwo) {
    const piped_run run = run_through_pipes(GetParam().input);
    EXPECT_EQ(run.output, as_written(GetParam().output + "\n"));
    EXPECT_EQ(run.errors, as_written("fractions: standard input is not text (UTF-8 or UTF-16)\n"));
    EXPECT_EQ(run.exit_code, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, InputThatIsNotText,
    ::testing::Values(
        refused_case{"Utf32", "\xff\xfe\0\0k\0\0\0\n\0\0\0"s, title_box},
        refused_case{"Utf32WithoutAMark", "k\0\0\0\n\0\0\0k\0\0\0\n\0\0\0"s, title_box},
        // A NUL in every second byte at first, then a character that has none.
        refused_case{"Utf16WithoutAMarkNotPlainly", utf16(u"k\nk\n\u20ac\nk\n").substr(2),
                     title_box},
        refused_case{"Utf16BrokenOffInAUnit", utf16(u"k\nk\na\n1/2") + "\n",
                     greeting_text + menu + picked("Addition") + operand_prompt},
        refused_case{"Utf16WithHalfASurrogatePair", utf16(u"k\nk\na\n1/2 \xd83d/3\nn\nk\n"),
                     greeting_text + menu + picked("Addition") + operand_prompt + right_prompt}),
    row_name{});

struct offset_case {
    const char* name;
    std::string input;
    std::string rest;
};

class InputFromAFile : public ::testing::TestWithParam<offset_case> {};

// Whoever reads the same open file next starts just past the last byte the
// session used, however far the program read ahead and whatever it dropped.
TEST_P(InputFromAFile, IsLeftJustPastTheLastByteUsed) {
    const file_run run = run_on_file(GetParam().input);
    EXPECT_EQ(run.rest, GetParam().rest);
    EXPECT_EQ(run.exit_code, 0);
}

const std::string session = "k\nk\na\n1/2 1/3\nn\nk";
const std::u16string session16 = u"k\nk\na\n1/2 1/3\nn\nk";

INSTANTIATE_TEST_SUITE_P(
    Files, InputFromAFile,
    ::testing::Values(offset_case{"Bytes", session + "\nthe next line\n", "\nthe next line\n"},
                      offset_case{"CrLfLineEnds",
                                  "k\r\nk\r\na\r\n1/2 1/3\r\nn\r\nk\r\nnext\r\nmore\r\n",
                                  "\r\nnext\r\nmore\r\n"},
                      offset_case{"LongerThanEveryBuffer",
                                  std::string(9000, '\n') + session + "\r\nnext\n", "\r\nnext\n"},
                      offset_case{"Utf8ByteOrderMark", utf8_mark + session + " \u00e9t\u00e9\n",
                                  " \u00e9t\u00e9\n"},
                      // The rest is the file's own UTF-16, without a mark of its own.
                      offset_case{"Utf16", utf16(session16 + u"\r\n\u00e9t\U0001F600\r\n"),
                                  utf16(u"\r\n\u00e9t\U0001F600\r\n").substr(2)},
                      offset_case{"Utf16WithoutAMark", utf16(session16 + u"\r\nnext\r\n").substr(2),
                                  utf16(u"\r\nnext\r\n").substr(2)}),
    row_name{});

class EndOfInputThroughPipes
    : public ::testing::TestWithParam<dialogue_scenarios::end_of_input_case> {};

// The script ends wherever the program may be reading; the places where a
// line is read are also ended by Ctrl-D on a terminal in dialogue_test.
TEST_P(EndOfInputThroughPipes, EndsTheLineAndTheRun) {
    expect_run(GetParam().script, dialogue_scenarios::output_of(GetParam().before) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Where, EndOfInputThroughPipes,
                         ::testing::ValuesIn(dialogue_scenarios::end_of_input_cases()), row_name{});

}  // namespace
