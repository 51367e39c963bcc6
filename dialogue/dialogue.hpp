#pragma once

// The whole conversation with the user; returns the exit status, always 0.
int run_dialogue();
