// Linux's calls where they are, POSIX.1-2008's otherwise; see kernel_seam.hpp.

#include "kernel_seam.hpp"

#include <poll.h>
#include <sys/select.h>

namespace kernel {

#if FRACTIONS_LINUX_KERNEL

int wait_readable(int fd, const timespec* timeout, const sigset_t& mask) {
    pollfd ready{fd, POLLIN, 0};
    return ppoll(&ready, 1, timeout, &mask);
}

// Linux's terminal sends its signals as the kernel.
bool from_terminal_key(const siginfo_t& info) {
    return info.si_code == SI_KERNEL;
}

#else

// pselect swaps the mask in and out as ppoll does; fd is standard input, far
// below FD_SETSIZE.
int wait_readable(int fd, const timespec* timeout, const sigset_t& mask) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    const int count = pselect(fd + 1, &readable, nullptr, nullptr, timeout, &mask);
    return count > 0 ? 1 : count;
}

// POSIX names every way a process or the system may send a signal on its
// behalf; a terminal's key is none of them.
bool from_terminal_key(const siginfo_t& info) {
    const int code = info.si_code;
    return code != SI_USER && code != SI_QUEUE && code != SI_TIMER && code != SI_ASYNCIO &&
           code != SI_MESGQ;
}

#endif

}  // namespace kernel
