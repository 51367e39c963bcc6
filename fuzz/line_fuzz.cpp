// The line editor against Linux's own line editing, on random keys under
// random settings: the lines a read is handed and every byte sent to the
// screen must be the same. Kept within what both do alike: no cursor keys,
// no word erase, no echo styles the editor left out, no signal or flow-control keys
// (a pseudo-terminal with no job would only flush for them), lines shorter
// than a terminal's, no terminal width (beyond the kernel's way), and no CR
// under ICRNL (the program reads it translated already, so Ctrl-V cannot keep
// it a CR).
//
// Then the drawing: on a screen of a random width, drawn by libvterm, the
// rows show the prompt and the line held, wrapped as the terminal wraps
// them, and the cursor where the line's cursor is, whatever keys came.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "char_width.hpp"
#include "fuzz_bytes.hpp"
#include "kernel_line_editing.hpp"
#include "line_editor.hpp"
#include "line_screen.hpp"
#include "screen.hpp"

namespace {

void set(tcflag_t& flags, tcflag_t flag, bool on) {
    flags = on ? flags | flag : flags & ~flag;
}

termios random_mode(fuzz_bytes& in) {
    termios mode = oracle::line_mode();
    const tcflag_t local[] = {ECHO, ECHONL, ECHOCTL, IEXTEN};
    for (const tcflag_t flag : local) {
        set(mode.c_lflag, flag, in.flip());
    }
    set(mode.c_iflag, IUTF8, in.flip());
    set(mode.c_iflag, ICRNL, in.flip());
    set(mode.c_oflag, ONLCR, in.flip());
    if (in.flip()) {
        mode.c_oflag = (mode.c_oflag & ~static_cast<tcflag_t>(TABDLY)) | TAB3;  // tabs as spaces
    }
    // Now and then a key moved to a letter, where it is easy to hit.
    for (const int key : {VERASE, VKILL, VLNEXT, VREPRINT, VEOF, VEOL, VEOL2}) {
        if ((in.byte() & 7) == 0) {
            mode.c_cc[key] = static_cast<cc_t>('a' + in.byte() % 26);
        }
    }
    return mode;
}

struct glyph {
    std::string bytes;
    unsigned columns;
    std::size_t end;  // in the text, past it
};

// Controls as ^X, a UTF-8 character whole.
std::vector<glyph> glyphs_of(std::string_view text) {
    std::vector<glyph> glyphs;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20 || lead == 0x7f) {
            glyphs.push_back({"^", 1, i + 1});
            glyphs.push_back({std::string(1, static_cast<char>(lead ^ 0x40)), 1, i + 1});
            ++i;
            continue;
        }
        std::size_t length = lead < 0xc2 || lead > 0xf4 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        std::size_t whole = 1;
        while (whole < length && i + whole < text.size() &&
               (static_cast<unsigned char>(text[i + whole]) & 0xc0) == 0x80) {
            ++whole;
        }
        if (whole < length) {
            // Cut short (a byte taken literally): one replacement character.
            glyphs.push_back({"\xef\xbf\xbd", 1, i + whole});
            i += whole;
            continue;
        }
        if (length == 1 && lead >= 0x80) {
            glyphs.push_back({"\xef\xbf\xbd", 1, i + 1});
            ++i;
            continue;
        }
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        }
        glyphs.push_back({std::string(text.substr(i, length)),
                          static_cast<unsigned>(char_width(code)), i + length});
        i += length;
    }
    return glyphs;
}

// The prompt and line as rows `width` wide, a wide character that does not
// fit begun on the next row; and the cell the cursor shows on, `cursor`
// bytes into the text: where the next character goes, or the last column
// while a full row's wrap is pending.
struct laid_out {
    std::vector<std::string> rows;
    std::pair<int, int> cursor;
    bool pending = false;  // a full row's wrap
};

laid_out lay_out(std::string_view text, std::size_t cursor, unsigned width) {
    const std::vector<glyph> glyphs = glyphs_of(text);
    laid_out out{{""}, {0, 0}, false};
    unsigned column = 0;
    unsigned marks = 0;
    bool placed = false;
    for (const glyph& g : glyphs) {
        if (column + g.columns > width) {
            out.rows.emplace_back();
            column = 0;
        }
        if (!placed && g.end > cursor) {
            out.cursor = {static_cast<int>(out.rows.size()) - 1, static_cast<int>(column)};
            if (column >= width) {
                out.cursor = {out.cursor.first + 1, 0};  // before a mark, past a full row
            }
            placed = true;
        }
        // libvterm keeps six characters a cell: a base and five marks.
        marks = g.columns == 0 ? marks + 1 : 0;
        if (marks <= 5) {
            out.rows.back() += g.bytes;
        }
        column += g.columns;
    }
    if (!placed) {
        out.cursor = {static_cast<int>(out.rows.size()) - 1,
                      static_cast<int>(std::min(column, width - 1))};
        out.pending = column >= width;
    }
    for (std::string& row : out.rows) {
        row.erase(row.find_last_not_of(' ') + 1);
    }
    while (!out.rows.empty() && out.rows.back().empty()) {
        out.rows.pop_back();
    }
    return out;
}

// The screen shows the prompt and the line held, the cursor on its cell.
void check_screen(const screen& drawn, const line_editor& editor, const std::string& prompt,
                  unsigned columns) {
    const auto held = editor.line();
    const std::string line(held.begin(), held.end());
    const laid_out expected = lay_out(prompt + line, prompt.size() + editor.cursor(), columns);
    // At a full row's end the cursor waits in its last column, or is put on
    // the next row's first: either way the next character goes there.
    const bool wrap_made = expected.pending && drawn.cursor().first == expected.cursor.first + 1 &&
                           drawn.cursor().second == 0;
    if (drawn.shown_rows() != expected.rows || (drawn.cursor() != expected.cursor && !wrap_made)) {
        for (const std::string& row : drawn.shown_rows()) {
            std::fprintf(stderr, "shown  |%s|\n", row.c_str());
        }
        for (const std::string& row : expected.rows) {
            std::fprintf(stderr, "held   |%s|\n", row.c_str());
        }
        for (const unsigned char c : line) {
            std::fprintf(stderr, "%02x ", c);
        }
        std::fprintf(stderr, "cursor shown %d,%d, held %d,%d\n", drawn.cursor().first,
                     drawn.cursor().second, expected.cursor.first, expected.cursor.second);
        std::abort();
    }
}

bool plain_ascii(std::span<const unsigned char> line) {
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Keys as people press them, the cursor keys among them, at a random width
// and with resizes; after each, libvterm's screen must show the prompt and
// exactly the line held, the cursor on its cell. A resize reflows what is
// shown, as VTE and tmux do; it comes with the cursor at the line's end and
// the line plain, where a reflow is the same in every terminal.
void check_drawing(fuzz_bytes& in) {
    unsigned columns = 8 + in.byte() % 40;
    // A prompt shorter than a row: libvterm drops a mark written right after
    // a row the prompt filled.
    const std::string prompt(1 + in.byte() % std::min(24u, columns - 1), '>');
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
                                     "\x05",
                                     "\x0b",
                                     "\x1b[D",
                                     "\x1b[D",
                                     "\x1b[C",
                                     "\x1b[H",
                                     "\x1bOF",
                                     "\x1b[1;5D",
                                     "\x1b"
                                     "f",
                                     "\x1b\x7f",
                                     "\x1b[3~",
                                     "\x1b[A",
                                     "\x1b[B",
                                     "\x1b[1;2C",
                                     "\x1b[5~",
                                     "\n",
                                     "\xc3\xa9",
                                     "\xcc\x81",
                                     "\xe6\xbc\xa2",
                                     "\xf0\x9f\x98\x80",
                                     "\x02"};
    line_editor editor;
    editor.set_screen(xterm_screen(columns));
    editor.note_output(prompt);
    auto drawn = std::make_unique<screen>(64, static_cast<int>(columns));
    drawn->feed(prompt);
    for (int count = 0; count < 120 && !in.empty(); ++count) {
        const unsigned char choice = in.byte();
        if (choice == 0xff && plain_ascii(editor.line())) {
            for (const char c : std::string_view("\x1b[F")) {
                editor.take(static_cast<unsigned char>(c));
                drawn->feed(editor.echo());
            }
            if (!plain_ascii(editor.line())) {
                continue;  // the End was taken literally
            }
            check_screen(*drawn, editor, prompt, columns);
            const auto held = editor.line();
            const unsigned wider =
                std::max(8u + in.byte() % 40, static_cast<unsigned>(prompt.size()) + 1);
            if (wider == columns) {
                continue;  // no resize: the terminal's cursor stays where it was
            }
            columns = wider;
            drawn = std::make_unique<screen>(64, static_cast<int>(columns));
            drawn->feed(prompt);
            drawn->feed(std::string(held.begin(), held.end()));
            editor.set_screen(xterm_screen(columns));
            continue;
        }
        bool ended = false;
        for (const char c : keys[choice % std::size(keys)]) {
            const line_editor::event what = editor.take(static_cast<unsigned char>(c));
            drawn->feed(editor.echo());
            ended = ended || what == line_editor::event::line_ended;
        }
        if (ended) {
            // The next line, after the prompt on a screen of its own.
            editor.note_output(prompt);
            drawn = std::make_unique<screen>(64, static_cast<int>(columns));
            drawn->feed(prompt);
            editor.take('a');
            drawn->feed(editor.echo());
        }
    }
    // Ctrl-V waits for the key it takes literally: one more key ends the wait.
    editor.take('a');
    drawn->feed(editor.echo());
    check_screen(*drawn, editor, prompt, columns);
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
    // Keys from a small alphabet, so that the editing keys come often;
    // beyond ASCII only where the kernel knows UTF-8, and whole.
    const bool utf8 = (mode.c_iflag & IUTF8) != 0;
    const std::string_view keys[] = {"a",  "b",    "_",    " ",    "1",        "/",
                                     "\t", "\x7f", "\x15", "\x16", "\x12",     "\x04",
                                     "\n", "\x02", "\x1d", "\r",   "\xc3\xa9", "\xe2\x82\xac"};
    const std::size_t choices = std::size(keys) - (utf8 ? 0 : 2);
    std::string typed;
    while (!in.empty() && typed.size() < 200) {
        const std::string_view key = keys[in.byte() % choices];
        if (key == "\r" && (mode.c_iflag & ICRNL) != 0) {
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
        std::fprintf(stderr, "typed  %s\nkernel %s\nshown  %s\n", oracle::visible(typed).c_str(),
                     oracle::visible(kernel.shown).c_str(), oracle::visible(program.shown).c_str());
        for (std::size_t i = 0; i < kernel.lines.size() || i < program.lines.size(); ++i) {
            std::fprintf(
                stderr, "line %zu: %s | %s\n", i,
                i < kernel.lines.size() ? oracle::visible(kernel.lines[i]).c_str() : "-",
                i < program.lines.size() ? oracle::visible(program.lines[i]).c_str() : "-");
        }
        std::abort();
    }
    return 0;
}
