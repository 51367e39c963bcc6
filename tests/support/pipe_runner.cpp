#include "pipe_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

extern char** environ;

namespace harness {

namespace {

// Moves what is readable on `fd` into `into`; closes `fd` at its end.
void drain(const pollfd& polled, descriptor& fd, std::string& into) {
    // A descriptor already closed is -1 in the poll list, which poll() skips; an interrupted or
    // empty read leaves the descriptor open for the next round.
    if (polled.fd < 0 || polled.revents == 0) {
        return;
    }
    char buffer[4096];
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
    }
}

}  // namespace

sigpipe_ignored::sigpipe_ignored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
}

sigpipe_ignored::~sigpipe_ignored() {
    sigaction(SIGPIPE, &previous_, nullptr);
}

piped_program::piped_program(const char* program, void (*sigpipe_action)(int)) {
    pipe_ends in;
    pipe_ends out;
    pipe_ends err;
    if (!in.open() || !out.open() || !err.open()) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    if (pid == 0) {
        dup2(in.read.get(), STDIN_FILENO);
        dup2(out.write.get(), STDOUT_FILENO);
        dup2(err.write.get(), STDERR_FILENO);
        exec_program(program, environ, sigpipe_action);
    }
    child_.emplace(pid);
    input_ = std::move(in.write);
    output_ = std::move(out.read);
    errors_ = std::move(err.read);
    fcntl(input_.get(), F_SETFL, O_NONBLOCK);
}

pipe_run run_with_input(const char* program, std::string_view input) {
    pipe_run run;
    piped_program piped(program);
    if (!piped.started()) {
        return run;
    }
    const sigpipe_ignored quiet;
    const auto deadline = clock_type::now() + patience;
    // No byte will be written, so the pipe is closed at once to give the program its end of input.
    if (input.empty()) {
        piped.input().reset();
    }
    while (piped.output().get() >= 0 || piped.errors().get() >= 0) {
        pollfd polled[] = {{piped.input().get(), POLLOUT, 0},
                           {piped.output().get(), POLLIN, 0},
                           {piped.errors().get(), POLLIN, 0}};
        const int ready = poll(polled, std::size(polled), milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return run;
        }
        if (polled[0].fd >= 0 && polled[0].revents != 0) {
            // A write may take less than it is offered. Of 100000 bytes the first offers 65536; if
            // all are taken, 34464 remain for later rounds.
            const std::size_t chunk = std::min<std::size_t>(input.size(), 65536);
            const ssize_t n = write(piped.input().get(), input.data(), chunk);
            if (n > 0) {
                input.remove_prefix(static_cast<std::size_t>(n));
            }
            // EPIPE: the program has gone without reading the rest.
            if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                piped.input().reset();
            }
        }
        drain(polled[1], piped.output(), run.output);
        drain(polled[2], piped.errors(), run.errors);
        // Far beyond what these inputs can call for: a program writing
        // without end.
        constexpr std::size_t output_limit = std::size_t{16} << 20;
        if (run.output.size() + run.errors.size() > output_limit) {
            run.endless_output = true;
            return run;
        }
    }
    // The program may have closed both outputs while still reading; the end of input lets it
    // finish before the wait.
    piped.input().reset();
    run.status = piped.wait();
    return run;
}

}  // namespace harness
