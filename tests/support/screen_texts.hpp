#pragma once

// What the program writes, as it writes it: every screen text of the
// dialogue, shared by the tests that drive the built program; and how its
// bytes show in a failure message.

#include <cstdio>
#include <string>
#include <string_view>

namespace screen_texts {

inline const std::string title_box =
    "\n\\*********************************************/"
    "\n \\    Name:       Tarvenquillost             / "
    "\n  \\   Class:      Velquorandissimbeltrax    /  "
    "\n   \\  Program:    Drumvelisparquondatenhox /   "
    "\n   /  Instructor: Ozrendaviculpeth         \\  "
    "\n  /   Section:    Fall:Section 001          \\ "
    "\n /    Date:       October 23rd, 98           \\"
    "\n/*********************************************\\\n"
    "\n\n\n\n\n\n---> PRESS ANY KEY TO ENTER YOUR CHOICE OF FRACTIONS!";

inline const std::string check_screen =
    "\n\n\n  Testing default Fraction Constructor:"
    "\n  If you can read this, it was constructed properly.  (press a key)";

// Without the screen clearing, which only a terminal gets.
inline const std::string menu =
    "\a"
    "\n\n                  --- ------- -------- ------------"
    "\n     ---}  * * *  ZANTHIVORQUELLIMBRAXOPTUNDIVELSE!  * * * {---"
    "\n                  --- ------- -------- ------------"
    "\n"
    "\n\n> Please enter a choice:"
    "\n    ( M }-ultiplication"
    "\n     ( A }-ddition"
    "\n      ( D }-ivision"
    "\n       ( S }-ubtraction"
    "\n"
    "Menu Choice?> ";

inline const std::string clear_screen = "\x1b[H\x1b[2J";

inline const std::string invalid_choice =
    "\n\n-->Sorry, not a valid choice!"
    "\n  PRESS A KEY TO SELECT ANOTHER CHOICE";

inline const std::string operand_prompt =
    "\n\n--> Enter two Fractions, in standard notation. (i.e. 3/4)"
    "\n  Left Fraction:> ";

inline const std::string right_prompt = " Right Fraction:> ";

inline const std::string out_of_range = "\n-->Sorry, the numbers are out of range!";

inline const std::string result_line = "\nREDUCED FRACTION>:  ";

inline const std::string decimal_line = "\nDECIMAL NOTATION>:  ";

inline const std::string go_on_question =
    "\n\nWould you like to manipulate some more fractions?! (Y / N): ";

inline const std::string farewell =
    "\n\nFrom one fraction to another, thanks for playing!"
    "\n-->Press any key to exit this reality";

inline constexpr std::string_view operations[] = {"Multiplication", "Division", "Addition",
                                                  "Subtraction"};

inline std::string picked(std::string_view operation) {
    return "\n\nYou picked " + std::string(operation) + "!";
}

inline std::string result(std::string_view text, std::string_view decimal) {
    return result_line + std::string(text) + decimal_line + std::string(decimal);
}

// A text with a carriage return before each line feed: as a terminal
// delivers the program's output, and as text is written on Windows.
inline std::string with_cr_lf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Makes bytes readable in a failure message.
inline std::string visible(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace screen_texts
