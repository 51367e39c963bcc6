// Start-up and exit of the built program with its input at end of file and
// its output thrown away, beside /bin/true started the same way in the same
// iterations, so that the ratio holds on a machine whose speed drifts.
// Usage: startup_bench [benchmark flags] [program], the one built here by default.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

const char* program_under_test = FRACTIONS_PROGRAM;

// Nanoseconds from spawning program until it has been waited for.
double run_once(const char* program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(program), nullptr};
    char* const envp[] = {nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, envp);
    int status = 0;
    const bool ran = spawned == 0 && waitpid(child, &status, 0) == child;
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::abort();  // a figure for a program that did not run is no figure
    }
    return took.count();
}

void startup_against_true(benchmark::State& state) {
    double program_ns = 0;
    double true_ns = 0;
    for (auto _ : state) {
        true_ns += run_once("/bin/true");
        program_ns += run_once(program_under_test);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["program_us"] = program_ns / runs / 1000;
    state.counters["true_us"] = true_ns / runs / 1000;
    state.counters["ratio"] = program_ns / true_ns;
}
BENCHMARK(startup_against_true)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        return 2;
    }
    if (argc == 2) {
        program_under_test = argv[1];
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
