// The console operations on POSIX: standard input and output, a terminal's
// key mode, and clearing through terminfo.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "console.hpp"
#include "input_queue.hpp"
#include "platform.hpp"
#include "terminal_echo.hpp"
#include "terminal_posix.hpp"
#include "terminfo_clear.hpp"
#include "text_encoding.hpp"

namespace {

// An open file left non-blocking by another program: wait as a blocking
// descriptor would have.
void wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

// Set once standard output fails for good; every read then reports end of input.
bool output_lost = false;

void write_all(int fd, std::string_view text, bool report_loss) {
    while (!text.empty()) {
        const ssize_t count = write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            wait_until_ready(fd, POLLOUT);
            continue;
        }
        if (count <= 0) {
            // Nobody reads any more (a closed pipe, a hung-up terminal): the
            // next read ends the session instead of talking to no one.
            output_lost = output_lost || report_loss;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

input_kind kind_of_standard_input() {
    if (isatty(STDIN_FILENO) == 1) {
        return input_kind::terminal;
    }
    return lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0 ? input_kind::file : input_kind::pipe;
}

// Ends the line it was on, as at the end of input, and the program.
[[noreturn]] void refuse_input() {
    write_all(STDOUT_FILENO, "\n", true);
    write_all(STDERR_FILENO, refused_input_message, false);
    write_all(STDERR_FILENO, "\n", false);
    _exit(refused_input_status);
}

// Standard input as the input queue reads it. On a terminal, line reads
// happen in its line mode and key reads in key mode, within a key wait.
class standard_input {
  public:
    // A script is read as text in whichever encoding it was saved.
    void read_as_text() { as_text_ = true; }

    // What to move back when `unused` bytes of text were not used.
    std::size_t raw_unused(std::size_t unused) const { return text_.raw_unused(unused); }

    read_result read_line(std::span<unsigned char> room) {
        if (as_text_) {
            return read_text(room);
        }
        for (;;) {
            const ssize_t count = read(STDIN_FILENO, room.data(), room.size());
            if (count > 0) {
                const auto got = static_cast<std::size_t>(count);
                return {got, read_end::none, waiting_.take(got)};
            }
            if (count < 0 && errno == EAGAIN) {
                wait_until_ready(STDIN_FILENO, POLLIN);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                return {};
            }
            return {0, read_end::ended};  // end of input, a hang-up, a read refused
        }
    }

    read_result read_key(std::span<unsigned char> room, bool follow_up) {
        if (wait_ == nullptr) {
            return {0, read_end::ended};
        }
        // A terminal sends a key's bytes together, so a short wait tells a
        // lone Escape from the start of a sequence.
        constexpr int follow_up_ms = 50;
        const int ready = wait_->wait_readable(follow_up ? follow_up_ms : -1);
        // What waited when key mode began was typed in line mode, and echoed.
        const int typed_ahead = wait_->waiting_at_entry();
        if (typed_ahead >= 0) {
            waiting_.now_waiting(static_cast<std::size_t>(typed_ahead), true);
        }
        if (ready == 0) {
            return {0, read_end::timed_out};
        }
        if (ready < 0) {
            return {0, read_end::ended};
        }
        return read_line(room);  // the queue counts whatever a key read gets as unechoed
    }

    bool unechoed_waiting() const { return waiting_.next_unechoed(); }

    // To the terminal itself, which is where its own echo would have gone.
    void echo(std::span<const unsigned char> bytes) {
        if (!terminal::line_mode_known()) {
            return;
        }
        const termios& mode = terminal::line_mode();
        const echo_rules rules{(mode.c_lflag & ECHO) != 0, (mode.c_lflag & ECHOCTL) != 0,
                               (mode.c_iflag & ICRNL) != 0};
        std::array<char, 256> text{};
        std::size_t used = 0;
        for (const unsigned char byte : bytes) {
            std::array<char, 2> space{};
            const std::string_view shown = echo_form(byte, rules, space);
            if (used + shown.size() > text.size()) {
                write_all(STDIN_FILENO, {text.data(), used}, false);
                used = 0;
            }
            for (const char c : shown) {
                text[used++] = c;
            }
        }
        write_all(STDIN_FILENO, {text.data(), used}, false);
    }

    // Bytes that came in key mode and wait in the terminal are not echoed.
    void begin_key_wait(terminal::key_wait& wait) { wait_ = &wait; }
    void end_key_wait() {
        if (wait_->in_key_mode()) {
            waiting_.now_waiting(static_cast<std::size_t>(terminal::key_wait::waiting()), false);
        }
        wait_ = nullptr;
    }

  private:
    read_result read_text(std::span<unsigned char> room) {
        for (;;) {
            const std::size_t got = text_.take(room);
            if (got > 0) {
                return {got};
            }
            if (text_.refused()) {
                refuse_input();
            }
            if (text_.finished()) {
                return {0, read_end::ended};
            }
            const std::span<unsigned char> raw = text_.raw_room();
            const ssize_t count = read(STDIN_FILENO, raw.data(), raw.size());
            if (count > 0) {
                text_.received(static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EAGAIN) {
                wait_until_ready(STDIN_FILENO, POLLIN);
            } else if (count < 0 && errno == EINTR) {
                return {};
            } else {
                text_.end();  // end of input, a hang-up, a read refused
            }
        }
    }

    terminal::key_wait* wait_ = nullptr;
    waiting_bytes waiting_;
    bool as_text_ = false;
    text_decoder text_;
};

standard_input source;

// The kind of standard input is known at its first use, not at start-up.
class standard_input_queue {
  public:
    input_kind kind() {
        if (!kind_) {
            kind_ = kind_of_standard_input();
            queue_.set_kind(*kind_);
            if (*kind_ != input_kind::terminal) {
                source.read_as_text();
            }
        }
        return *kind_;
    }

    input_queue<standard_input>& queue() {
        kind();
        return queue_;
    }

    // What was read ahead from a file and not used is given back at the end,
    // so that whoever reads the file next starts just past the last byte used.
    ~standard_input_queue() {
        static_assert(input_queue<standard_input>::capacity <= text_decoder::history);
        const std::size_t unused = source.raw_unused(queue_.unused());
        if (kind_ == input_kind::file && unused > 0) {
            lseek(STDIN_FILENO, -static_cast<off_t>(unused), SEEK_CUR);
        }
    }

  private:
    std::optional<input_kind> kind_;
    input_queue<standard_input> queue_{source, input_kind::pipe};
};

standard_input_queue input;

}  // namespace

namespace platform {

bool output_lost() {
    return ::output_lost;
}

int keyboard_key() {
    if (input.kind() != input_kind::terminal) {
        return not_a_keyboard;
    }
    terminal::key_wait wait;
    source.begin_key_wait(wait);
    const int key = input.queue().take_key();
    source.end_key_wait();
    return key == '\n' ? '\r' : key;  // Enter, as the terminal's line ends are kept
}

int peek_line() {
    return input.queue().peek();
}

void take_line() {
    input.queue().take();
}

}  // namespace platform

void write_text(std::string_view text) {
    write_all(STDOUT_FILENO, text, true);
}

void clear_screen() {
    if (isatty(STDOUT_FILENO) == 1) {
        write_terminfo_clear(write_text);
    }
}
