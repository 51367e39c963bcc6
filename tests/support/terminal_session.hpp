#pragma once

// The built program on a fresh pseudo-terminal, played as the person at the
// keyboard: waits for each prompt before typing, presses a key only once the
// terminal is in key mode, and checks every byte that comes back. It can also
// run the program as a job of a small job-controlling parent, as an
// interactive shell would, or with a plain pipe at one end.

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "job_shell.hpp"
#include "process.hpp"
#include "screen_texts.hpp"
#include "terminal_modes.hpp"

namespace harness {

enum class job_control {
    none,        // the program leads the terminal's session itself
    foreground,  // a job of a job-controlling parent, given the terminal
    background,  // such a job, started without the terminal
};

struct session_options {
    // TERM as the program sees it; null: no TERM at all.
    const char* term = "xterm";
    // Runs in the child just before the program starts, e.g. to set a signal
    // disposition or a file status flag the program inherits.
    void (*prepare_child)() = nullptr;
    // SIGPIPE as the program inherits it.
    void (*sigpipe_action)(int) = SIG_DFL;
    // A plain pipe in place of the terminal at one end.
    bool input_from_pipe = false;
    bool output_to_pipe = false;
    job_control job = job_control::none;
    // The terminal's mode when the program starts, if not the start-up mode
    // it is expected to keep.
    std::optional<termios> mode_at_start;
};

// The first failure stops the session: later steps do nothing, so a broken
// run reports its first wrong byte instead of a cascade of timeouts.
class terminal_session {
  public:
    explicit terminal_session(const char* program, const session_options& options = {});
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    const termios& initial_mode() const { return initial_; }
    pid_t pid() const { return program_pid_; }
    termios mode() const;

    // Changes the terminal's mode from outside, as another program would.
    void set_mode(const termios& m);

    // The user changes the terminal's mode while the program is stopped
    // (stty at the shell); it is the user's mode from then on.
    void adopt_line_mode(const termios& m);

    // The program started in this mode and keeps it as its line mode.
    void expect_line_mode(const termios& m) { initial_ = m; }

    // The program's own text, as the output delivers it.
    void expect(std::string_view program_text);

    // Exactly these bytes next on the output, echo included.
    void expect_raw(std::string_view bytes);

    // Nothing more comes: the program has closed its output.
    void expect_end();

    // Waits until the program awaits a key.
    void await_key();

    // Through a pipe, where a key is the next character that is not white
    // space, a script gives each key on a line of its own.
    void press_key(std::string_view bytes);

    // Waits until the program reads lines, then types the bytes (no echo is
    // expected here).
    void type(std::string_view bytes);

    // Types at once, whatever the program is doing.
    void type_now(std::string_view bytes);

    // Types a line and Enter, and expects the terminal's echo of both where
    // the output shows it.
    void enter_line(std::string_view text);

    // Stops reading a piped output, as a reader that goes away.
    void close_output() { output_.reset(); }

    void send_signal(int signal_number);

    // A job: waits until the job-controlling parent reports the program
    // stopped, and returns the signal that stopped it.
    int expect_stopped();

    // A job: "fg", the terminal given to the program and the program continued.
    void continue_in_foreground();

    // A job: "bg", continued while the shell keeps the terminal.
    void continue_in_background();

    // Exactly these bytes next on the terminal, when the output is a pipe.
    void expect_on_terminal(std::string_view bytes);

    // Every byte up to and including the first `marker`, from the output or
    // from the terminal itself (the same when the output is the terminal).
    std::string output_until(std::string_view marker);
    std::string terminal_until(std::string_view marker);

    // The window is resized: the terminal tells the program with SIGWINCH.
    void resize(unsigned short rows, unsigned short columns);

    // Closes the terminal's far end, as when a terminal window goes away.
    // Nothing can be read from or typed at the terminal afterwards.
    void hang_up();

    std::optional<int> wait();

  private:
    std::string held_output_;
    std::string held_terminal_;
    void fail(const std::string& message);
    void send(std::string_view bytes);
    // Appends up to `limit` bytes; false at the end of output or when nothing
    // arrives in time.
    bool read_some(std::string& got, std::size_t limit);
    // The next byte a person's terminal would act on: the program's turning
    // bracketed paste on and off is taken out, as no one sees it.
    bool next_byte(int fd, char& c, bool wait);
    std::string read_until(int fd, std::string_view marker);
    job_event next_event();
    using mode_check = ::testing::AssertionResult (*)(const termios& now, const termios& user);
    bool wait_for_mode(mode_check wanted, const char* never);

    termios initial_;
    bool output_on_terminal_;
    bool input_on_terminal_;
    int master_ = -1;
    descriptor input_;
    descriptor output_;
    descriptor events_;
    descriptor commands_;
    std::unique_ptr<child_process> child_;  // after the watch: killed before it stops
    pid_t program_pid_ = -1;
    bool broken_ = false;
    bool ended_ = false;
};

// Quietly and cleanly: the output ends, status 0, and the terminal as the
// user left it.
void expect_clean_end(terminal_session& s);

}  // namespace harness
