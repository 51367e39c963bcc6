// The console operations in a web page: the page's terminal (xterm.js) shows
// what is written and hands over what is typed, one data event at a time; a
// line is edited here, since that terminal does no line editing. The page
// puts these on each run's module object before main starts:
//   terminalWrite(bytes)    shows the bytes (a copy of them)
//   takeTyping(room)        fills room from the oldest data event; how many
//                           bytes, 0 when nothing was typed
//   typingGoesOn()          whether that event has bytes left
//   typingArrives()         a promise, resolved once something is typed

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "console.hpp"
#include "input_queue.hpp"
#include "key_decoder.hpp"
#include "line_discipline.hpp"
#include "platform.hpp"
#include "terminal_echo.hpp"

namespace {

// clang-format off
EM_JS(void, page_write, (const char* text, std::size_t length), {
    Module["terminalWrite"](HEAPU8.slice(text, text + length));
});

EM_JS(std::size_t, page_take_typing, (unsigned char* room, std::size_t size), {
    return Module["takeTyping"](HEAPU8.subarray(room, room + size));
});

EM_JS(int, page_typing_goes_on, (), {
    return Module["typingGoesOn"]() ? 1 : 0;
});

EM_ASYNC_JS(void, page_wait_for_typing, (), {
    await Module["typingArrives"]();
});
// clang-format on

// What was typed, as the input queue reads it. Keys are read as they came;
// lines through the line discipline, which echoes them. A key's bytes come
// in one data event, so an Escape that ends one is Escape alone. Text pasted
// while a key is awaited waits here untouched; unlike on a terminal, it is
// echoed, and can still be edited, once a line read takes it.
class page_input {
  public:
    read_result read_line(std::span<unsigned char> room) {
        while (handed_ == line_.size()) {
            if (held_ == 0) {
                fetch(true);
            }
            const std::span<const unsigned char> typed(typed_.data(), held_);
            // A key cut where the buffer ended has the rest of its event to come.
            if (key_length(typed, goes_on_ && held_ < typed_.size()) == 0) {
                fetch(false);
                continue;
            }
            const line_discipline::key_result key = discipline_.take_key(typed);
            drop(key.used);
            write_text(key.echo);
            switch (key.what) {
                case line_discipline::event::editing:
                    break;
                case line_discipline::event::line_ended:
                    line_ = discipline_.line();
                    handed_ = 0;
                    break;
                case line_discipline::event::input_ended:
                    return {0, read_end::ended};
                case line_discipline::event::interrupted:
                    // As a terminal's interrupt key ends a program: 128 + SIGINT.
                    std::exit(130);
            }
        }
        const std::size_t count = std::min(room.size(), line_.size() - handed_);
        std::copy_n(line_.begin() + static_cast<std::ptrdiff_t>(handed_), count, room.begin());
        handed_ += count;
        return {count, read_end::none, false};
    }

    read_result read_key(std::span<unsigned char> room, bool follow_up) {
        if (held_ == 0) {
            if (follow_up && !goes_on_) {
                return {0, read_end::timed_out};
            }
            fetch(!follow_up);
        }
        const std::size_t count = std::min(room.size(), held_);
        std::copy_n(typed_.begin(), count, room.begin());
        drop(count);
        return {count, read_end::none, false};
    }

    // The line discipline echoes every line byte it takes.
    bool unechoed_waiting() const { return false; }

    // Bytes read as the start of a key that turned out longer than the key,
    // and then taken by a line read: shown as the discipline would have.
    void echo(std::span<const unsigned char> bytes) {
        for (const unsigned char byte : bytes) {
            std::array<char, 2> space{};
            write_text(echo_form(byte, {}, space));
        }
    }

  private:
    // More of the current data event after what is held, or when nothing is
    // held, the next event (waiting for one when asked to).
    void fetch(bool wait) {
        if (held_ == 0 && !goes_on_ && wait) {
            std::size_t got = page_take_typing(typed_.data(), typed_.size());
            while (got == 0) {
                page_wait_for_typing();
                got = page_take_typing(typed_.data(), typed_.size());
            }
            held_ = got;
        } else {
            const std::span<unsigned char> room(typed_.data() + held_, typed_.size() - held_);
            held_ += page_take_typing(room.data(), room.size());
        }
        goes_on_ = page_typing_goes_on() != 0;
    }

    void drop(std::size_t count) {
        std::copy(typed_.begin() + static_cast<std::ptrdiff_t>(count),
                  typed_.begin() + static_cast<std::ptrdiff_t>(held_), typed_.begin());
        held_ -= count;
    }

    std::array<unsigned char, line_discipline::capacity> typed_{};
    std::size_t held_ = 0;
    // Whether the event the held bytes came from has more.
    bool goes_on_ = false;
    line_discipline discipline_;
    std::span<const unsigned char> line_;
    std::size_t handed_ = 0;
};

page_input source;
input_queue<page_input> input{source, input_kind::terminal};

}  // namespace

namespace platform {

bool output_lost() {
    return false;
}

int keyboard_key() {
    return input.take_key();
}

int peek_line() {
    return input.peek();
}

void take_line() {
    input.take();
}

}  // namespace platform

void write_text(std::string_view text) {
    if (!text.empty()) {
        page_write(text.data(), text.size());
    }
}

void clear_screen() {
    write_text("\x1b[H\x1b[2J");
}
