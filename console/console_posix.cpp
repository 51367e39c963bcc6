#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "console.hpp"

namespace {

bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int next_stream_char() {
    return std::getc(stdin);
}

int next_non_space_char() {
    int c = next_stream_char();
    while (c != EOF && is_space(c)) {
        c = next_stream_char();
    }
    return c;
}

// The terminal's mode outside a key wait; the signal handler needs it too.
termios saved_mode;

constexpr int termination_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::size_t signal_count = std::size(termination_signals);

extern "C" void restore_terminal_and_reraise(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Holds the terminal in key mode for as long as it lives, so every way out of a
// key wait restores the saved mode; a termination signal restores it too.
// TCSANOW keeps whatever the user has typed ahead.
class key_mode {
  public:
    explicit key_mode(const termios& mode) {
        saved_mode = mode;
        struct sigaction restore {};
        restore.sa_handler = restore_terminal_and_reraise;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < signal_count; ++i) {
            sigaction(termination_signals[i], nullptr, &previous_[i]);
            // A signal the program was started to ignore stays ignored.
            if (previous_[i].sa_handler != SIG_IGN) {
                sigaction(termination_signals[i], &restore, nullptr);
            }
        }
        termios keys = mode;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }

    ~key_mode() {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        for (std::size_t i = 0; i < signal_count; ++i) {
            sigaction(termination_signals[i], &previous_[i], nullptr);
        }
    }

    key_mode(const key_mode&) = delete;
    key_mode& operator=(const key_mode&) = delete;

  private:
    struct sigaction previous_[signal_count] {};
};

// Set once standard output fails for good; every read then reports end of input.
bool output_lost = false;

constexpr int no_byte = -2;
constexpr int escape = 27;

// A byte read past the end of a key, kept for the next key read.
int pending_byte = no_byte;

int read_terminal_byte() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return byte;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return end_of_input;
    }
}

// The next byte of a key already pressed. A terminal sends a key's bytes
// together, so a short wait tells a lone Escape from the start of a sequence.
int follow_up_byte() {
    constexpr int wait_ms = 50;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&input, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return no_byte;
    }
    const int byte = read_terminal_byte();
    return byte == end_of_input ? no_byte : byte;
}

// Consumes follow-up bytes while they fit; the first that does not is kept.
template <typename Fits>
void take_while(int count, Fits fits) {
    for (int i = 0; i < count; ++i) {
        const int byte = follow_up_byte();
        if (byte == no_byte) {
            return;
        }
        if (!fits(byte)) {
            pending_byte = byte;
            return;
        }
    }
}

bool is_final_byte(int byte) {
    return byte >= 0x40 && byte <= 0x7e;
}

void skip_escape_sequence() {
    const int introducer = follow_up_byte();
    if (introducer == '[') {
        // CSI: parameter and intermediate bytes, then one final byte. The
        // Linux console's F1 to F5 send one more "[" first.
        int byte = follow_up_byte();
        if (byte == '[') {
            take_while(1, is_final_byte);
            return;
        }
        while (byte >= 0x20 && byte <= 0x3f) {
            byte = follow_up_byte();
        }
        if (byte != no_byte && !is_final_byte(byte)) {
            pending_byte = byte;
        }
    } else if (introducer == 'O') {
        take_while(1, is_final_byte);
    } else if (introducer == escape) {
        pending_byte = escape;  // Escape pressed twice
    }
    // Any other byte came with Escape as one key, such as Alt+letter.
}

void skip_utf8_continuation(int lead) {
    const int count = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    take_while(count, [](int byte) { return (byte & 0xc0) == 0x80; });
}

int read_terminal_key(const termios& mode) {
    const key_mode keys(mode);
    int key = pending_byte;
    pending_byte = no_byte;
    if (key == no_byte) {
        key = read_terminal_byte();
    }
    if (key == escape) {
        skip_escape_sequence();
    } else if (key >= 0xc0) {
        skip_utf8_continuation(key);
    }
    return key;
}

}  // namespace

void write_text(std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = write(STDOUT_FILENO, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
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
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) == 0) {
        return read_terminal_key(mode);
    }
    const int c = next_non_space_char();
    return c == EOF ? end_of_input : c;
}

bool skip_input_char() {
    return !output_lost && next_stream_char() != EOF;
}

word_reading read_word(word_buffer& word) {
    word.length = 0;
    int c = output_lost ? EOF : next_non_space_char();
    if (c == EOF) {
        return word_reading::input_ended;
    }
    bool cut = false;
    for (; c != EOF && !is_space(c); c = next_stream_char()) {
        if (word.length < word.bytes.size()) {
            word.bytes[word.length++] = static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    if (c != EOF) {
        std::ungetc(c, stdin);  // the white space after the word stays buffered
    }
    return cut ? word_reading::cut : word_reading::whole;
}

void clear_screen() {
    if (isatty(STDOUT_FILENO) == 1) {
        // Home, then erase the whole screen; colours are left as they are.
        write_text("\x1b[H\x1b[2J");
    }
}
