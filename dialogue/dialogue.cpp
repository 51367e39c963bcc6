#include "dialogue.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "console.hpp"
#include "fraction.hpp"

namespace {

// End of input can come at any read: finish the line the user was on.
int stop_at_end_of_input(console& io) {
    io.end_line();
    return io.end_status();
}

// One row per menu choice, in the menu's order; either case of the letter
// picks it.
struct operation {
    char upper;
    char lower;
    std::string_view menu_line;
    std::string_view picked;
    // Called on the left operand with the right one as argument, which matters for division and
    // subtraction. Empty means the reduced result does not fit.
    std::optional<fraction> (fraction::*apply)(fraction) const;
};
constexpr std::array<operation, 4> operations{{
    {'M', 'm', "\n    ( M }-ultiplication", "\n\nYou picked Multiplication!", &fraction::multiply},
    {'A', 'a', "\n     ( A }-ddition", "\n\nYou picked Addition!", &fraction::add},
    {'D', 'd', "\n      ( D }-ivision", "\n\nYou picked Division!", &fraction::divide},
    {'S', 's', "\n       ( S }-ubtraction", "\n\nYou picked Subtraction!", &fraction::subtract},
}};

// An answer key and the character typed after it (its Enter) are taken
// together; end_of_input when either is missing.
int read_answer_key(console& io) {
    // The second character is dropped unseen, so it cannot answer the next prompt.
    const int key = io.read_key();
    if (key == end_of_input || !io.skip_input_char()) {
        return end_of_input;
    }
    return key;
}

// Fills `operand` from a word that was read; false when the word was cut or
// holds a number beyond 32 bits.
bool take_operand(fraction& operand, word_reading reading, const word_buffer& word) {
    // A cut word is never parsed, as its first part could pass for a valid but different number;
    // the operand then keeps its old value. A zero denominator is accepted here: 3/0 goes on to
    // the operation as it is.
    return reading == word_reading::whole &&
           operand.from_text(word.text()) != text_reading::out_of_range;
}

// False when input ended during the key wait.
bool show_title_box(console& io) {
    io.write_text("\n\\*********************************************/");
    io.write_text("\n \\    Name:       Tarvenquillost             / ");
    io.write_text("\n  \\   Class:      Velquorandissimbeltrax    /  ");
    io.write_text("\n   \\  Program:    Drumvelisparquondatenhox /   ");
    io.write_text("\n   /  Instructor: Ozrendaviculpeth         \\  ");
    io.write_text("\n  /   Section:    Fall:Section 001          \\ ");
    io.write_text("\n /    Date:       October 23rd, 98           \\");
    io.write_text("\n/*********************************************\\\n");
    io.write_text("\n\n\n\n\n\n---> PRESS ANY KEY TO ENTER YOUR CHOICE OF FRACTIONS!");
    return io.read_key() != end_of_input;
}

// Empty when input ended.
std::optional<operation> choose_operation(console& io) {
    // Repeats until a letter matches or input ends; a wrong key costs one more answer key before
    // the menu is drawn again.
    for (;;) {
        io.clear_screen();
        io.write_text("\a");
        io.write_text("\n\n                  --- ------- -------- ------------");
        io.write_text("\n     ---}  * * *  ZANTHIVORQUELLIMBRAXOPTUNDIVELSE!  * * * {---");
        io.write_text("\n                  --- ------- -------- ------------");
        io.end_line();
        io.write_text("\n\n> Please enter a choice:");
        for (const operation& choice : operations) {
            io.write_text(choice.menu_line);
        }
        io.end_line();
        io.write_text("Menu Choice?> ");

        const int key = read_answer_key(io);
        if (key == end_of_input) {
            return std::nullopt;
        }
        for (const operation& choice : operations) {
            if (key == choice.upper || key == choice.lower) {
                io.write_text(choice.picked);
                return choice;
            }
        }
        io.write_text("\n\n-->Sorry, not a valid choice!");
        io.write_text("\n  PRESS A KEY TO SELECT ANOTHER CHOICE");
        if (read_answer_key(io) == end_of_input) {
            return std::nullopt;
        }
    }
}

// Kept apart because out_of_range lets the conversation go on while input_ended stops it.
enum class operands_reading { read, out_of_range, input_ended };
operands_reading read_operands(console& io, fraction& left, fraction& right) {
    word_buffer word{};
    io.write_text("\n\n--> Enter two Fractions, in standard notation. (i.e. 3/4)");
    io.write_text("\n  Left Fraction:> ");
    const word_reading left_word = io.read_word(word);
    if (left_word == word_reading::input_ended) {
        return operands_reading::input_ended;
    }
    // Parsed before the next read, which reuses the same buffer.
    const bool left_fits = take_operand(left, left_word, word);
    io.write_text(" Right Fraction:> ");
    const word_reading right_word = io.read_word(word);
    if (right_word == word_reading::input_ended) {
        return operands_reading::input_ended;
    }
    // The right word is read and parsed even when the left one failed, so it is not left behind as
    // the answer to a later prompt.
    const bool right_fits = take_operand(right, right_word, word);
    return left_fits && right_fits ? operands_reading::read : operands_reading::out_of_range;
}

}  // namespace

int run_dialogue(console& io) {
    if (!show_title_box(io)) {
        return stop_at_end_of_input(io);
    }
    io.write_text("\n\n\n  Testing default Fraction Constructor:");
    io.write_text("\n  If you can read this, it was constructed properly.  (press a key)");
    if (io.read_key() == end_of_input) {
        return stop_at_end_of_input(io);
    }

    for (;;) {
        const auto chosen = choose_operation(io);
        if (!chosen) {
            return stop_at_end_of_input(io);
        }
        // Declared inside the loop, so each round starts again from 0/1.
        fraction left;
        fraction right;
        const operands_reading operands = read_operands(io, left, right);
        if (operands == operands_reading::input_ended) {
            return stop_at_end_of_input(io);
        }
        // Empty for two reasons that share one message: an operand did not fit, or the reduced
        // result does not. With A, 1/2 and 1/3 give (1*3 + 2*1)/(2*3) = 5/6. Dividing 1/2 by 0/1
        // still yields a value, 1/0, which is shown as a result with an infinite decimal.
        const auto result =
            operands == operands_reading::read ? (left.*chosen->apply)(right) : std::nullopt;
        if (result) {
            io.write_text("\nREDUCED FRACTION>:  ");
            // The text is a temporary array that lives until the end of this statement, and its
            // closing NUL marks where it stops.
            io.write_text(result->to_text().data());
            io.write_text("\nDECIMAL NOTATION>:  ");
            io.write_decimal(result->to_decimal());
        } else {
            io.write_text("\n-->Sorry, the numbers are out of range!");
        }

        io.write_text("\n\nWould you like to manipulate some more fractions?! (Y / N): ");
        const int go_on = read_answer_key(io);
        if (go_on == end_of_input) {
            return stop_at_end_of_input(io);
        }
        // Any key but Y or y ends the program, not just N.
        if (go_on != 'Y' && go_on != 'y') {
            io.write_text("\n\nFrom one fraction to another, thanks for playing!");
            io.write_text("\n-->Press any key to exit this reality");
            // Both outcomes exit with 0; the end of input only adds the finishing of the line.
            if (io.read_key() == end_of_input) {
                return stop_at_end_of_input(io);
            }
            return 0;
        }
    }
}
