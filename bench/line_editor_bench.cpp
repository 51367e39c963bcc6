// A key on a full line: typed at its end (the reference, in the same run)
// and at its start, where everything after the cursor moves on. Each
// iteration is the key and an erase that puts the line back.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "line_editor.hpp"
#include "line_screen.hpp"

namespace {

constexpr std::size_t full = 4000;

void key_on_a_full_line(benchmark::State& state, bool at_start) {
    line_editor editor;
    editor.set_screen(xterm_screen(80));
    editor.note_output("  Left Fraction:> ");
    for (std::size_t i = 0; i < full; ++i) {
        editor.take(static_cast<unsigned char>('0' + i % 10));
    }
    if (at_start) {
        editor.take(0x01);  // Ctrl-A
    }
    std::size_t echoed = 0;
    for (auto _ : state) {
        editor.take('7');
        echoed += editor.echo().size();
        editor.take(0x7f);
        echoed += editor.echo().size();
    }
    state.counters["echo_bytes_per_key"] =
        benchmark::Counter(static_cast<double>(echoed) / 2, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(key_on_a_full_line, typed_at_the_end, false);
BENCHMARK_CAPTURE(key_on_a_full_line, typed_at_the_start, true);

}  // namespace
