// The console operations on POSIX: standard input and output, the terminal
// owned while the program reads, and clearing through terminfo.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "console.hpp"
#include "input_queue.hpp"
#include "platform.hpp"
#include "terminal_posix.hpp"
#include "terminfo_clear.hpp"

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

// Standard input as the input queue reads it: a terminal in the program's
// line mode or key mode, or a pipe or file as it is.
class standard_input {
  public:
    read_result read_line(std::span<unsigned char> room) {
        return read_terminal(room, false, -1);
    }

    read_result read_key(std::span<unsigned char> room, bool follow_up) {
        // A terminal sends a key's bytes together, so a short wait tells a
        // lone Escape from the start of a sequence.
        constexpr int follow_up_ms = 50;
        return read_terminal(room, true, follow_up ? follow_up_ms : -1);
    }

    line_settings settings() { return terminal::settings(); }

    void echo(std::string_view text) {
        if (!text.empty() && terminal::output() >= 0) {
            write_all(terminal::output(), text, false);
        }
    }

    void raise(line_discipline::signal_key key) { terminal::raise_signal(key); }

    bool is_terminal = false;

  private:
    read_result read_terminal(std::span<unsigned char> room, bool for_a_key, int timeout_ms) {
        if (is_terminal) {
            switch (terminal::wait_readable(for_a_key, timeout_ms)) {
                case terminal::wait_result::readable:
                    break;
                case terminal::wait_result::timed_out:
                    return {0, read_end::timed_out};
                case terminal::wait_result::continued:
                    return {0, read_end::continued};
                case terminal::wait_result::failed:
                    return {0, read_end::ended};
            }
        }
        for (;;) {
            const ssize_t count = read(STDIN_FILENO, room.data(), room.size());
            if (count > 0) {
                return {static_cast<std::size_t>(count)};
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
};

standard_input source;

// The kind of standard input is known at its first use, not at start-up.
class standard_input_queue {
  public:
    input_kind kind() {
        if (!kind_) {
            kind_ = kind_of_standard_input();
            source.is_terminal = *kind_ == input_kind::terminal;
            queue_.set_kind(*kind_);
        }
        return *kind_;
    }

    input_queue<standard_input>& queue() {
        kind();
        return queue_;
    }

    // The user's terminal back; and what was read ahead from a file and not
    // used is given back, so that whoever reads the file next starts just
    // past the last byte used.
    ~standard_input_queue() {
        terminal::give_back();
        if (kind_ == input_kind::file && queue_.unused() > 0) {
            lseek(STDIN_FILENO, -static_cast<off_t>(queue_.unused()), SEEK_CUR);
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
    const int key = input.queue().take_key();
    terminal::end_key_wait();
    return key;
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
    // The line editing's columns count what the terminal showed.
    if (terminal::output() == STDOUT_FILENO) {
        input.queue().note_output(text);
    }
}

void clear_screen() {
    if (isatty(STDOUT_FILENO) == 1) {
        write_terminfo_clear(write_text);
    }
}
