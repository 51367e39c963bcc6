// The kernel seam's calls, Linux's or the POSIX stand-ins (this same test is
// built a second time with FRACTIONS_POSIX_FALLBACK).
#include "kernel_seam.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

class KernelSeam : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe(ends_), 0); }
    void TearDown() override {
        close(ends_[0]);
        close(ends_[1]);
    }
    int ends_[2] = {-1, -1};
};

volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t caught_code = 0;

void catch_signal(int, siginfo_t* info, void*) {
    caught = 1;
    caught_code = info->si_code;
}

TEST_F(KernelSeam, WaitsUntilReadableOrTimedOut) {
    sigset_t mask;
    sigemptyset(&mask);
    const timespec short_wait{0, 20'000'000};
    EXPECT_EQ(kernel::wait_readable(ends_[0], &short_wait, mask), 0);
    ASSERT_EQ(write(ends_[1], "x", 1), 1);
    EXPECT_EQ(kernel::wait_readable(ends_[0], &short_wait, mask), 1);
    EXPECT_EQ(kernel::wait_readable(ends_[0], nullptr, mask), 1);
}

// A signal blocked until the wait, and pending, ends the wait as soon as the
// wait's mask lets it through; a process's signal is no terminal key.
TEST_F(KernelSeam, WaitTakesItsMaskAndASignalEndsIt) {
    struct sigaction handler {};
    handler.sa_sigaction = catch_signal;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &before), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t old_mask;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &old_mask), 0);
    caught = 0;
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    EXPECT_EQ(caught, 0);
    sigset_t during;
    sigemptyset(&during);
    errno = 0;
    EXPECT_EQ(kernel::wait_readable(ends_[0], nullptr, during), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(caught, 1);
    siginfo_t info{};
    info.si_code = caught_code;
    EXPECT_FALSE(kernel::from_terminal_key(info));
    // Restored after the wait: blocked again.
    sigset_t now;
    sigprocmask(SIG_SETMASK, &old_mask, &now);
    EXPECT_EQ(sigismember(&now, SIGUSR1), 1);
    sigaction(SIGUSR1, &before, nullptr);
}

#if defined(__linux__)
// What Linux's terminal sends with its signal keys, whichever branch is built.
TEST(KernelSeamSignals, LinuxTerminalKeyCountsAsOne) {
    siginfo_t info{};
    info.si_code = SI_KERNEL;
    EXPECT_TRUE(kernel::from_terminal_key(info));
    info.si_code = SI_USER;
    EXPECT_FALSE(kernel::from_terminal_key(info));
    info.si_code = SI_QUEUE;
    EXPECT_FALSE(kernel::from_terminal_key(info));
}
#endif

}  // namespace
