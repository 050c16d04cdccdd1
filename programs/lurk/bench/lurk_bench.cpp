// LURK over the simulated link: D of 0x10000 bytes and U of 4096 lines,
// with the simulated time each takes set against its wall time.  The
// counter sim_per_wall is simulated seconds per wall second (the goal is
// 30); the floor, measured in the same run, is the same number of bare
// port reads of the board, the least any link transfer can cost.
#include <benchmark/benchmark.h>

#include "board/platform.h"
#include "programs/lurk/lurk.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace {

using namespace kel2::lurk;

struct Session {
  Session() {
    kel2::test::set_options(tb, {"tnet_boot_0=rom"});
    tb.board().power_on();
    for (std::uint32_t i = 0; i < 0x10000; i += 4)
      tb.board().t425().set_mem_word(0x80000000u + i, 0x41424344u + i);
    lurk_reset_state();
    linkbase = 0x150;
    compute_ports();
  }
  ~Session() { lurk_reset_state(); }
  kel2::sim::ScopedTestBoard tb;
};

void run(benchmark::State& state, const char* line, std::uint64_t* accesses) {
  Session s;
  std::uint64_t sim_ns = 0, acc = 0;
  for (auto _ : state) {
    kel2::test::CapturedConsole con;
    std::uint64_t t0 = s.tb.board().now_ns(), a0 = s.tb.state().bus.live.accesses;
    codecache = CodeCache{};
    set_line(line);
    run_line();
    sim_ns += s.tb.board().now_ns() - t0;
    acc = s.tb.state().bus.live.accesses - a0;
  }
  if (accesses) *accesses = acc;
  state.counters["sim_per_wall"] =
      benchmark::Counter(static_cast<double>(sim_ns) * 1e-9, benchmark::Counter::kIsRate);
  state.counters["port_accesses"] = static_cast<double>(acc);
}

std::uint64_t g_display_accesses = 0;

void BM_Lurk_Display64K(benchmark::State& state) { run(state, "d %0 10000", &g_display_accesses); }
BENCHMARK(BM_Lurk_Display64K)->Unit(benchmark::kMillisecond);

void BM_Lurk_Unassemble4096(benchmark::State& state) { run(state, "u %0 1000", nullptr); }
BENCHMARK(BM_Lurk_Unassemble4096)->Unit(benchmark::kMillisecond);

// The floor: as many bare port reads as the display made.
void BM_Floor_PortReads(benchmark::State& state) {
  Session s;
  std::uint64_t n = g_display_accesses ? g_display_accesses : 1000000;
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) sum += kel2::port_in(0x152);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["port_accesses"] = static_cast<double>(n);
}
BENCHMARK(BM_Floor_PortReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
