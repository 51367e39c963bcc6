// The program's line editing against Linux's own, on random keys under random
// settings: the lines a read is handed and every byte sent to the screen must
// be the same. Kept within what both do alike: no signal or flow-control keys
// (a pseudo-terminal with no job would only flush for them), lines shorter
// than a terminal's, no terminal width (beyond the kernel's way), and no CR
// under ICRNL (the program reads it translated already, so Ctrl-V cannot keep
// it a CR).
//
// Then the drawing beyond the kernel's: on a screen of a random width, drawn
// by libvterm, the rows show the prompt and the line held, wrapped as the
// terminal wraps them, whatever was erased before.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "char_width.hpp"
#include "fuzz_bytes.hpp"
#include "kernel_line_editing.hpp"
#include "line_editor.hpp"
#include "screen.hpp"

namespace {

void set(tcflag_t& flags, tcflag_t flag, bool on) {
    flags = on ? flags | flag : flags & ~flag;
}

termios random_mode(fuzz_bytes& in) {
    termios mode = oracle::line_mode();
    const tcflag_t local[] = {ECHO, ECHOE, ECHOK, ECHOKE, ECHONL, ECHOPRT, ECHOCTL, IEXTEN};
    for (const tcflag_t flag : local) {
        set(mode.c_lflag, flag, in.flip());
    }
    set(mode.c_iflag, IUTF8, in.flip());
    set(mode.c_iflag, ICRNL, in.flip());
    set(mode.c_oflag, ONLCR, in.flip());
    // Tabs as spaces are counted by the terminal's output, which cannot know
    // that ECHOPRT's echo of a UTF-8 character moves the column one back.
    if (in.flip() && (mode.c_lflag & ECHOPRT) == 0) {
        mode.c_oflag |= XTABS;
    }
    // Now and then a key moved to a letter, where it is easy to hit.
    for (const int key : {VERASE, VKILL, VWERASE, VLNEXT, VREPRINT, VEOF, VEOL, VEOL2}) {
        if ((in.byte() & 7) == 0) {
            mode.c_cc[key] = static_cast<cc_t>('a' + in.byte() % 26);
        }
    }
    return mode;
}

// The prompt and line as rows `width` wide: controls as ^X, a wide
// character that does not fit begun on the next row.
std::vector<std::string> rows_of(std::string_view text, unsigned width) {
    struct glyph {
        std::string bytes;
        unsigned columns;
    };
    std::vector<glyph> glyphs;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20 || lead == 0x7f) {
            glyphs.push_back({"^", 1});
            glyphs.push_back({std::string(1, static_cast<char>(lead ^ 0x40)), 1});
            ++i;
            continue;
        }
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        }
        glyphs.push_back(
            {std::string(text.substr(i, length)), static_cast<unsigned>(char_width(code))});
        i += length;
    }
    std::vector<std::string> rows(1);
    unsigned column = 0;
    for (const glyph& g : glyphs) {
        if (column + g.columns > width) {
            rows.emplace_back();
            column = 0;
        }
        rows.back() += g.bytes;
        column += g.columns;
    }
    for (std::string& row : rows) {
        row.erase(row.find_last_not_of(' ') + 1);
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

void check_drawing(fuzz_bytes& in) {
    screen_settings xterm;
    xterm.columns = 8 + in.byte() % 40;
    xterm.up = "\x1b[A";
    xterm.left = "\b";
    xterm.right = "\x1b[C";
    xterm.to_start = "\r";
    xterm.clear_rest = "\x1b[K";
    const std::string prompt(in.byte() % 24, '>');
    const std::string_view keys[] = {"a",
                                     "_",
                                     " ",
                                     "1",
                                     "/",
                                     "\x7f",
                                     "\x7f",
                                     "\x15",
                                     "\x17",
                                     "\x16",
                                     "\x01",
                                     "\x1b",
                                     "\xc3\xa9",
                                     "\xe6\xbc\xa2",
                                     "\xf0\x9f\x98\x80"};
    line_editor discipline;
    discipline.set_screen(xterm);
    discipline.note_output(prompt);
    screen drawn(64, static_cast<int>(xterm.columns));
    drawn.feed(prompt);
    for (int count = 0; count < 120 && !in.empty(); ++count) {
        for (const char c : keys[in.byte() % std::size(keys)]) {
            discipline.take(static_cast<unsigned char>(c));
            drawn.feed(discipline.echo());
        }
    }
    // Ctrl-V waits for the key it takes literally: one more key ends the wait.
    discipline.take('a');
    drawn.feed(discipline.echo());
    const auto held = discipline.line();
    const std::string line(held.begin(), held.end());
    if (drawn.shown_rows() != rows_of(prompt + line, xterm.columns)) {
        for (const std::string& row : drawn.shown_rows()) {
            std::fprintf(stderr, "shown  |%s|\n", row.c_str());
        }
        for (const std::string& row : rows_of(prompt + line, xterm.columns)) {
            std::fprintf(stderr, "held   |%s|\n", row.c_str());
        }
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    if (size > 0 && (data[size - 1] & 1) != 0) {
        check_drawing(in);
        return 0;
    }
    const termios mode = random_mode(in);
    std::string prompt(in.byte() % 24, '>');
    if (in.flip()) {
        prompt += '\t';
    }
    // Keys from a small alphabet, so that the editing keys come often.
    const std::string keys = "ab_ 1/\t\x7f\x15\x17\x16\x12\x04\n\x01\x1b\xc3\xa9\xe2\x82\xac\x85\r";
    std::string typed;
    while (!in.empty() && typed.size() < 200) {
        const char key = keys[in.byte() % keys.size()];
        if (key == '\r' && (mode.c_iflag & ICRNL) != 0) {
            continue;
        }
        typed += key;
    }
    const oracle::edited kernel = oracle::kernel_edits(mode, prompt, typed);
    const oracle::edited program = oracle::program_edits(mode, prompt, typed);
    // The kernel drops echo past the room it keeps for it.
    constexpr std::size_t kernel_echo_room = 2048;
    if (kernel.failed || program.failed || program.shown.size() > kernel_echo_room) {
        return 0;
    }
    if (!(kernel == program)) {
        std::abort();
    }
    return 0;
}
