#include <sys/wait.h>

#include "pipe_runner.hpp"
#include "program_through_pipes.hpp"

piped_run run_through_pipes(std::string_view input) {
    const harness::pipe_run run = harness::run_with_input(FRACTIONS_PROGRAM, input);
    piped_run result{run.output, run.errors, std::nullopt};
    if (run.status && WIFEXITED(*run.status)) {
        result.exit_code = WEXITSTATUS(*run.status);
    }
    return result;
}

std::string as_written(std::string_view text) {
    return std::string(text);
}
