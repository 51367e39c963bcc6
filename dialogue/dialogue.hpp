#pragma once

#include <optional>

#include "fraction.hpp"

// The whole conversation with the user; returns the exit status, always 0.
int run_dialogue();

// False when input ended during the key wait.
bool show_title_box();

// One of "MmDdAaSs", as typed; empty when input ended.
std::optional<char> choose_operation();

enum class operands_reading { read, out_of_range, input_ended };
operands_reading read_operands(fraction& left, fraction& right);
