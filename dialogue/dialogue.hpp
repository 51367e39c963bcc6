#pragma once

class console;

// The whole conversation with the user through `io`; returns the exit
// status, 0 unless the console ended the input with another.
int run_dialogue(console& io);
