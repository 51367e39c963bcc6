#include "console.hpp"
#include "dialogue.hpp"

int main() {
    // Not static: a static object's destructor is registered through the C++
    // run-time on ARM (__aeabi_atexit).
    standard_console io;
    return run_dialogue(io);
}
