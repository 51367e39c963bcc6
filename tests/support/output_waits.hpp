#pragma once

// Sees the program wait for its standard output to take more: a poll() or
// ppoll() for POLLOUT on descriptor 1. The program is held at each such call
// until the watcher has counted it (a seccomp filter that hands the calls to
// this process), so a test learns of the wait without sampling the program's
// state: nothing the program writes or reads can tell that a write was
// refused, whatever its output is.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "process.hpp"

namespace harness {

class output_wait_watch {
  public:
    // Made before the fork; the child passes it to install_in_child().
    struct channel {
        descriptor parent_end;
        descriptor child_end;
        bool open();
    };

    // In the child, just before the program starts. Sends nothing when the
    // filter cannot be installed, which start() then reports.
    static void install_in_child(const channel& to_parent);

    output_wait_watch() = default;
    ~output_wait_watch();
    output_wait_watch(const output_wait_watch&) = delete;
    output_wait_watch& operator=(const output_wait_watch&) = delete;

    // In the parent, after the fork: false when the child sent no filter.
    bool start(channel& from_child);

    // How many waits for output the program has begun so far.
    std::size_t count();

    // Whether the program begins a wait for output beyond the first `count`
    // before the deadline.
    bool wait_beyond(std::size_t count, clock_type::time_point deadline);

  private:
    void serve();

    descriptor listener_;
    pipe_ends stop_;
    std::thread server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t waits_ = 0;
};

}  // namespace harness
