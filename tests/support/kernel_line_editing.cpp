#include "kernel_line_editing.hpp"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>

#include "line_editor.hpp"
#include "linux_terminal.hpp"
#include "terminal.hpp"

namespace oracle {

namespace {

// Owns both ends of a pseudo-terminal: the master stands for keyboard and screen, the slave for
// what the program reads and writes. After a failed openpty() both are -1 and open() is false.
class pseudo_terminal {
  public:
    explicit pseudo_terminal(const termios& mode) {
        termios start = mode;
        if (openpty(&master_, &slave_, nullptr, &start, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        // With both ends non-blocking, the collecting loops below end when nothing is left instead
        // of hanging.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        fcntl(slave_, F_SETFL, O_NONBLOCK);
    }
    ~pseudo_terminal() {
        if (master_ >= 0) {
            close(master_);
            close(slave_);
        }
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    bool open() const { return master_ >= 0; }

    void type(std::string_view bytes) { write_all(master_, bytes); }
    void write_out(std::string_view bytes) { write_all(slave_, bytes); }

    // Every read the program could make now. A read that finds nothing first
    // waits for the terminal to finish with what was typed, so this is all.
    std::vector<std::string> reads() {
        std::vector<std::string> got;
        for (;;) {
            char buffer[8192];
            const ssize_t count = read(slave_, buffer, sizeof buffer);
            if (count < 0) {
                return got;
            }
            // A count of 0 is an end of file typed in line mode. It is kept as "" and reading goes
            // on, since more input may follow it; only a failing read ends the loop.
            got.emplace_back(buffer, static_cast<std::size_t>(count));
        }
    }

    std::string screen_bytes() {
        std::string got;
        for (;;) {
            char buffer[8192];
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) {
                return got;
            }
            got.append(buffer, static_cast<std::size_t>(count));
        }
    }

  private:
    static void write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t count = write(fd, bytes.data(), bytes.size());
            if (count <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
    }

    int master_ = -1;
    int slave_ = -1;
};

}  // namespace

termios line_mode() {
    // No signal keys or flow control: a pseudo-terminal with no job would
    // only flush for them.
    termios mode = fresh_linux_line_mode();
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    return mode;
}

edited kernel_edits(const termios& mode, std::string_view prompt, std::string_view typed) {
    pseudo_terminal terminal(mode);
    if (!terminal.open()) {
        return {{}, {}, true};
    }
    terminal.write_out(prompt);
    terminal.type(typed);
    // Braced initializers are evaluated left to right, so the reads come first and the echo of all
    // that was typed is there when the screen is collected.
    return {terminal.reads(), terminal.screen_bytes()};
}

edited program_edits(const termios& mode, std::string_view prompt, std::string_view typed) {
    pseudo_terminal terminal(terminal::line_reading_mode(mode));
    if (!terminal.open()) {
        return {{}, {}, true};
    }
    line_editor discipline;
    discipline.configure(terminal::settings_of(mode));
    terminal.write_out(prompt);
    discipline.note_output(prompt);
    terminal.type(typed);
    edited got;
    for (const std::string& read : terminal.reads()) {
        for (const char c : read) {
            const line_editor::event what = discipline.take(static_cast<unsigned char>(c));
            terminal.write_out(discipline.echo());
            if (what == line_editor::event::line_ended || what == line_editor::event::input_ended) {
                const auto line = discipline.line();
                got.lines.emplace_back(line.begin(), line.end());
            }
        }
    }
    got.shown = terminal.screen_bytes();
    return got;
}

std::string visible(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so a typed one cannot be taken for the start of a
        // code: ESC gives \x1b, a backslash \x5c.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

}  // namespace oracle
