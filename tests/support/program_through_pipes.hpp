#pragma once

// Runs the built program with plain pipes for its standard input, output and
// error, started the platform's way; the tests that use this know no platform.

#include <optional>
#include <string>
#include <string_view>

struct piped_run {
    std::string output;
    std::string errors;
    // Empty when the program did not exit by itself in time.
    std::optional<int> exit_code;
};

piped_run run_through_pipes(std::string_view input);

// The program with standard input on one open file that holds `input`, its
// output thrown away; then what it left of that open file, as the next
// reader of it gets it.
struct file_run {
    std::string rest;
    std::optional<int> exit_code;
};
file_run run_on_file(std::string_view input);

// The program's text as it arrives through a pipe: each line feed as the
// platform ends a line of text output.
std::string as_written(std::string_view text);
