#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

// term.h names every terminfo capability as a macro; this name is ours.
#undef clear_screen

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "console.hpp"
#include "word_reader.hpp"

namespace {

// A terminal's Enter arrives as "\r" while keys are awaited (no ICRNL then)
// and as "\n" in lines, so both end a line.
bool is_line_end(int c) {
    return c == '\n' || c == '\r';
}

// An open file left non-blocking by another program: wait as a blocking
// descriptor would have.
void wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

enum class read_outcome { got, interrupted, not_ready, ended };

// Standard input, terminal or not, is read only into this buffer, and both
// lines and keys are taken from it, so whatever was typed or pasted is used in
// order by whichever read comes next.
class input_buffer {
  public:
    std::size_t held() const { return end_ - start_; }
    int at(std::size_t offset) const { return bytes_[start_ + offset]; }

    // Lines are taken from the front. A line is open from its first byte taken
    // until its line end is taken.
    int take_front() {
        const int byte = bytes_[start_++];
        line_open_ = !is_line_end(byte);
        return byte;
    }

    // Where a key starts. The line reader may have begun a line whose end is
    // still held (the go-on question comes between the right operand and its
    // line end): the key is the first byte after that line end.
    std::size_t key_offset() const {
        if (!line_open_) {
            return 0;
        }
        std::size_t end = 0;
        while (end < held() && !is_line_end(at(end))) {
            ++end;
        }
        // When the line's end has not come yet, the key comes after all that
        // is held, unless it would have to be read into a full buffer: order
        // then gives way to progress.
        const std::size_t offset = end < held() ? end + 1 : held();
        return offset == bytes_.size() ? 0 : offset;
    }

    // Takes `count` bytes out of the middle, as a key read does.
    void remove(std::size_t offset, std::size_t count) {
        unsigned char* const from = bytes_.data() + start_ + offset;
        std::memmove(from, from + count, held() - offset - count);
        end_ -= count;
    }

    // One read(2) into the free space at the back, after what is held has
    // been moved to the front; offsets from the front stay valid. A full
    // buffer reads nothing more.
    read_outcome read_more() {
        if (start_ > 0) {
            std::memmove(bytes_.data(), bytes_.data() + start_, held());
            end_ -= start_;
            start_ = 0;
        }
        if (end_ == bytes_.size()) {
            return read_outcome::ended;
        }
        const ssize_t count = read(STDIN_FILENO, bytes_.data() + end_, bytes_.size() - end_);
        if (count > 0) {
            end_ += static_cast<std::size_t>(count);
            return read_outcome::got;
        }
        if (count < 0 && errno == EINTR) {
            return read_outcome::interrupted;
        }
        if (count < 0 && errno == EAGAIN) {
            return read_outcome::not_ready;
        }
        return read_outcome::ended;  // end of input, a hang-up, a read refused
    }

  private:
    // A canonical terminal line is at most 4096 bytes with its end.
    std::array<unsigned char, 4096> bytes_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool line_open_ = false;
};

input_buffer input;

// Set once standard output fails for good; every read then reports end of input.
bool output_lost = false;

// Line input as the word reader reads it, from the front of the buffer.
struct line_bytes {
    // The next byte, left in the buffer; end_of_input when none comes.
    int peek() {
        while (input.held() == 0) {
            switch (input.read_more()) {
                case read_outcome::got:
                case read_outcome::interrupted:
                    break;
                case read_outcome::not_ready:
                    wait_until_ready(STDIN_FILENO, POLLIN);
                    break;
                case read_outcome::ended:
                    return end_of_input;
            }
        }
        return input.at(0);
    }

    void take() { input.take_front(); }
};

line_bytes line;

// ---- Key mode and the signals that can come during a key wait ----

// What the signal handlers need: the mode to restore, whether the terminal is
// in key mode now, and whether the process has been stopped and continued.
termios saved_mode;
volatile std::sig_atomic_t in_key_mode = 0;
volatile std::sig_atomic_t continued = 0;

void leave_key_mode() {
    if (in_key_mode != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        in_key_mode = 0;
    }
}

extern "C" void restore_terminal_and_reraise(int signal_number) {
    leave_key_mode();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Stops with the terminal as the user had it; the key wait enters key mode
// again once the process is continued.
extern "C" void restore_terminal_and_stop(int) {
    const int saved_errno = errno;
    leave_key_mode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);  // held back while this handler runs, until unblocked
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    continued = 1;  // also when the stop was discarded, as in an orphaned group
    errno = saved_errno;
}

// Covers SIGSTOP too, which leaves key mode on but lets a shell change it.
extern "C" void note_continued(int) {
    continued = 1;
}

termios key_mode_of(termios mode) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

constexpr int termination_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int job_signals[] = {SIGTSTP, SIGCONT};

// One key wait on a terminal. While it lives, its signal handlers are in place
// and SIGTSTP and SIGCONT come only while it waits for input, so a stop is
// never missed between checking and waiting. Key mode is entered only when
// the terminal has to be read, and every way out restores the saved mode.
class key_wait {
  public:
    key_wait() {
        struct sigaction handler {};
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < std::size(termination_signals); ++i) {
            handler.sa_handler = restore_terminal_and_reraise;
            install(termination_signals[i], handler, previous_termination_[i]);
        }
        handler.sa_handler = restore_terminal_and_stop;
        install(SIGTSTP, handler, previous_stop_);
        handler.sa_handler = note_continued;
        sigaction(SIGCONT, &handler, &previous_continue_);

        sigset_t job;
        sigemptyset(&job);
        for (const int signal_number : job_signals) {
            sigaddset(&job, signal_number);
        }
        sigprocmask(SIG_BLOCK, &job, &previous_mask_);
        wait_mask_ = previous_mask_;
        sigdelset(&wait_mask_, SIGCONT);
        continued = 0;
    }

    ~key_wait() {
        leave_key_mode();
        for (std::size_t i = 0; i < std::size(termination_signals); ++i) {
            sigaction(termination_signals[i], &previous_termination_[i], nullptr);
        }
        sigaction(SIGTSTP, &previous_stop_, nullptr);
        sigaction(SIGCONT, &previous_continue_, nullptr);
        sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    }

    key_wait(const key_wait&) = delete;
    key_wait& operator=(const key_wait&) = delete;

    // Reads more of the key into the input buffer: false at the end of input,
    // or once `timeout_ms` (-1: none) passes with nothing read.
    bool read_more(int timeout_ms) {
        for (;;) {
            if ((in_key_mode == 0 || continued != 0) && !enter_key_mode()) {
                return false;
            }
            pollfd ready{STDIN_FILENO, POLLIN, 0};
            timespec timeout{0, static_cast<long>(timeout_ms) * 1'000'000};
            const int count = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &timeout, &wait_mask_);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            const read_outcome outcome = input.read_more();
            if (outcome == read_outcome::got || outcome == read_outcome::ended) {
                return outcome == read_outcome::got;
            }
        }
    }

  private:
    // A signal the program was started to ignore stays ignored.
    static void install(int signal_number, const struct sigaction& handler,
                        struct sigaction& previous) {
        sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) {
            sigaction(signal_number, &handler, nullptr);
        }
    }

    // The terminal's modes belong to the foreground job. In the background
    // the process stops as a read there would stop it, and looks again once
    // continued. False when it cannot stop: SIGTTIN ignored or blocked, or an
    // orphaned group, whose stop the kernel discards.
    bool reach_foreground() const {
        for (;;) {
            const pid_t owner = tcgetpgrp(STDIN_FILENO);
            if (owner < 0 || owner == getpgrp()) {
                return true;  // in front, or not this process's controlling terminal
            }
            struct sigaction on_input {};
            sigaction(SIGTTIN, nullptr, &on_input);
            if (on_input.sa_handler == SIG_IGN || sigismember(&previous_mask_, SIGTTIN) == 1) {
                return false;
            }
            continued = 0;
            kill(0, SIGTTIN);
            // Takes a SIGCONT that came while stopped.
            sigset_t blocked;
            sigprocmask(SIG_SETMASK, &wait_mask_, &blocked);
            sigprocmask(SIG_SETMASK, &blocked, nullptr);
            if (continued == 0) {
                return false;
            }
        }
    }

    // The mode to restore is read in the foreground once per key wait: after
    // a stop the terminal holds whatever mode the shell left. False when the
    // terminal cannot be had, which ends the input as a failed read would.
    bool enter_key_mode() {
        if (!reach_foreground()) {
            return false;
        }
        continued = 0;
        if (!mode_saved_) {
            termios mode{};
            if (tcgetattr(STDIN_FILENO, &mode) != 0) {
                return false;
            }
            saved_mode = mode;
            mode_saved_ = true;
        }
        const termios keys = key_mode_of(saved_mode);
        std::atomic_signal_fence(std::memory_order_seq_cst);  // saved_mode first
        in_key_mode = 1;
        // TCSANOW keeps whatever the user has typed ahead.
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
        return true;
    }

    struct sigaction previous_termination_[std::size(termination_signals)]{};
    struct sigaction previous_stop_ {};
    struct sigaction previous_continue_ {};
    sigset_t previous_mask_{};
    sigset_t wait_mask_{};
    bool mode_saved_ = false;
};

constexpr int no_byte = -2;
constexpr int escape = 27;

// The bytes of one key, from where it starts in the input buffer; bytes not
// yet held are read from the terminal.
class key_bytes {
  public:
    explicit key_bytes(key_wait& wait) : wait_(wait), start_(input.key_offset()), next_(start_) {}

    int first() { return next(-1, end_of_input); }

    // A terminal sends a key's bytes together, so a short wait tells a lone
    // Escape from the start of a sequence.
    int follow_up() {
        constexpr int wait_ms = 50;
        return next(wait_ms, no_byte);
    }

    // Takes the follow-up bytes that fit, at most `count`; the first that
    // does not fit stays for the next read.
    template <typename Fits>
    void take_while(int count, Fits fits) {
        for (int i = 0; i < count; ++i) {
            const int byte = follow_up();
            if (byte == no_byte) {
                return;
            }
            if (!fits(byte)) {
                put_back();
                return;
            }
        }
    }

    void put_back() { --next_; }

    // The key's bytes leave the buffer; what came after them stays.
    void remove() { input.remove(start_, next_ - start_); }

  private:
    int next(int timeout_ms, int none) {
        if (next_ == input.held() && !wait_.read_more(timeout_ms)) {
            return none;
        }
        return input.at(next_++);
    }

    key_wait& wait_;
    std::size_t start_;
    std::size_t next_;
};

bool is_final_byte(int byte) {
    return byte >= 0x40 && byte <= 0x7e;
}

void skip_escape_sequence(key_bytes& key) {
    const int introducer = key.follow_up();
    if (introducer == '[') {
        // CSI: parameter and intermediate bytes, then one final byte. The
        // Linux console's F1 to F5 send one more "[" first.
        int byte = key.follow_up();
        if (byte == '[') {
            key.take_while(1, is_final_byte);
            return;
        }
        while (byte >= 0x20 && byte <= 0x3f) {
            byte = key.follow_up();
        }
        if (byte != no_byte && !is_final_byte(byte)) {
            key.put_back();
        }
    } else if (introducer == 'O') {
        key.take_while(1, is_final_byte);
    } else if (introducer == escape) {
        key.put_back();  // Escape pressed twice
    }
    // Any other byte came with Escape as one key, such as Alt+letter.
}

void skip_utf8_continuation(key_bytes& key, int lead) {
    const int count = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    key.take_while(count, [](int byte) { return (byte & 0xc0) == 0x80; });
}

int read_terminal_key() {
    key_wait wait;
    key_bytes key(wait);
    const int first = key.first();
    if (first == end_of_input) {
        return end_of_input;
    }
    if (first == escape) {
        skip_escape_sequence(key);
    } else if (first >= 0xc0) {
        skip_utf8_continuation(key, first);
    }
    key.remove();
    return first;
}

// ---- Clearing through terminfo ----

// The terminal's clear sequence, looked up once; empty when the terminal is
// unknown or cannot clear.
struct clear_sequence {
    std::array<char, 256> bytes{};
    std::size_t length = 0;
    bool fits = true;
};

clear_sequence clear_bytes;
bool clear_looked_up = false;

int collect_clear_byte(int c) {
    if (clear_bytes.length < clear_bytes.bytes.size()) {
        clear_bytes.bytes[clear_bytes.length++] = static_cast<char>(c);
    } else {
        clear_bytes.fits = false;
    }
    return c;
}

void look_up_clear() {
    clear_looked_up = true;
    int status = 0;
    // With a status to fill in, setupterm neither prints nor exits.
    if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) {
        return;
    }
    const char* const clear = tigetstr("clear");
    const char* const not_a_string = reinterpret_cast<char*>(static_cast<std::intptr_t>(-1));
    if (clear != nullptr && clear != not_a_string) {
        const int rows = tigetnum("lines");
        tputs(clear, rows > 0 ? rows : 1, collect_clear_byte);
    }
    del_curterm(cur_term);
    if (!clear_bytes.fits) {
        clear_bytes.length = 0;
    }
}

}  // namespace

void write_text(std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = write(STDOUT_FILENO, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            wait_until_ready(STDOUT_FILENO, POLLOUT);
            continue;
        }
        if (count <= 0) {
            // Nobody reads any more (a closed pipe, a hung-up terminal): the
            // next read ends the session instead of talking to no one.
            output_lost = true;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

int read_key() {
    if (output_lost) {
        return end_of_input;
    }
    if (isatty(STDIN_FILENO) == 1) {
        return read_terminal_key();
    }
    return take_non_space(line);
}

bool skip_input_char() {
    return !output_lost && skip_one(line);
}

word_reading read_word(word_buffer& word) {
    word.length = 0;
    return output_lost ? word_reading::input_ended : read_word_from(line, word);
}

void clear_screen() {
    if (isatty(STDOUT_FILENO) != 1) {
        return;
    }
    if (!clear_looked_up) {
        look_up_clear();
    }
    write_text({clear_bytes.bytes.data(), clear_bytes.length});
}
