// Random input for the input queue, in random chunks with random ends, as a
// terminal and as a pipe. Checks that no byte is used twice or out of order,
// that a complete input never waits, and that every key press is one key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bytes.hpp"
#include "input_queue.hpp"
#include "support/scripted_source.hpp"
#include "word_reader.hpp"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// One key press in one of the shapes a terminal sends.
std::string key_press(fuzz_bytes& in) {
    const std::string parameters = "0123456789;:<=>?";
    const std::string finals = "ABCDHPQRS~qmz@";
    std::string press;
    switch (in.below(8)) {
        case 0:
            return std::string(1, static_cast<char>(0x20 + in.below(0x5f)));  // printable
        case 1: {
            const auto control = static_cast<char>(in.below(0x20));  // Enter too
            return std::string(1, control == '\x1b' ? '\x1c' : control);
        }
        case 2:
        case 3:
            press = in.below(2) == 0 ? "\x1b[" : "\x1bO";
            for (std::size_t n = in.below(5); n > 0; --n) {
                press += parameters[in.below(parameters.size())];
            }
            if (in.below(4) == 0) {
                press += static_cast<char>(0x20 + in.below(0x10));  // an intermediate
            }
            press += finals[in.below(finals.size())];
            // A paste's brackets are no key: they never reach a key read.
            if (press == "\x1b[200~" || press == "\x1b[201~") {
                press = "\x1b[A";
            }
            break;
        case 4:
            if (in.below(2) == 0) {
                press = std::string("\x1b[[") + static_cast<char>('A' + in.below(5));
                break;
            }
            // A terminal's report in a control string, ended by BEL or ST.
            press = std::string("\x1b") + "]P_^X"[in.below(5)];
            for (std::size_t n = in.below(12); n > 0; --n) {
                press += static_cast<char>(0x20 + in.below(0x5f));
            }
            press += in.below(2) == 0 ? "\a" : "\x1b\\";
            break;
        case 5: {
            const char32_t code = 0x80 + static_cast<char32_t>(in.byte()) * 0x80;
            if (code < 0x800) {
                press += static_cast<char>(0xc0 | (code >> 6));
            } else {
                press += static_cast<char>(0xe0 | (code >> 12));
                press += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            }
            press += static_cast<char>(0x80 | (code & 0x3f));
            break;
        }
        case 6:
            return "\x1b";  // alone: a pause follows
        default: {
            // Alt with any key but those a terminal cannot tell from a
            // sequence or from Escape pressed twice.
            std::string key = key_press(in);
            const bool sequence = key.size() > 1 && (key[1] == '[' || key[1] == 'O');
            const bool opens_report =
                key.size() == 1 && std::string_view("[O]P_^X").find(key[0]) != std::string::npos;
            if ((key[0] == '\x1b' && !sequence) || opens_report) {
                key = "a";
            }
            press = "\x1b" + key;
            break;
        }
    }
    return press;
}

// The line editing keeps only its line end and end of file here, so that
// every other byte is text.
line_settings plain_lines() {
    line_settings s;
    s.erase = s.kill = s.werase = s.lnext = s.reprint = 0;
    s.isig = false;
    s.ixon = false;
    s.icrnl = false;
    return s;
}

// Line text: anything but a line end, an end of file, and the keys the line
// editing keeps for itself (Ctrl-A, Ctrl-E, Ctrl-H, Ctrl-K, and Escape, which
// begins a cursor key).
std::string line_text(fuzz_bytes& in) {
    std::string text;
    for (std::size_t n = in.below(12); n > 0; --n) {
        char c = static_cast<char>(in.byte());
        if (std::string_view("\n\x04\x01\x05\b\x0b\x1b").find(c) != std::string_view::npos) {
            c = ' ';
        }
        text += c;
    }
    return text;
}

int as_key(char first) {
    return first == '\n' ? '\r' : static_cast<unsigned char>(first);
}

// As a terminal: key presses and lines in the order a dialogue reads them,
// each line read up to its end, whose taking may wait until after the keys
// typed behind it.
void as_terminal(fuzz_bytes& in) {
    std::vector<input_event> script;
    struct expected {
        bool is_key;
        std::string bytes;
        bool line_end_later;
        bool closed_by_end;
    };
    std::vector<expected> plan;
    for (std::size_t tokens = 1 + in.below(24); tokens > 0 && !in.empty(); --tokens) {
        if (in.below(2) == 0) {
            std::string press = key_press(in);
            script.push_back(typed(press));
            if (press == "\x1b") {
                script.push_back(key_pause());
            }
            plan.push_back({true, press, false, false});
            continue;
        }
        const std::string text = line_text(in);
        const bool closed_by_end = !text.empty() && in.below(4) == 0;
        // An end of file hands the text over; a second, on the empty rest,
        // closes the line.
        script.push_back(typed(text + (closed_by_end ? "\x04\x04" : "\n")));
        // A line is open once its first byte is taken: only then does a key
        // wait for its end.
        plan.push_back({false, text, !text.empty() && in.below(2) == 0, closed_by_end});
    }
    scripted_source source(script);
    source.terminal_settings = plain_lines();
    input_queue<scripted_source> queue(source, input_kind::terminal);
    bool line_end_owed = false;
    for (const expected& step : plan) {
        if (step.is_key) {
            check(queue.take_key() == as_key(step.bytes[0]));
            continue;
        }
        if (line_end_owed) {
            check(queue.peek_byte() == '\n');
            queue.take_byte();
        }
        for (const char c : step.bytes) {
            check(queue.peek_byte() == static_cast<unsigned char>(c));
            queue.take_byte();
        }
        check(queue.peek_byte() == '\n');
        line_end_owed = step.line_end_later;
        if (!line_end_owed) {
            queue.take_byte();
        }
    }
    if (line_end_owed) {
        queue.take_byte();
    }
    check(!source.waited);
    check(queue.unused() == 0);
}

// As a pipe: random reads of every kind; the bytes taken are the input's,
// in order, each once.
void as_pipe(fuzz_bytes& in) {
    std::vector<input_event> script;
    std::string input;
    for (std::size_t chunks = in.below(8); chunks > 0; --chunks) {
        std::string chunk;
        for (std::size_t n = in.below(64); n > 0; --n) {
            chunk += static_cast<char>(in.byte() % 4 == 0 ? ' ' : in.byte());
        }
        input += chunk;
        script.push_back(typed(chunk));
    }
    script.push_back(end_of_file());
    scripted_source source(script, true);
    input_queue<scripted_source> queue(source, input_kind::pipe);
    std::string taken;
    struct recording {
        input_queue<scripted_source>& queue;
        std::string& taken;
        int peek_byte() { return queue.peek_byte(); }
        void take_byte() {
            taken += static_cast<char>(queue.peek_byte());
            queue.take_byte();
        }
    } reader{queue, taken};
    for (std::size_t ops = in.below(64); ops > 0; --ops) {
        switch (in.below(3)) {
            case 0:
                take_non_space(reader);
                break;
            case 1:
                skip_one(reader);
                break;
            default: {
                word_buffer word{};
                read_word_from(reader, word);
                break;
            }
        }
    }
    check(input.compare(0, taken.size(), taken) == 0);
    check(source.read_so_far.size() == taken.size() + queue.unused());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    if (in.below(2) == 0) {
        as_terminal(in);
    } else {
        as_pipe(in);
    }
    return 0;
}
