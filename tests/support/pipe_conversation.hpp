#pragma once

// Windows only: the built program through pipes, its input given a line at a
// time, each once the output before it has come, as a person at the other end
// of a pipe would answer.

#include <string>
#include <vector>

#include "program_through_pipes.hpp"

struct pipe_turn {
    std::string answer;  // what the program writes next, before its line ends as written
    std::string line;    // then sent
};

// A turn whose output never comes fails the test and ends the input.
piped_run converse_through_pipes(const std::vector<pipe_turn>& turns);
