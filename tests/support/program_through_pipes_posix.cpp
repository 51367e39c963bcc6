#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "pipe_runner.hpp"
#include "program_through_pipes.hpp"

extern char** environ;

piped_run run_through_pipes(std::string_view input) {
    const harness::pipe_run run = harness::run_with_input(FRACTIONS_PROGRAM, input);
    piped_run result{run.output, run.errors, std::nullopt};
    // Death by a signal leaves exit_code empty, as does a missing status.
    if (run.status && WIFEXITED(*run.status)) {
        result.exit_code = WEXITSTATUS(*run.status);
    }
    return result;
}

std::string as_written(std::string_view text) {
    return std::string(text);
}

file_run run_on_file(std::string_view input) {
    file_run run;
    std::array<char, 32> name{"/tmp/fractions-input-XXXXXX"};
    const int file = mkstemp(name.data());
    if (file < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return run;
    }
    // The open descriptor keeps the file alive without its name, so no later return has to remove
    // it.
    unlink(name.data());
    // Writing leaves the offset at the end; without the rewind the program would find no input.
    if (write(file, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(file, 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "could not write the input file";
        close(file);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, file, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::array<char*, 2> argv{const_cast<char*>(FRACTIONS_PROGRAM), nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, FRACTIONS_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << FRACTIONS_PROGRAM;
        close(file);
        return run;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    // Reading starts where the program left the offset: at 4 of 10 bytes, rest gets the last 6.
    std::array<char, 512> buffer{};
    for (ssize_t count = 0; (count = read(file, buffer.data(), buffer.size())) > 0;) {
        run.rest.append(buffer.data(), static_cast<std::size_t>(count));
    }
    close(file);
    return run;
}
