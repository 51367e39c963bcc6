#include "terminal_modes.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace harness {

namespace {

// Field by field: the struct has padding that memcmp would compare too.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe(const termios& m) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "iflag=%#o oflag=%#o cflag=%#o lflag=%#o VMIN=%d VTIME=%d VERASE=%d", m.c_iflag,
                  m.c_oflag, m.c_cflag, m.c_lflag, m.c_cc[VMIN], m.c_cc[VTIME], m.c_cc[VERASE]);
    return text;
}

}  // namespace

termios cooked_mode() {
    termios mode{};
    mode.c_iflag = ICRNL | IXON;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_cflag = CS8 | CREAD;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    mode.c_cc[VINTR] = 3;
    mode.c_cc[VQUIT] = 034;
    mode.c_cc[VERASE] = 0177;
    mode.c_cc[VKILL] = 025;
    mode.c_cc[VEOF] = 4;
    mode.c_cc[VSTART] = 021;
    mode.c_cc[VSTOP] = 023;
    mode.c_cc[VSUSP] = 032;
    // Unlike key mode's, so that a key mode left behind cannot pass for this.
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 2;
    cfsetispeed(&mode, B38400);
    cfsetospeed(&mode, B38400);
    return mode;
}

termios shell_mode() {
    termios mode = cooked_mode();
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE);
    mode.c_cc[VERASE] = 010;
    return mode;
}

termios key_mode_of(termios cooked) {
    cooked.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    cooked.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | IXON);
    cooked.c_cc[VMIN] = 1;
    cooked.c_cc[VTIME] = 0;
    return cooked;
}

::testing::AssertionResult mode_is(const termios& now, const termios& expected) {
    if (same_mode(now, expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "mode is " << describe(now) << "\n    expected " << describe(expected);
}

}  // namespace harness
