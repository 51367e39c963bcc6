#pragma once

// Windows only: the stack protector's canary, seeded before main.

#include <cstdint>

// What the canary holds until it is seeded.
inline constexpr std::uintptr_t unseeded_stack_guard = 0x2f8e5b47d6a3c19e;

extern "C" std::uintptr_t __stack_chk_guard;
