#pragma once

class console;

// The whole conversation with the user through `io`; returns the exit
// status, always 0.
int run_dialogue(console& io);
