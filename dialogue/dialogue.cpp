#include "dialogue.hpp"

#include "console.hpp"

namespace {

// End of input can come at any read: finish the line the user was on.
int stop_at_end_of_input() {
    end_line();
    return 0;
}

std::optional<fraction> calculate(char letter, const fraction& left, const fraction& right) {
    switch (letter) {
        case 'A':
        case 'a':
            return left.add(right);
        case 'S':
        case 's':
            return left.subtract(right);
        case 'M':
        case 'm':
            return left.multiply(right);
        default:  // 'D' or 'd', the only letters left
            return left.divide(right);
    }
}

// Fills `operand` from a word that was read; false when the word was cut or
// holds a number beyond 32 bits.
bool take_operand(fraction& operand, word_reading reading, const word_buffer& word) {
    return reading == word_reading::whole &&
           operand.from_text(word.text()) != text_reading::out_of_range;
}

}  // namespace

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

std::optional<char> choose_operation() {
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

        const int key = read_key();
        if (key == end_of_input || !skip_input_char()) {
            return std::nullopt;
        }
        const char letter = static_cast<char>(key);
        switch (letter) {
            case 'm':
            case 'M':
                write_text("\n\nYou picked Multiplication!");
                return letter;
            case 'd':
            case 'D':
                write_text("\n\nYou picked Division!");
                return letter;
            case 'a':
            case 'A':
                write_text("\n\nYou picked Addition!");
                return letter;
            case 's':
            case 'S':
                write_text("\n\nYou picked Subtraction!");
                return letter;
            default:
                break;
        }
        write_text("\n\n-->Sorry, not a valid choice!");
        write_text("\n  PRESS A KEY TO SELECT ANOTHER CHOICE");
        if (read_key() == end_of_input || !skip_input_char()) {
            return std::nullopt;
        }
    }
}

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
        const auto letter = choose_operation();
        if (!letter) {
            return stop_at_end_of_input();
        }
        const operands_reading operands = read_operands(left, right);
        if (operands == operands_reading::input_ended) {
            return stop_at_end_of_input();
        }
        const auto value =
            operands == operands_reading::read ? calculate(*letter, left, right) : std::nullopt;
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
        const int key = read_key();
        if (key == end_of_input || !skip_input_char()) {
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
