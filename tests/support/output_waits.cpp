/*
 * Counts the program's waits for output by having the kernel hold its poll calls until a thread
 * here has looked at them. The child installs a seccomp filter and sends its listener descriptor
 * over a socket pair; start() receives it and starts the thread. That thread reads the polled
 * descriptors from the held program's memory, counts the call if it waits on standard output, and
 * lets it continue. The count is shared under a mutex, with a condition variable to wake
 * wait_beyond(). The channel must be opened before the fork, so that both processes have it.
 */
#include "output_waits.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace harness {

namespace {

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) {
    return {code, 0, 0, k};
}

constexpr sock_filter jump_if_equal(std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false) {
    return {BPF_JMP | BPF_JEQ | BPF_K, if_true, if_false, k};
}

// poll and ppoll go to the watcher; every other call runs as usual.
int install_filter() {
    // Jumps count the statements to skip. A poll skips one, the ppoll test, and lands on the
    // notifying return; a ppoll skips none and lands there too; any other number skips that return
    // and is allowed.
    sock_filter filter[] = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_poll
        jump_if_equal(__NR_poll, 1, 0),
#endif
        jump_if_equal(__NR_ppoll, 0, 1),
        statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without this flag the kernel refuses a filter from an unprivileged process.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(
        syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// One byte of plain data with room for one descriptor beside it, used for both sending and
// receiving. The header points into the object itself, so a copy would still refer to the
// original's buffers.
struct descriptor_message {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};

    descriptor_message() {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
};

bool send_descriptor(int socket, int fd) {
    descriptor_message message;
    cmsghdr* const part = CMSG_FIRSTHDR(&message.header);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof fd);
    std::memcpy(CMSG_DATA(part), &fd, sizeof fd);
    return sendmsg(socket, &message.header, 0) == 1;
}

int receive_descriptor(int socket) {
    descriptor_message message;
    // If the child's end closes with nothing sent, the socket becomes ready and recvmsg() returns
    // 0, not the one byte expected, so this fails without using up the patience.
    if (!ready_before(socket, POLLIN, clock_type::now() + patience) ||
        recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    const cmsghdr* const part = CMSG_FIRSTHDR(&message.header);
    if (part == nullptr || part->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(part), sizeof fd);
    return fd;
}

// Reads the poll's descriptor list out of the waiting program.
bool waits_for_output(const seccomp_notif& call) {
    pollfd polled[8]{};
    // Both calls pass the list first and its length second. At most eight entries are looked at:
    // for a list of ten, the last two are not seen.
    const std::size_t count = std::min<std::size_t>(call.data.args[1], std::size(polled));
    const iovec local{polled, count * sizeof(pollfd)};
    const iovec remote{reinterpret_cast<void*>(call.data.args[0]), local.iov_len};
    // A short or failed copy counts as no wait, so the entries are examined only when all of them
    // were read.
    if (process_vm_readv(static_cast<pid_t>(call.pid), &local, 1, &remote, 1, 0) !=
        static_cast<ssize_t>(local.iov_len)) {
        return false;
    }
    return std::any_of(polled, polled + count, [](const pollfd& p) {
        return p.fd == STDOUT_FILENO && (p.events & POLLOUT) != 0;
    });
}

}  // namespace

bool output_wait_watch::channel::open() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    parent_end.reset(ends[0]);
    child_end.reset(ends[1]);
    return true;
}

void output_wait_watch::install_in_child(const channel& to_parent) {
    const int listener = install_filter();
    if (listener >= 0) {
        send_descriptor(to_parent.child_end.get(), listener);
        // The message in the socket holds its own reference to the listener, so closing this copy
        // does not take it from the parent.
        close(listener);
    }
}

bool output_wait_watch::start(channel& from_child) {
    // Closed here, so that a child that sends nothing is seen as soon as it
    // starts the program.
    from_child.child_end.reset();
    listener_.reset(receive_descriptor(from_child.parent_end.get()));
    if (listener_.get() < 0 || !stop_.open()) {
        return false;
    }
    // Started last, because serve() uses the listener and the stop pipe without a lock.
    server_ = std::thread([this] { serve(); });
    return true;
}

output_wait_watch::~output_wait_watch() {
    if (server_.joinable()) {
        // Closing the write end makes the pipe's read end report a hangup, which wakes serve()
        // from its endless poll; only then can join() return.
        stop_.write.reset();
        server_.join();
    }
}

std::size_t output_wait_watch::count() {
    const std::lock_guard lock(mutex_);
    return waits_;
}

bool output_wait_watch::wait_beyond(std::size_t count, clock_type::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a wait counted between the caller's count() and
    // this call is not missed.
    return changed_.wait_until(lock, deadline, [&] { return waits_ > count; });
}

void output_wait_watch::serve() {
    for (;;) {
        pollfd polled[] = {{listener_.get(), POLLIN, 0}, {stop_.read.get(), POLLIN, 0}};
        if (poll(polled, std::size(polled), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The test is done, or no process runs under the filter any more.
        if (polled[1].revents != 0 || (polled[0].revents & POLLIN) == 0) {
            return;
        }
        // The kernel demands a zeroed structure here, so it is made anew for each call.
        seccomp_notif call{};
        if (ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
            continue;  // the caller has gone meanwhile
        }
        if (waits_for_output(call)) {
            const std::lock_guard lock(mutex_);
            ++waits_;
            changed_.notify_all();
        }
        // Counted before the call goes on, so a test that has seen the count
        // knows the program is at the wait.
        seccomp_notif_resp answer{};
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}

}  // namespace harness
