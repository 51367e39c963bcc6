// The standard console on POSIX: standard input as a terminal, a pipe or a
// file, standard output held until the program waits, and clearing through
// terminfo.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console.hpp"
#include "input_queue.hpp"
#include "terminal.hpp"
#include "terminfo.hpp"
#include "terminfo_text.hpp"
#include "text_encoding.hpp"
#include "word_reader.hpp"

namespace {

input_kind kind_of_standard_input() {
    if (isatty(STDIN_FILENO) == 1) {
        return input_kind::terminal;
    }
    return lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0 ? input_kind::file : input_kind::pipe;
}

bool output_is_a_pipe() {
    struct stat status {};
    return fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Standard input as the input queue reads it: a terminal in the program's
// line mode or key mode, or a pipe or file as text in whichever encoding it
// was saved. What the program wrote is handed over before every wait.
class standard_input {
  public:
    explicit standard_input(bool is_terminal) : is_terminal_(is_terminal) {}

    read_result read_line(std::span<unsigned char> room) {
        return is_terminal_ ? read(room, terminal::reading::lines, -1) : read_text(room);
    }

    // Text in no encoding it can read was reached: the input ends there.
    bool refused() const { return refused_; }

    // What to move back when `unused` bytes of text were not used.
    std::size_t raw_unused(std::size_t unused) const { return text_.raw_unused(unused); }

    read_result read_key(std::span<unsigned char> room, bool follow_up) {
        // A terminal sends a key's bytes together, so a short wait tells a
        // lone Escape from the start of a sequence.
        constexpr int follow_up_ms = 50;
        return read(room, terminal::reading::keys, follow_up ? follow_up_ms : -1);
    }

    line_settings settings() const { return device_.settings(); }

    screen_settings screen() {
        screen_settings shown = terminfo_screen();
        shown.columns = device_.columns();
        return shown;
    }

    key_names keys() const { return terminfo_keys(); }

    void echo(std::string_view text) { device_.echo(text); }

    void raise(line_editor::signal_key key) { device_.raise_signal(key); }

    // The descriptors it reads and writes, with what they need from start to end.
    terminal::device& device() { return device_; }
    const terminal::device& device() const { return device_; }

  private:
    read_result read(std::span<unsigned char> room, terminal::reading mode, int timeout_ms) {
        device_.hand_over();
        if (device_.output_lost()) {
            return {0, read_end::ended};  // nobody to ask
        }
        if (is_terminal_) {
            switch (device_.wait_readable(mode, timeout_ms)) {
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
            const ssize_t count = ::read(device_.input(), room.data(), room.size());
            if (count > 0) {
                return {static_cast<std::size_t>(count)};
            }
            if (count < 0 && errno == EAGAIN) {
                // Left non-blocking by another program: wait as a blocking
                // descriptor would have.
                pollfd ready{device_.input(), POLLIN, 0};
                poll(&ready, 1, -1);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                return {};
            }
            return {0, read_end::ended};  // end of input, a hang-up, a read refused
        }
    }

    read_result read_text(std::span<unsigned char> room) {
        for (;;) {
            const std::size_t got = text_.take(room);
            if (got > 0) {
                return {got};
            }
            if (text_.refused()) {
                refused_ = true;
                return {0, read_end::ended};
            }
            if (text_.finished()) {
                return {0, read_end::ended};
            }
            const read_result raw = read(text_.raw_room(), terminal::reading::lines, -1);
            if (raw.count > 0) {
                text_.received(raw.count);
            } else if (raw.end == read_end::ended) {
                text_.end();
            } else {
                return {};
            }
        }
    }

    bool is_terminal_;
    terminal::device device_{STDIN_FILENO, STDOUT_FILENO};
    text_decoder text_;
    bool refused_ = false;
};

}  // namespace

struct standard_console::parts {
    parts()
        : kind(kind_of_standard_input()),
          output_is_terminal(isatty(STDOUT_FILENO) == 1),
          source(kind == input_kind::terminal),
          queue(source, kind) {
        source.device().begin(kind);
        // Pastes come bracketed where the line is drawn, so that their
        // brackets can be told from keys; a terminal that cannot draw it
        // (TERM=dumb, a hardcopy) is sent no sequence it would print.
        source.device().bracket_pastes(!terminfo_screen().up.empty());
        // The line editing's columns count what the terminal showed: the
        // program's output, straight or through a pipe that reaches it
        // (fractions | tee log).
        const int echo = source.device().echo_output();
        shown_with_echo = kind == input_kind::terminal && echo >= 0 &&
                          (echo == STDOUT_FILENO || output_is_a_pipe());
    }

    // What was read ahead from a file and not used is given back, so that
    // whoever reads the file next starts just past the last byte used.
    // Refused input is told instead, once the line the program was on has
    // ended.
    ~parts() {
        source.device().end();
        if (source.refused()) {
            terminal::write_all(STDERR_FILENO, refused_input_message);
            terminal::write_all(STDERR_FILENO, "\n");
            return;
        }
        static_assert(input_queue<standard_input>::capacity <= text_decoder::history);
        const std::size_t unused = source.raw_unused(queue.unused());
        if (kind == input_kind::file && unused > 0) {
            lseek(STDIN_FILENO, -static_cast<off_t>(unused), SEEK_CUR);
        }
    }

    input_kind kind;
    bool output_is_terminal;
    bool shown_with_echo = false;
    standard_input source;
    input_queue<standard_input> queue;
};

standard_console::standard_console() : parts_(room_) {}
standard_console::~standard_console() = default;

bool standard_console::output_lost() const {
    return parts_->source.device().output_lost();
}

void standard_console::write_text(std::string_view text) {
    parts_->source.device().hold(text);
    if (parts_->shown_with_echo) {
        parts_->queue.note_output(text);
    }
    // On a terminal the bell sounds when it is written, not at the next wait.
    if (parts_->output_is_terminal && text.find('\a') != std::string_view::npos) {
        parts_->source.device().hand_over();
    }
}

// Refused input ends the input at the read that found it, whatever was
// read before it and not yet used.
int standard_console::read_key() {
    if (output_lost()) {
        return end_of_input;
    }
    if (parts_->kind != input_kind::terminal) {
        const int key = take_non_space(parts_->queue);
        return parts_->source.refused() ? end_of_input : key;
    }
    const int key = parts_->queue.take_key();
    parts_->source.device().end_key_wait();
    return key;
}

bool standard_console::skip_input_char() {
    return !output_lost() && skip_one(parts_->queue) && !parts_->source.refused();
}

word_reading standard_console::read_word(word_buffer& word) {
    word.length = 0;
    if (output_lost()) {
        return word_reading::input_ended;
    }
    const word_reading reading = read_word_from(parts_->queue, word);
    return parts_->source.refused() ? word_reading::input_ended : reading;
}

int standard_console::end_status() {
    return parts_->source.refused() ? refused_input_status : 0;
}

void standard_console::clear_screen() {
    if (!parts_->output_is_terminal) {
        return;
    }
    for (std::string_view rest = terminfo_clear(); !rest.empty();) {
        write_text(next_undelayed_piece(rest));
    }
}
