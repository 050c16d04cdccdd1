// Configuring the simulated FPGA from the built-in table: wall time of one
// configuration against the simulated time it takes on the board.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "board/board.h"
#include "fpga/fpga.h"
#include "fpga/fpgabits.h"
#include "sim/sim_platform.h"

namespace {

void BM_FpgaconfTABSimulated(benchmark::State& state) {
  kel2::sim::ScopedTestBoard tb;
  std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::con_redirect(sink, sink);
  kel2::mode_line_follows(kel2::HWxmode);
  kel2::fpgamodePC();
  std::uint64_t simulated_ns = 0;
  int failures = 0;
  for (auto _ : state) {
    std::uint64_t t0 = tb.board().now_ns();
    failures += kel2::fpgaconfTAB();
    simulated_ns += tb.board().now_ns() - t0;
  }
  kel2::con_redirect(nullptr, nullptr);
  std::fclose(sink);
  if (failures) state.SkipWithError("the table did not configure the FPGA");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kel2::FPGABITS_size));
  state.counters["simulated_ms"] =
      benchmark::Counter(static_cast<double>(simulated_ns) / 1e6, benchmark::Counter::kAvgIterations);
  // Simulated seconds per wall second.
  state.counters["sim_speedup"] =
      benchmark::Counter(static_cast<double>(simulated_ns) / 1e9, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FpgaconfTABSimulated)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
