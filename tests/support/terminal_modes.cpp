#include "terminal_modes.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "linux_terminal.hpp"
#include "posix_calls.hpp"

namespace harness {

namespace {

// Field by field: the struct has padding that memcmp would compare too.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && posix_calls::same_line_discipline(a, b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// tcflag_t is unsigned int on Linux, unsigned long on macOS.
std::string describe(const termios& m) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "iflag=%#lo oflag=%#lo cflag=%#lo lflag=%#lo VMIN=%d VTIME=%d VERASE=%d",
                  static_cast<unsigned long>(m.c_iflag), static_cast<unsigned long>(m.c_oflag),
                  static_cast<unsigned long>(m.c_cflag), static_cast<unsigned long>(m.c_lflag),
                  m.c_cc[VMIN], m.c_cc[VTIME], m.c_cc[VERASE]);
    return text;
}

}  // namespace

termios cooked_mode() {
    termios mode = fresh_linux_line_mode();
    // The test terminals' characters are bytes; and a VMIN and VTIME unlike
    // the program's, so that its modes left behind cannot pass for these.
    mode.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 2;
    return mode;
}

termios shell_mode() {
    termios mode = cooked_mode();
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE);
    mode.c_cc[VERASE] = 010;
    return mode;
}

::testing::AssertionResult mode_is(const termios& now, const termios& expected) {
    if (same_mode(now, expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "mode is " << describe(now) << "\n    expected " << describe(expected);
}

namespace {

// `now` with the flags the program may change put back as the user has
// them, once they are as the program must have them; then it must be the
// user's mode.
::testing::AssertionResult is_reading(termios now, const termios& user, tcflag_t local_off,
                                      tcflag_t input_off) {
    if ((now.c_lflag & local_off) != 0 || (now.c_iflag & input_off) != 0 || now.c_cc[VMIN] != 1 ||
        now.c_cc[VTIME] != 0) {
        return ::testing::AssertionFailure() << "still on: " << describe(now);
    }
    const tcflag_t may_change = ECHONL | (local_off & IEXTEN);
    now.c_lflag =
        (now.c_lflag & ~(local_off | may_change)) | (user.c_lflag & (local_off | may_change));
    now.c_iflag = (now.c_iflag & ~input_off) | (user.c_iflag & input_off);
    now.c_cc[VMIN] = user.c_cc[VMIN];
    now.c_cc[VTIME] = user.c_cc[VTIME];
    return mode_is(now, user);
}

}  // namespace

::testing::AssertionResult is_line_reading(const termios& now, const termios& user) {
    return is_reading(now, user, ICANON | ECHO, ICRNL | IGNCR | INLCR);
}

::testing::AssertionResult is_key_reading(const termios& now, const termios& user) {
    return is_reading(now, user, ICANON | ECHO | ISIG | IEXTEN, IXON);
}

}  // namespace harness
