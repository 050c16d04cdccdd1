// The simulated DSP core and the OnCE port in wall time.
//  - Core: instructions per wall second on a loop of memory moves (which no
//    idle-pass skip can shorten), as a ratio to the card's 20 M
//    instructions per second.
//  - OnCErdat: wall and simulated time of one register read, each as a
//    ratio to its floor measured in the same run: the same number of plain
//    port accesses (wall), and that number times the bus time (simulated).
//  - Idle: 10 s of simulated time of OnCEfakeboot's idle program.
// All on an in-memory board, so the figures are the models', not the state
// file's lock.
#include <benchmark/benchmark.h>

#include <chrono>

#include "board/platform.h"
#include "board/regs.h"
#include "once/debugrun.h"
#include "once/onceport.h"
#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

using kel2::sim::DspSpace;
constexpr double kCardInstructionsPerSecond = 20e6;

void BM_CoreMemoryMoveLoop(benchmark::State& st) {
  kel2::sim::ScopedTestBoard tb;
  auto& dsp = tb.board().dsp();
  dsp.st().live.in_reset = 0;
  // move X:(r0)+,x0 / move x0,Y:(r1)+ / movem x0,P:(r2)+ / jmp <$100
  const std::uint32_t loop[] = {0x44D800, 0x4C5900, 0x075A84, 0x0C0100};
  for (std::uint16_t i = 0; i < 4; ++i) dsp.poke(DspSpace::P, static_cast<std::uint16_t>(0x100 + i), loop[i]);
  dsp.start_program(0x100);
  // Modulo-256 buffers, so the pointers never reach the code or the
  // peripherals.
  auto& c = dsp.st().live.core;
  c.r = {0x1000, 0x2000, 0x8000, 0, 0, 0, 0, 0};
  c.m[0] = c.m[1] = c.m[2] = 0xFF;
  std::uint64_t executed = 0;
  for (auto _ : st) {
    const std::uint64_t before = dsp.st().live.core.instructions;
    dsp.core().run_until(dsp.st().live.next_ns + 1'000'000);  // 1 ms of the card's time
    executed += dsp.st().live.core.instructions - before;
  }
  if (c.mode != kel2::sim::CoreMode::run) st.SkipWithError("the loop stopped");
  st.SetItemsProcessed(static_cast<std::int64_t>(executed));
  st.counters["insn_per_s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
  st.counters["ratio_to_card"] =
      benchmark::Counter(static_cast<double>(executed) / kCardInstructionsPerSecond, benchmark::Counter::kIsRate);
  st.counters["skipped_passes"] = static_cast<double>(dsp.st().live.core.passes_skipped);
}
BENCHMARK(BM_CoreMemoryMoveLoop)->Unit(benchmark::kMillisecond);

void BM_OnCErdat(benchmark::State& st) {
  kel2::sim::ScopedTestBoard tb;
  kel2::in_debug_mode = 0;
  kel2::port_out(kel2::DSP_BOOTSRC, 0);
  kel2::port_out(kel2::DSP_RUN, 0);
  kel2::port_out(kel2::DSP_RUN, 1);
  if (kel2::OnCEfakeboot() || kel2::enterOnCE(0)) {
    st.SkipWithError("no idle DSP to halt");
    return;
  }
  auto& bus = tb.state().bus.live;
  const std::uint64_t acc0 = bus.accesses, ns0 = bus.now_ns;
  std::uint32_t sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) sum += kel2::OnCErdat(0x09);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(sum);
  const double calls = static_cast<double>(st.iterations());
  const std::uint64_t accesses = bus.accesses - acc0;
  const double sim_ns = static_cast<double>(bus.now_ns - ns0);
  // The floor: as many plain port accesses, in this run.
  const auto f0 = std::chrono::steady_clock::now();
  unsigned x = 0;
  for (std::uint64_t i = 0; i < accesses; ++i) x += kel2::port_in(0x200);
  const double floor_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
  benchmark::DoNotOptimize(x);
  st.counters["accesses_per_read"] = static_cast<double>(accesses) / calls;
  st.counters["sim_us_per_read"] = sim_ns / calls / 1000.0;
  st.counters["sim_ratio_to_floor"] = sim_ns / (static_cast<double>(accesses) * tb.state().bus.opt.bus_ns);
  st.counters["wall_ratio_to_floor"] = floor_wall > 0 ? wall / floor_wall : 0;
}
BENCHMARK(BM_OnCErdat);

void BM_IdleProgramTenSeconds(benchmark::State& st) {
  kel2::sim::ScopedTestBoard tb;
  kel2::in_debug_mode = 0;
  kel2::port_out(kel2::DSP_BOOTSRC, 0);
  kel2::port_out(kel2::DSP_RUN, 0);
  kel2::port_out(kel2::DSP_RUN, 1);
  if (kel2::OnCEfakeboot()) {
    st.SkipWithError("no idle program");
    return;
  }
  auto& core = tb.state().dsp.live.core;
  std::uint64_t instructions = 0;
  for (auto _ : st) {
    const std::uint64_t before = core.instructions;
    tb.board().advance_ns(10'000'000'000ull);
    kel2::port_in(kel2::ONCE_STATUS);  // the board catches up
    instructions += core.instructions - before;
  }
  st.counters["sim_s_per_wall_s"] =
      benchmark::Counter(10.0 * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["insn_per_10s"] = static_cast<double>(instructions) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_IdleProgramTenSeconds)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
