#pragma once

// The dialogue's sessions as GoogleTest's tables: their rows printed by name.

#include "dialogue_scenario_data.hpp"
#include "table_rows.hpp"

namespace dialogue_scenarios {

using table_rows::PrintTo;

}  // namespace dialogue_scenarios
