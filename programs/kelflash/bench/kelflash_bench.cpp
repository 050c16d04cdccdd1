// KELFLASH and IRQHOOK on the simulated board.
//
// ProgramSegment: KELFLASH's dialogue (putflash) programming a full 16 KB
// segment through the flash loader: wall time per segment, the board's
// simulated time for it, and their ratio (goal: the simulation at least 20
// times faster than the board).
//
// ForwardElements: the resident IRQ 9 handler forwarding captured elements
// to the link in one process: each element is one bus cycle on a watched
// port, the interrupt it raises, and the handler's polls, reads, link bytes
// and EOIs.  Elements per second of wall time (goal: at least 1 million;
// the card manages some 50 000) against the floor of one bare bus cycle
// per element measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/board.h"
#include "dsp/hostport.h"
#include "programs/irqhook/irq9fwd.h"
#include "programs/kelflash/kelflash.h"
#include "sim/models/fpga.h"
#include "sim/models/pc.h"
#include "sim/sim_platform.h"

namespace {

void ProgramSegment(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelflash_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  {
    std::ofstream f("flash.lod");
    f << "_DATA P 0000\n46F400 4B454C 47F400 464C53\n_END 0000\n";
    std::ofstream p("prog.lod");
    p << "_BLOCKDATA P 0000 1555 123456\n_END 0000\n";  // P:0000-P:1554, a full segment
  }
  std::FILE* null = std::fopen("/dev/null", "w");
  kel2::con_redirect(null, null);
  kel2::sim::ScopedTestBoard tb;
  kel2::HostPort = kel2::kKelflashHostPort;
  kel2::kelflash::erase = 0;
  std::uint64_t sim_ns = 0;
  double wall_s = 0;
  int code = 0;
  for (auto _ : state) {
    const std::uint64_t t0 = tb.board().now_ns();
    const auto w0 = std::chrono::steady_clock::now();
    code |= kel2::kelflash::putflash("prog.lod", 3);
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    sim_ns += tb.board().now_ns() - t0;
  }
  kel2::con_redirect(nullptr, nullptr);
  std::fclose(null);
  fs::current_path(old);
  fs::remove_all(dir);
  if (code != 0) state.SkipWithError("putflash failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["sim_ms"] = sim_ns / n / 1e6;
  state.counters["wall_ms"] = wall_s / n * 1e3;
  state.counters["sim_over_wall"] = (sim_ns / 1e9) / wall_s;
  char fig[64], flo[64], rat[32];
  std::snprintf(fig, sizeof fig, "%.1f ms a segment", wall_s / n * 1e3);
  std::snprintf(flo, sizeof flo, "%.0f ms (the card's simulated time)", sim_ns / n / 1e6);
  std::snprintf(rat, sizeof rat, "%.0fx faster", (sim_ns / 1e9) / wall_s);
  state.SetLabel(std::string(fig) + "|" + flo + "|" + rat);
}
BENCHMARK(ProgramSegment)->Unit(benchmark::kMillisecond);

// The floor: one bus cycle per element on the same board, nothing taken.
void BareBusCycle(benchmark::State& state) {
  kel2::sim::ScopedTestBoard tb;
  std::uint8_t v = 0;
  for (auto _ : state) kel2::port_out(0x3BC, v++);
  state.counters["cycles_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BareBusCycle);

void ForwardElements(benchmark::State& state) {
  kel2::sim::ScopedTestBoard tb;
  auto& f = tb.state().fpga.live;
  f.phase = kel2::sim::FpgaPhase::done;
  f.kel2_design = 1;
  std::string err;
  if (!tb.board().options().apply(tb.state(), {"link=loopback"}, err)) state.SkipWithError(err.c_str());
  // IRQHOOK's image left resident by an earlier run.
  kel2::sim::Pc& pc = tb.board().pc();
  const int slot = pc.start_run(0);
  const std::uint16_t seg = pc.run(slot).psp_seg;
  pc.add_handler(slot, std::uint32_t{seg} * 16u + 0x105, kel2::sim::ResidentRoutine::irq9fwd);
  pc.end_run(slot, true, 47);
  pc.set_vector(0x71, seg, 0x105);
  kel2::port_out(0xA1, 0xBC);
  kel2::port_out(0x178, 0x81);
  std::uint8_t v = 0;
  const std::uint64_t t0 = tb.board().now_ns(), a0 = tb.state().bus.live.accesses;
  const auto w0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    kel2::port_out(0x3BC, v++);
    // The transputer's side takes the two bytes from the loopback plug.
    kel2::port_in(0x150);
    kel2::port_in(0x150);
  }
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  const double sim_s = static_cast<double>(tb.board().now_ns() - t0) / 1e9;
  const double n = static_cast<double>(state.iterations());
  if (pc.run(slot).sent != 2 * pc.run(slot).served ||
      pc.run(slot).served != static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("elements were not forwarded whole");
  state.counters["elements_per_s"] =
      benchmark::Counter(static_cast<double>(pc.run(slot).served), benchmark::Counter::kIsRate);
  state.counters["bus_cycles_per_element"] = static_cast<double>(tb.state().bus.live.accesses - a0) / n;
  char fig[64], flo[80], rat[32];
  std::snprintf(fig, sizeof fig, "%.2f M elements/s", n / wall_s / 1e6);
  std::snprintf(flo, sizeof flo, "%.0f k elements/s (the card's simulated time)", n / sim_s / 1e3);
  std::snprintf(rat, sizeof rat, "%.0fx faster", sim_s / wall_s);
  state.SetLabel(std::string(fig) + "|" + flo + "|" + rat);
}
BENCHMARK(ForwardElements);

}  // namespace

BENCHMARK_MAIN();
