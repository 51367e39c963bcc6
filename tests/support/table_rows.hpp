#pragma once

// A test table's row is known by its name, in test names and in messages
// alike. A test file brings PrintTo in with `using table_rows::PrintTo;` where
// its rows are declared, so that GoogleTest finds it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace table_rows {

// As INSTANTIATE_TEST_SUITE_P's name generator.
struct row_name {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// A requires-clause rather than a constrained parameter, so that this wins
// over GoogleTest's own PrintTo template.
template <typename Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace table_rows
