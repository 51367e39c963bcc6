// The Windows build's stack canary: seeded before main, not left at the value
// it is built with.

#include "stack_guard.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StackGuard, IsSeededBeforeMain) {
    EXPECT_NE(__stack_chk_guard, unseeded_stack_guard);
    EXPECT_NE(__stack_chk_guard, 0u);
}

}  // namespace
