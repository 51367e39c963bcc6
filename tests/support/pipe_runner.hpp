#pragma once

// The built program with plain pipes for its standard input, output and
// error, no terminal at all: fed a whole script, or held by a test that
// writes and reads as it goes.

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>

#include "process.hpp"

namespace harness {

// The test writes into pipes whose reader may be gone; it must see EPIPE
// there rather than die of SIGPIPE, and leave the disposition as it was.
class sigpipe_ignored {
  public:
    sigpipe_ignored();
    ~sigpipe_ignored();
    sigpipe_ignored(const sigpipe_ignored&) = delete;
    sigpipe_ignored& operator=(const sigpipe_ignored&) = delete;

  private:
    struct sigaction previous_ {};
};

// The program with its standard input, output and error each on a pipe. The
// test's end of the input pipe does not block, so the test can always go on
// draining the output.
class piped_program {
  public:
    explicit piped_program(const char* program, void (*sigpipe_action)(int) = SIG_DFL);

    bool started() const { return child_.has_value(); }
    descriptor& input() { return input_; }
    descriptor& output() { return output_; }
    descriptor& errors() { return errors_; }
    std::optional<int> wait() { return child_ ? child_->wait() : std::nullopt; }

  private:
    descriptor input_;
    descriptor output_;
    descriptor errors_;
    std::optional<child_process> child_;  // declared last: killed before the pipes close
};

struct pipe_run {
    std::string output;
    std::string errors;
    std::optional<int> status;  // empty: still running when given up on, then killed
    bool endless_output = false;
};

// Feeds the input while draining both outputs, so that neither side can
// block the other whatever the sizes. Feeding stops where the program stops
// reading.
pipe_run run_with_input(const char* program, std::string_view input);

}  // namespace harness
