#include "dialogue.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "console.hpp"
#include "fraction.hpp"

namespace {

// End of input can come at any read: finish the line the user was on.
int stop_at_end_of_input() {
    end_line();
    return 0;
}

// One row per menu choice, tried in the menu's order; either case of the
// letter picks it.
struct operation {
    char upper;
    char lower;
    std::string_view picked;
    std::optional<fraction> (fraction::*apply)(fraction) const;
};
constexpr std::array<operation, 4> operations{{
    {'M', 'm', "\n\nYou picked Multiplication!", &fraction::multiply},
    {'D', 'd', "\n\nYou picked Division!", &fraction::divide},
    {'A', 'a', "\n\nYou picked Addition!", &fraction::add},
    {'S', 's', "\n\nYou picked Subtraction!", &fraction::subtract},
}};

// An answer key and the character typed after it (its Enter) are taken
// together; end_of_input when either is missing.
int read_answer_key() {
    const int key = read_key();
    if (key == end_of_input || !skip_input_char()) {
        return end_of_input;
    }
    return key;
}

// Fills `operand` from a word that was read; false when the word was cut or
// holds a number beyond 32 bits.
bool take_operand(fraction& operand, word_reading reading, const word_buffer& word) {
    return reading == word_reading::whole &&
           operand.from_text(word.text()) != text_reading::out_of_range;
}

// False when input ended during the key wait.
bool show_title_box() {
    write_text("\n\\*********************************************/");
    write_text("\n \\    Name:       Tarvenquillost             / ");
    write_text("\n  \\   Class:      Velquorandissimbeltrax    /  ");
    write_text("\n   \\  Program:    Drumvelisparquondatenhox /   ");
    write_text("\n   /  Instructor: Ozrendaviculpeth         \\  ");
    write_text("\n  /   Section:    Fall:Section 001          \\ ");
    write_text("\n /    Date:       October 23rd, 98           \\");
    write_text("\n/*********************************************\\\n");
    write_text("\n\n\n\n\n\n---> PRESS ANY KEY TO ENTER YOUR CHOICE OF FRACTIONS!");
    return read_key() != end_of_input;
}

// Empty when input ended.
std::optional<operation> choose_operation() {
    for (;;) {
        clear_screen();
        write_text("\a");
        write_text("\n\n                  --- ------- -------- ------------");
        write_text("\n     ---}  * * *  ZANTHIVORQUELLIMBRAXOPTUNDIVELSE!  * * * {---");
        write_text("\n                  --- ------- -------- ------------");
        end_line();
        write_text("\n\n> Please enter a choice:");
        write_text("\n    ( M }-ultiplication");
        write_text("\n     ( A }-ddition");
        write_text("\n      ( D }-ivision");
        write_text("\n       ( S }-ubtraction");
        end_line();
        write_text("Menu Choice?> ");

        const int key = read_answer_key();
        if (key == end_of_input) {
            return std::nullopt;
        }
        for (const operation& choice : operations) {
            if (key == choice.upper || key == choice.lower) {
                write_text(choice.picked);
                return choice;
            }
        }
        write_text("\n\n-->Sorry, not a valid choice!");
        write_text("\n  PRESS A KEY TO SELECT ANOTHER CHOICE");
        if (read_answer_key() == end_of_input) {
            return std::nullopt;
        }
    }
}

enum class operands_reading { read, out_of_range, input_ended };
operands_reading read_operands(fraction& left, fraction& right) {
    word_buffer word{};
    write_text("\n\n--> Enter two Fractions, in standard notation. (i.e. 3/4)");
    write_text("\n  Left Fraction:> ");
    const word_reading left_word = read_word(word);
    if (left_word == word_reading::input_ended) {
        return operands_reading::input_ended;
    }
    const bool left_fits = take_operand(left, left_word, word);
    write_text(" Right Fraction:> ");
    const word_reading right_word = read_word(word);
    if (right_word == word_reading::input_ended) {
        return operands_reading::input_ended;
    }
    const bool right_fits = take_operand(right, right_word, word);
    return left_fits && right_fits ? operands_reading::read : operands_reading::out_of_range;
}

}  // namespace

int run_dialogue() {
    char go_on = 'Y';
    fraction left;
    fraction right;
    if (!show_title_box()) {
        return stop_at_end_of_input();
    }

    [[maybe_unused]] const fraction check;
    write_text("\n\n\n  Testing default Fraction Constructor:");
    write_text("\n  If you can read this, it was constructed properly.  (press a key)");
    if (read_key() == end_of_input) {
        return stop_at_end_of_input();
    }

    fraction result;
    while (go_on == 'y' || go_on == 'Y') {
        const auto chosen = choose_operation();
        if (!chosen) {
            return stop_at_end_of_input();
        }
        const operands_reading operands = read_operands(left, right);
        if (operands == operands_reading::input_ended) {
            return stop_at_end_of_input();
        }
        const auto value =
            operands == operands_reading::read ? (left.*chosen->apply)(right) : std::nullopt;
        if (value) {
            result = *value;
            const fraction_text result_text = result.to_text();
            write_text("\nREDUCED FRACTION>:  ");
            write_text(result_text.data());
            write_text("\nDECIMAL NOTATION>:  ");
            write_decimal(result.to_decimal());
        } else {
            write_text("\n-->Sorry, the numbers are out of range!");
        }

        write_text("\n\nWould you like to manipulate some more fractions?! (Y / N): ");
        const int key = read_answer_key();
        if (key == end_of_input) {
            return stop_at_end_of_input();
        }
        go_on = static_cast<char>(key);
        if (go_on != 'Y' && go_on != 'y') {
            write_text("\n\nFrom one fraction to another, thanks for playing!");
            write_text("\n-->Press any key to exit this reality");
            if (read_key() == end_of_input) {
                return stop_at_end_of_input();
            }
        }
    }
    return 0;
}
