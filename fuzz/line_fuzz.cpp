// The program's line editing against Linux's own, on random keys under random
// settings: the lines a read is handed and every byte sent to the screen must
// be the same. Kept within what both do alike: no signal or flow-control keys
// (a pseudo-terminal with no job would only flush for them), lines shorter
// than a terminal's, and no CR under ICRNL (the program reads it translated
// already, so Ctrl-V cannot keep it a CR).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_bytes.hpp"
#include "kernel_line_editing.hpp"

namespace {

void set(tcflag_t& flags, tcflag_t flag, bool on) {
    flags = on ? flags | flag : flags & ~flag;
}

termios random_mode(fuzz_bytes& in) {
    termios mode = oracle::line_mode();
    const tcflag_t local[] = {ECHO, ECHOE, ECHOK, ECHOKE, ECHONL, ECHOPRT, ECHOCTL, IEXTEN};
    for (const tcflag_t flag : local) {
        set(mode.c_lflag, flag, in.flip());
    }
    set(mode.c_iflag, IUTF8, in.flip());
    set(mode.c_iflag, ICRNL, in.flip());
    set(mode.c_oflag, ONLCR, in.flip());
    // Tabs as spaces are counted by the terminal's output, which cannot know
    // that ECHOPRT's echo of a UTF-8 character moves the column one back.
    if (in.flip() && (mode.c_lflag & ECHOPRT) == 0) {
        mode.c_oflag |= XTABS;
    }
    // Now and then a key moved to a letter, where it is easy to hit.
    for (const int key : {VERASE, VKILL, VWERASE, VLNEXT, VREPRINT, VEOF, VEOL, VEOL2}) {
        if ((in.byte() & 7) == 0) {
            mode.c_cc[key] = static_cast<cc_t>('a' + in.byte() % 26);
        }
    }
    return mode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    const termios mode = random_mode(in);
    std::string prompt(in.byte() % 24, '>');
    if (in.flip()) {
        prompt += '\t';
    }
    // Keys from a small alphabet, so that the editing keys come often.
    const std::string keys = "ab_ 1/\t\x7f\x15\x17\x16\x12\x04\n\x01\x1b\xc3\xa9\xe2\x82\xac\x85\r";
    std::string typed;
    while (!in.empty() && typed.size() < 200) {
        const char key = keys[in.byte() % keys.size()];
        if (key == '\r' && (mode.c_iflag & ICRNL) != 0) {
            continue;
        }
        typed += key;
    }
    const oracle::edited kernel = oracle::kernel_edits(mode, prompt, typed);
    const oracle::edited program = oracle::program_edits(mode, prompt, typed);
    // The kernel drops echo past the room it keeps for it.
    constexpr std::size_t kernel_echo_room = 2048;
    if (kernel.failed || program.failed || program.shown.size() > kernel_echo_room) {
        return 0;
    }
    if (!(kernel == program)) {
        std::abort();
    }
    return 0;
}
