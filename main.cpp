/*
 * Runs the dialogue on one console; its result becomes the exit status.
 */
#include "console.hpp"
#include "dialogue.hpp"

int main() {
    static standard_console io;
    return run_dialogue(io);
}
