// The stack protector's canary on Windows, seeded by RtlGenRandom. GCC's
// libssp would seed it through CryptAcquireContextA, whose loading of a
// crypto provider doubles the program's start-up (bench/wine_startup.sh);
// defining the two symbols the compiler's checks use keeps libssp out.

#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include "stack_guard.hpp"

extern "C" {

std::uintptr_t __stack_chk_guard = unseeded_stack_guard;

// A smashed frame ends the process at once, as Windows' own checks do; the
// call does not come back. Not marked noreturn: MinGW's GCC 12 then fails
// to compile it with stack clash protection.
void __stack_chk_fail() {
    constexpr UINT stack_buffer_overrun = 0xc0000409;
    TerminateProcess(GetCurrentProcess(), stack_buffer_overrun);
}
}

namespace {

// Ahead of every other initialiser, and unguarded itself, since its own
// frame would otherwise be checked against the canary it changes.
[[gnu::constructor(101), gnu::no_stack_protector]] void seed_stack_guard() {
    std::uintptr_t seed = 0;
    if (RtlGenRandom(&seed, sizeof seed) != FALSE && seed != 0) {
        __stack_chk_guard = seed;
    }
}

}  // namespace
