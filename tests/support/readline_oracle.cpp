#include "readline_oracle.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "process.hpp"
#include "terminal_modes.hpp"

namespace harness {

namespace {

constexpr const char* bash_path = "/bin/bash";
constexpr std::string_view ready = "RL> ";

// Single-quoted for the shell.
std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Each line handed over goes to descriptor 3, NUL-ended, apart from the echo.
std::string script(const std::vector<std::string>& history, std::size_t lines) {
    // An edited line from the history, entered, leaves the one it came from
    // as it was.
    std::string body = "bind 'set revert-all-at-newline on' 2>/dev/null\n";
    for (const std::string& line : history) {
        body += "history -s -- " + shell_quoted(line) + "\n";
    }
    body += "for ((i = 0; i < " + std::to_string(lines) + "; i++)); do\n";
    body += "  IFS= read -r -e -p " + shell_quoted(ready) + " line || break\n";
    body += "  printf '%s\\0' \"$line\" >&3\n";
    body += "  [ -n \"$line\" ] && history -s -- \"$line\"\n";
    body += "done\n";
    return body;
}

// Reads from `fd` until `marker` has come, or patience runs out.
bool read_until(int fd, std::string& got, std::string_view marker,
                clock_type::time_point deadline) {
    while (got.find(marker) == std::string::npos) {
        if (!ready_before(fd, POLLIN, deadline)) {
            return false;
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> readline_missing() {
    if (access(bash_path, X_OK) != 0) {
        return std::string("no ") + bash_path + " to compare with readline";
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> readline_lines(const std::vector<std::string>& history,
                                                       const std::vector<std::string>& typed) {
    const descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        return std::nullopt;
    }
    const char* slave_name = ptsname(master.get());
    pipe_ends handed;
    if (slave_name == nullptr || !handed.open()) {
        return std::nullopt;
    }
    const std::string slave_path = slave_name;
    const std::string body = script(history, typed.size());
    const char* const environment[] = {
        "TERM=xterm", "INPUTRC=/dev/null",  "LC_ALL=C.UTF-8", "COLUMNS=80", "LINES=24",
        "HOME=/",     "PATH=/usr/bin:/bin", nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(slave_path.c_str(), O_RDWR);
        termios mode = cooked_mode();
        mode.c_iflag |= IUTF8;
        tcsetattr(slave, TCSANOW, &mode);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        dup2(handed.write.get(), 3);
        const char* const argv[] = {bash_path, "--norc",     "--noprofile",
                                    "-c",      body.c_str(), nullptr};
        execve(bash_path, const_cast<char* const*>(argv), const_cast<char* const*>(environment));
        _exit(127);
    }
    if (pid < 0) {
        return std::nullopt;
    }
    child_process bash(pid);
    handed.write.reset();
    const clock_type::time_point deadline = clock_type::now() + patience;
    std::vector<std::string> lines;
    std::string shown;
    std::string results;
    for (const std::string& keys : typed) {
        // A prompt for each line: readline has the terminal in its own mode.
        if (!read_until(master.get(), shown, ready, deadline)) {
            return std::nullopt;
        }
        shown.erase(0, shown.find(ready) + ready.size());
        if (!write_all(master.get(), keys) ||
            !read_until(handed.read.get(), results, std::string_view("\0", 1), deadline)) {
            return std::nullopt;
        }
        const std::string::size_type end = results.find('\0');
        lines.push_back(results.substr(0, end));
        results.erase(0, end + 1);
    }
    return lines;
}

}  // namespace harness
