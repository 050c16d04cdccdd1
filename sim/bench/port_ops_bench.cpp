// Simulated port operations per second through the platform interface, on
// the persistent shared board store (a state directory in /tmp).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "sim/sim_platform.h"

namespace {

struct FileBoard {
  FileBoard() {
    char t[] = "/tmp/kel2-bench-XXXXXX";
    dir = mkdtemp(t);
    setenv("KEL2_SIM_DIR", dir.c_str(), 1);
    kel2::platform_install(kel2::sim::make_sim_platform());
    kel2::port_in(kel2::FPGA_MODELINE);  // opens the store
  }
  ~FileBoard() {
    kel2::platform_install(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

// The floor: the ISA bus, one access per bus cycle of the simulated board
// (bus_ns, 1 us by default), against the accesses per second of the run.
void isa_label(benchmark::State& st, std::chrono::steady_clock::time_point t0) {
  const double rate =
      static_cast<double>(st.iterations()) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double bus_ns = 1000.0;
  char b[160];
  std::snprintf(b, sizeof b, "%.1f M/s|%.1f M/s (ISA bus)|%.0fx", rate / 1e6, 1e3 / bus_ns, rate * bus_ns / 1e9);
  st.SetLabel(b);
}

void BM_PortReadModeLine(benchmark::State& st) {
  FileBoard b;
  unsigned sum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) sum += kel2::port_in(kel2::FPGA_MODELINE);
  benchmark::DoNotOptimize(sum);
  isa_label(st, t0);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PortReadModeLine);

void BM_PortWriteControl(benchmark::State& st) {
  FileBoard b;
  std::uint8_t v = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) kel2::port_out(kel2::BOARD_CTL3, v++);
  isa_label(st, t0);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PortWriteControl);

void BM_PortReadUnmapped(benchmark::State& st) {
  FileBoard b;
  unsigned sum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) sum += kel2::port_in(0x200);
  benchmark::DoNotOptimize(sum);
  isa_label(st, t0);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PortReadUnmapped);

void BM_WindowWrite(benchmark::State& st) {
  FileBoard b;
  std::uint32_t off = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) kel2::win_write(0xCC000u + (off++ & 0x3FFF), 0x55);
  isa_label(st, t0);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_WindowWrite);

}  // namespace

BENCHMARK_MAIN();
