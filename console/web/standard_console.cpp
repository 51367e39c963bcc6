// The console operations in a web page: the page's terminal (xterm.js) shows
// what is written and hands over what is typed, one data event at a time;
// lines are edited by the program, as on a POSIX terminal. The page
// puts these on each run's module object before main starts:
//   terminalWrite(bytes)    shows the bytes (a copy of them)
//   terminalEcho(bytes)     shows the echo of what was typed (optional:
//                           without it, terminalWrite)
//   takeTyping(room)        fills room from the oldest data event; how many
//                           bytes, 0 when nothing was typed
//   typingGoesOn()          whether that event has bytes left
//   typingArrives()         a promise, resolved once something is typed
//   terminalColumns()       the terminal's width now (optional: without it,
//                           lines are shown the kernel's way)
//   terminalLine(bytes, at) the line being edited after each key, and the
//                           cursor's byte in it; empty once it is handed over
//                           (optional)

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "console.hpp"
#include "input_queue.hpp"
#include "line_editor.hpp"
#include "word_reader.hpp"

namespace {

// clang-format off
EM_JS(void, page_write, (const char* text, std::size_t length), {
    Module["terminalWrite"](HEAPU8.slice(text, text + length));
});

EM_JS(void, page_echo, (const char* text, std::size_t length), {
    (Module["terminalEcho"] || Module["terminalWrite"])(HEAPU8.slice(text, text + length));
});

EM_JS(std::size_t, page_take_typing, (unsigned char* room, std::size_t size), {
    return Module["takeTyping"](HEAPU8.subarray(room, room + size));
});

EM_JS(int, page_typing_goes_on, (), {
    return Module["typingGoesOn"]() ? 1 : 0;
});

EM_JS(int, page_columns, (), {
    return Module["terminalColumns"] ? Module["terminalColumns"]() : 0;
});

EM_JS(void, page_line, (const char* text, std::size_t length, std::size_t cursor), {
    if (Module["terminalLine"]) Module["terminalLine"](HEAPU8.slice(text, text + length), cursor);
});

EM_ASYNC_JS(void, page_wait_for_typing, (), {
    await Module["typingArrives"]();
});
// clang-format on

// What was typed, as the input queue reads it: the bytes of each data event
// in order, with Enter's CR made a line feed as a Linux terminal makes it. A
// key's bytes come in one data event, so an Escape that ends one is Escape
// alone.
class page_input {
  public:
    read_result read_line(std::span<unsigned char> room) {
        if (held_ == 0) {
            fetch(true);
        }
        return {hand_over(room)};
    }

    read_result read_key(std::span<unsigned char> room, bool follow_up) {
        if (held_ == 0) {
            if (follow_up && !goes_on_) {
                return {0, read_end::timed_out};
            }
            fetch(!follow_up);
        }
        return {hand_over(room)};
    }

    // A Linux terminal's, less the suspend key: a page has no job control.
    line_settings settings() {
        line_settings page;
        page.susp = 0;
        return page;
    }

    void echo(std::string_view text) {
        if (!text.empty()) {
            page_echo(text.data(), text.size());
        }
    }

    void show_line(std::span<const unsigned char> line, std::size_t cursor) {
        page_line(reinterpret_cast<const char*>(line.data()), line.size(), cursor);
    }

    // xterm.js, which wraps as xterm does.
    screen_settings screen() {
        return xterm_screen(static_cast<unsigned>(std::max(page_columns(), 0)));
    }

    // As a terminal's interrupt and quit keys end a program: 128 + the signal.
    void raise(line_editor::signal_key key) {
        if (key == line_editor::signal_key::interrupt) {
            std::exit(130);
        }
        if (key == line_editor::signal_key::quit) {
            std::exit(131);
        }
    }

  private:
    std::size_t hand_over(std::span<unsigned char> room) {
        const std::size_t count = std::min(room.size(), held_);
        std::transform(typed_.begin(), typed_.begin() + static_cast<std::ptrdiff_t>(count),
                       room.begin(), [](unsigned char c) { return c == '\r' ? '\n' : c; });
        drop(count);
        return count;
    }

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

    std::array<unsigned char, line_editor::capacity> typed_{};
    std::size_t held_ = 0;
    // Whether the event the held bytes came from has more.
    bool goes_on_ = false;
};

}  // namespace

struct standard_console::parts {
    page_input source;
    input_queue<page_input> queue{source, input_kind::terminal};
};

standard_console::standard_console() : parts_(room_) {}
standard_console::~standard_console() = default;

void standard_console::write_text(std::string_view text) {
    if (!text.empty()) {
        page_write(text.data(), text.size());
        parts_->queue.note_output(text);
    }
}

// The page takes all it is given for as long as it is open.
bool standard_console::output_lost() const {
    return false;
}

int standard_console::read_key() {
    return output_lost() ? end_of_input : parts_->queue.take_key();
}

bool standard_console::skip_input_char() {
    return !output_lost() && skip_one(parts_->queue);
}

word_reading standard_console::read_word(word_buffer& word) {
    word.length = 0;
    return output_lost() ? word_reading::input_ended : read_word_from(parts_->queue, word);
}

// A page's typing is never refused.
int standard_console::end_status() {
    return 0;
}

void standard_console::clear_screen() {
    write_text("\x1b[H\x1b[2J");
}
