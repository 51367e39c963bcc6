#pragma once

// A shell's job control in its least, for running the program as a job: the
// program in a process group of its own, a stopped job's terminal taken
// back, and "fg" on command.

namespace harness {

// What the job-controlling parent reports.
struct job_event {
    enum kind_type : int { started, stopped } kind;
    int value;  // the program's pid; the signal that stopped it
};

// Runs in a child whose standard input is the terminal, and ends as the
// program ended, so that the child's wait status is the program's. Reports
// each job_event on `events`; a byte read from `commands` is "fg", or with
// 'b', "bg": continued without the terminal.
[[noreturn]] void control_job(const char* program, char* const* environment, bool foreground,
                              int events, int commands);

}  // namespace harness
