#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace harness {

namespace {

// What qemu-user writes to the terminal itself when the program it runs dies
// of a signal that dumps core: "qemu: uncaught target signal 3 (Quit) - core
// dumped", after the program's last byte. Not the program's output, and
// never written by a program that runs natively.
bool is_emulator_report(std::string_view text) {
    constexpr std::string_view start = "qemu: uncaught target signal ";
    if (!text.starts_with(start) || !text.ends_with("\r\n")) {
        return false;
    }
    text.remove_prefix(start.size());
    text.remove_suffix(2);
    const std::size_t digits = text.find_first_not_of("0123456789");
    return digits > 0 && digits != std::string_view::npos &&
           text.substr(digits).starts_with(" (") && text.find('\n') == std::string_view::npos;
}

}  // namespace

terminal_session::terminal_session(const char* program, const session_options& options)
    : initial_(cooked_mode()),
      output_on_terminal_(!options.output_to_pipe),
      input_on_terminal_(!options.input_from_pipe) {
    const program_environment environment(options.term);
    pipe_ends input_pipe;
    pipe_ends output_pipe;
    pipe_ends events;
    pipe_ends commands;
    const bool job = options.job != job_control::none;
    // Returning here leaves child_ null, which is why wait() checks for it as well as for broken_.
    if ((options.input_from_pipe && !input_pipe.open()) ||
        (options.output_to_pipe && !output_pipe.open()) ||
        (job && (!events.open() || !commands.open()))) {
        fail("pipe2 or socketpair failed");
        return;
    }
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    // Only the terminal gets mode_at_start; initial_ stays the cooked mode, so a test whose
    // program is to keep another mode must also call expect_line_mode.
    const termios start = options.mode_at_start.value_or(initial_);
    const pid_t pid = forkpty(&master_, nullptr, &start, &size);
    if (pid == 0) {
        if (options.input_from_pipe) {
            dup2(input_pipe.read.get(), STDIN_FILENO);
        }
        if (options.output_to_pipe) {
            dup2(output_pipe.write.get(), STDOUT_FILENO);
        }
        // Comes after the redirections, so it acts on the descriptors the program will inherit.
        // For a job it runs in the job-controlling parent, before control_job.
        if (options.prepare_child != nullptr) {
            options.prepare_child();
        }
        if (!job) {
            exec_program(program, environment.get(), options.sigpipe_action);
        }
        control_job(program, environment.get(), options.job == job_control::foreground,
                    events.write.get(), commands.read.get());
    }
    if (pid < 0) {
        fail("forkpty failed: " + std::string(std::strerror(errno)));
        return;
    }
    child_ = std::make_unique<child_process>(pid);
    program_pid_ = pid;
    // Duplicates of the master let input_ and output_ be closed one by one while master_ still
    // serves mode changes and expect_on_terminal.
    input_ = options.input_from_pipe ? std::move(input_pipe.write) : descriptor(dup(master_));
    output_ = options.output_to_pipe ? std::move(output_pipe.read) : descriptor(dup(master_));
    if (job) {
        events_ = std::move(events.read);
        commands_ = std::move(commands.write);
        // For a job, the forked child is the parent and the program's own pid arrives in this
        // first event. So signals go to the program, while wait() reports on the parent.
        const job_event started = next_event();
        program_pid_ = started.kind == job_event::started ? started.value : -1;
    }
}

terminal_session::~terminal_session() {
    child_.reset();  // killed and reaped before its terminal goes away
    if (master_ >= 0) {
        close(master_);
    }
}

termios terminal_session::mode() const {
    termios m{};
    tcgetattr(master_, &m);
    return m;
}

void terminal_session::set_mode(const termios& m) {
    if (!broken_ && tcsetattr(master_, TCSANOW, &m) != 0) {
        fail("tcsetattr failed");
    }
}

void terminal_session::adopt_line_mode(const termios& m) {
    set_mode(m);
    // Later mode checks compare with initial_, so without this the user's new settings would count
    // as a change the program made.
    initial_ = m;
}

void terminal_session::expect(std::string_view program_text) {
    expect_raw(output_on_terminal_ ? screen_texts::with_cr_lf(program_text)
                                   : std::string(program_text));
}

void terminal_session::expect_raw(std::string_view bytes) {
    if (broken_) {
        return;
    }
    std::string got;
    // Asks only for what is still missing, so bytes beyond the expected text stay for the next
    // step: with 6 expected and 4 read, the next limit is 2.
    while (got.size() < bytes.size() && read_some(got, bytes.size() - got.size())) {
    }
    if (got != bytes) {
        fail("expected \"" + screen_texts::visible(bytes) + "\"\n     got \"" +
             screen_texts::visible(got) + "\"");
    }
}

void terminal_session::expect_end() {
    if (broken_) {
        return;
    }
    std::string got;
    while (read_some(got, 256)) {
    }
    if (is_emulator_report(got)) {
        got.clear();
    }
    if (!ended_ || !got.empty()) {
        fail("expected the end of output, got \"" + screen_texts::visible(got) + "\"" +
             (ended_ ? "" : " and no end"));
    }
}

void terminal_session::await_key() {
    wait_for_mode(is_key_reading, "the program never waited for a key");
}

void terminal_session::press_key(std::string_view bytes) {
    if (!input_on_terminal_) {
        send(std::string(bytes) + "\n");
        return;
    }
    await_key();
    send(bytes);
}

void terminal_session::type(std::string_view bytes) {
    if (input_on_terminal_ &&
        !wait_for_mode(is_line_reading, "the program never read lines from the terminal")) {
        return;
    }
    send(bytes);
}

void terminal_session::type_now(std::string_view bytes) {
    send(bytes);
}

void terminal_session::enter_line(std::string_view text) {
    // Enter at a terminal sends a carriage return, which the line settings turn into a newline; a
    // pipe translates nothing, so it needs the newline itself.
    type(std::string(text) + (input_on_terminal_ ? "\r" : "\n"));
    if (input_on_terminal_ && output_on_terminal_) {
        expect_raw(std::string(text) + "\r\n");
    }
}

void terminal_session::send_signal(int signal_number) {
    // Never kill(-1, ...): that would reach every process of the user.
    if (!broken_ && (pid() <= 0 || kill(pid(), signal_number) != 0)) {
        fail("kill failed");
    }
}

int terminal_session::expect_stopped() {
    const job_event event = next_event();
    if (!broken_ && event.kind != job_event::stopped) {
        fail("the program did not stop");
    }
    return broken_ ? 0 : event.value;
}

void terminal_session::continue_in_foreground() {
    if (!broken_ && write(commands_.get(), "f", 1) != 1) {
        fail("could not continue the job");
    }
}

void terminal_session::continue_in_background() {
    if (!broken_ && write(commands_.get(), "b", 1) != 1) {
        fail("could not continue the job");
    }
}

void terminal_session::expect_on_terminal(std::string_view bytes) {
    if (broken_) {
        return;
    }
    std::string got;
    char c = 0;
    while (got.size() < bytes.size() && next_byte(master_, c, true)) {
        got += c;
    }
    if (got != bytes) {
        fail("expected on the terminal \"" + screen_texts::visible(bytes) + "\"\n     got \"" +
             screen_texts::visible(got) + "\"");
    }
}

void terminal_session::hang_up() {
    if (!broken_ && master_ >= 0) {
        // The program sees the hangup only when the last descriptor for the master is closed, so
        // the duplicates must go too. The -1 keeps the destructor from closing it again.
        input_.reset();
        output_.reset();
        close(master_);
        master_ = -1;
    }
}

std::optional<int> terminal_session::wait() {
    if (broken_ || !child_) {
        return std::nullopt;
    }
    return child_->wait();
}

void terminal_session::fail(const std::string& message) {
    broken_ = true;
    ADD_FAILURE() << message;
}

void terminal_session::send(std::string_view bytes) {
    if (broken_) {
        return;
    }
    // A write may take only part of the bytes; the loop sends the rest, and a failure message
    // shows just what was left untyped.
    while (!bytes.empty()) {
        const ssize_t n = write(input_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("could not type \"" + screen_texts::visible(bytes) + "\"");
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string terminal_session::read_until(int fd, std::string_view marker) {
    std::string got;
    while (!broken_ && got.find(marker) == std::string::npos) {
        char c = 0;
        if (!next_byte(fd, c, true)) {
            fail("expected \"" + screen_texts::visible(marker) + "\"\n     after \"" +
                 screen_texts::visible(got) + "\"");
            break;
        }
        got += c;
    }
    return got;
}

std::string terminal_session::output_until(std::string_view marker) {
    return read_until(output_.get(), marker);
}

std::string terminal_session::terminal_until(std::string_view marker) {
    return read_until(master_, marker);
}

void terminal_session::resize(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    if (!broken_ && ioctl(master_, TIOCSWINSZ, &size) != 0) {
        fail("TIOCSWINSZ failed");
    }
}

bool terminal_session::read_some(std::string& got, std::size_t limit) {
    char c = 0;
    if (!next_byte(output_.get(), c, true)) {
        return false;
    }
    got += c;
    while (got.size() < limit && next_byte(output_.get(), c, false)) {
        got += c;
    }
    return true;
}

bool terminal_session::next_byte(int fd, char& c, bool wait) {
    std::string& held = fd == master_ && !output_on_terminal_ ? held_terminal_ : held_output_;
    const std::string_view on = "\x1b[?2004h";
    const std::string_view off = "\x1b[?2004l";
    for (;;) {
        const std::string_view now = held;
        if (now.starts_with(on) || now.starts_with(off)) {
            held.erase(0, on.size());
            continue;
        }
        const bool may_be_one = !now.empty() && now.size() < on.size() && on.starts_with(now);
        if (!now.empty() && !may_be_one) {
            c = held[0];
            held.erase(0, 1);
            return true;
        }
        // A sequence's bytes come in one write: a short wait ends one cut short.
        const auto until = clock_type::now() + (may_be_one ? std::chrono::milliseconds(200)
                                                : wait     ? patience
                                                           : std::chrono::milliseconds(0));
        char buffer[256];
        const ssize_t n = ready_before(fd, POLLIN, until) ? read(fd, buffer, sizeof buffer) : -2;
        if (n > 0) {
            held.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n != -2 && fd == output_.get()) {
            // EIO: the child has closed its side of the terminal.
            ended_ = n == 0 || errno == EIO;
        }
        if (may_be_one) {
            c = held[0];
            held.erase(0, 1);
            return true;
        }
        return false;
    }
}

job_event terminal_session::next_event() {
    // The value 0 returned after a failure is no usable pid or signal number.
    job_event event{job_event::started, 0};
    if (broken_) {
        return event;
    }
    if (!ready_before(events_.get(), POLLIN, clock_type::now() + patience) ||
        read(events_.get(), &event, sizeof event) != sizeof event) {
        fail("no word from the job-controlling parent");
    }
    return event;
}

bool terminal_session::wait_for_mode(mode_check wanted, const char* never) {
    if (broken_) {
        return false;
    }
    const auto deadline = clock_type::now() + patience;
    for (;;) {
        // Looks at the mode before the deadline, so a program that is already waiting passes at
        // once; the last mismatch goes into the failure message.
        const ::testing::AssertionResult now = wanted(mode(), initial_);
        if (now) {
            return true;
        }
        if (clock_type::now() > deadline) {
            fail(std::string(never) + ": " + now.message());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void expect_clean_end(terminal_session& s) {
    s.expect_end();
    // Waiting for the exit comes before the mode check, so that the mode compared is the one left
    // behind after the program's last change.
    EXPECT_TRUE(exited_with(s.wait(), 0));
    EXPECT_TRUE(mode_is(s.mode(), s.initial_mode()));
}

}  // namespace harness
