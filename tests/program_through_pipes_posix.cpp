/*
 * Runs the program through POSIX pipes and turns its wait status into an exit code.
 */
#include <sys/wait.h>

#include "program_through_pipes.hpp"
#include "pty_session.hpp"

piped_run run_through_pipes(std::string_view input) {
    const pty_testing::pipe_run run = pty_testing::run_with_input(FRACTIONS_PROGRAM, input);
    piped_run result{run.output, run.errors, std::nullopt};
    // Death by a signal or a timeout leaves exit_code empty.
    if (run.status && WIFEXITED(*run.status)) {
        result.exit_code = WEXITSTATUS(*run.status);
    }
    return result;
}

std::string as_written(std::string_view text) {
    // Pipes add no carriage returns.
    return std::string(text);
}
