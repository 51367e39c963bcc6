// The worst operands a user can type, and the worst results they lead to.
#include <benchmark/benchmark.h>

#include <limits>

#include "fraction.hpp"

namespace {

constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();

void reduce_fields(benchmark::State& state, fraction start) {
    for (auto _ : state) {
        // reduce works on the object itself, so each pass starts from a fresh copy; otherwise
        // later passes would time a fraction already reduced.
        fraction f = start;
        // Hides the constant operands from the optimizer, which could otherwise work out the
        // result at compile time.
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(f.reduce());
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK_CAPTURE(reduce_fields, largest_over_one, fraction{max32, 1});
// The quotient is 2147483648, one more than max32.
BENCHMARK_CAPTURE(reduce_fields, most_negative_over_minus_one, fraction{min32, -1});
// Consecutive integers share no factor but 1, so nothing cancels.
BENCHMARK_CAPTURE(reduce_fields, coprime_neighbours, fraction{max32, max32 - 1});
BENCHMARK_CAPTURE(reduce_fields, one_over_largest, fraction{1, max32});

using operation = std::optional<fraction> (fraction::*)(fraction) const;

void calculate(benchmark::State& state, operation op, fraction left, fraction right) {
    for (auto _ : state) {
        // The operations are const, so the same operands serve every pass without a fresh copy.
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::DoNotOptimize((left.*op)(right));
    }
}
// The denominators are coprime, so the common one is their full product, just under 2^62.
BENCHMARK_CAPTURE(calculate, add, &fraction::add, fraction{max32, max32 - 1}, fraction{1, max32});
BENCHMARK_CAPTURE(calculate, subtract, &fraction::subtract, fraction{min32, -1},
                  fraction{1, max32});
BENCHMARK_CAPTURE(calculate, multiply, &fraction::multiply, fraction{max32, 1},
                  fraction{1, max32 - 1});
// Dividing by (max32 - 1)/1 gives max32/(max32 - 1), the same value as the multiply case.
BENCHMARK_CAPTURE(calculate, divide, &fraction::divide, fraction{max32, 1}, fraction{max32 - 1, 1});

void read_operand(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        fraction f;
        benchmark::DoNotOptimize(f.from_text(text));
        benchmark::DoNotOptimize(f);
    }
}
// Both texts spell operands that reduce_fields also starts from.
BENCHMARK_CAPTURE(read_operand, largest, "2147483647/1");
BENCHMARK_CAPTURE(read_operand, most_negative, "-2147483648/-1");

}  // namespace
