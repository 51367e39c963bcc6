#pragma once

// A terminal in line mode as a freshly opened Linux terminal has it, fixed
// here so that every test and fuzz run starts alike whatever terminal runs
// them.

#include <termios.h>

inline termios fresh_linux_line_mode() {
    termios mode{};
    mode.c_iflag = ICRNL | IXON | IUTF8;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_cflag = CS8 | CREAD;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    mode.c_cc[VINTR] = 003;
    mode.c_cc[VQUIT] = 034;
    mode.c_cc[VERASE] = 0177;
    mode.c_cc[VKILL] = 025;
    mode.c_cc[VEOF] = 004;
    mode.c_cc[VSTART] = 021;
    mode.c_cc[VSTOP] = 023;
    mode.c_cc[VSUSP] = 032;
    mode.c_cc[VREPRINT] = 022;
    mode.c_cc[VWERASE] = 027;
    mode.c_cc[VLNEXT] = 026;
    mode.c_cc[VMIN] = 1;
    cfsetispeed(&mode, B38400);
    cfsetospeed(&mode, B38400);
    return mode;
}
