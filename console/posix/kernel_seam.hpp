#pragma once

// What only Linux has, beside a POSIX.1-2008 stand-in for other kernels
// (macOS, the BSDs): a port to one of them starts here and, with luck, ends
// here. Defining FRACTIONS_POSIX_FALLBACK builds the stand-ins on Linux too.

#include <csignal>
#include <ctime>

#if defined(__linux__) && !defined(FRACTIONS_POSIX_FALLBACK)
#define FRACTIONS_LINUX_KERNEL 1
#else
#define FRACTIONS_LINUX_KERNEL 0
#endif

namespace kernel {

// Waits until fd is readable or timeout (none when null) has passed, with
// mask as the signal mask meanwhile, set and restored atomically. As ppoll:
// 1 when readable, 0 when timed out, -1 with errno set (EINTR after a signal).
int wait_readable(int fd, const timespec* timeout, const sigset_t& mask);

// Whether a signal came from a key the terminal acted on (Ctrl-C, Ctrl-\,
// Ctrl-Z), not from a process.
bool from_terminal_key(const siginfo_t& info);

}  // namespace kernel
