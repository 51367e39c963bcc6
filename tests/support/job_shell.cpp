/*
 * Forks the program into a process group of its own, lends it the terminal when it is to run in
 * the foreground, then loops on waitpid(). Each stop is reported and answered by one command byte
 * before the group goes on. The loop leaves only by ending this process: with the program's exit
 * status, by its fatal signal, or with 126 when a call fails.
 */
#include "job_shell.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "process.hpp"

namespace harness {

void control_job(const char* program, char* const* environment, bool foreground, int events,
                 int commands) {
    constexpr int shell_ignores[] = {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT};
    // SIGTTOU must be ignored here, since tcsetpgrp() from a background group, as when the
    // terminal is taken back after a stop, would otherwise stop this process too.
    for (const int signal_number : shell_ignores) {
        signal(signal_number, SIG_IGN);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (foreground) {
            tcsetpgrp(STDIN_FILENO, getpid());
        }
        // Ignored signals stay ignored across exec, so the defaults return here, but only after
        // tcsetpgrp(), which still needs SIGTTOU ignored.
        for (const int signal_number : shell_ignores) {
            signal(signal_number, SIG_DFL);
        }
        exec_program(program, environment);
    }
    if (pid < 0) {
        _exit(126);
    }
    // Done on both sides of the fork, so the group exists whichever process runs first.
    setpgid(pid, pid);
    if (foreground) {
        tcsetpgrp(STDIN_FILENO, pid);
    }
    const auto report = [events](job_event event) {
        if (write(events, &event, sizeof event) != sizeof event) {
            _exit(126);
        }
    };
    report({job_event::started, pid});
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            _exit(126);
        }
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            report({job_event::stopped, WSTOPSIG(status)});
            char command = 0;
            if (read(commands, &command, 1) != 1) {
                kill(pid, SIGKILL);
                _exit(126);
            }
            if (command != 'b') {
                tcsetpgrp(STDIN_FILENO, pid);
            }
            kill(-pid, SIGCONT);
            continue;
        }
        if (WIFEXITED(status)) {
            _exit(WEXITSTATUS(status));
        }
        // SIGINT and SIGQUIT are ignored here, so raise() could not end this process without the
        // default action.
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        _exit(126);
    }
}

}  // namespace harness
