// Simulated port operations per second through the platform interface, on
// the persistent shared board store (a state directory in /tmp).
#include <benchmark/benchmark.h>

#include <stdlib.h>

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

void BM_PortReadModeLine(benchmark::State& st) {
  FileBoard b;
  unsigned sum = 0;
  for (auto _ : st) sum += kel2::port_in(kel2::FPGA_MODELINE);
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PortReadModeLine);

void BM_PortWriteControl(benchmark::State& st) {
  FileBoard b;
  std::uint8_t v = 0;
  for (auto _ : st) kel2::port_out(kel2::BOARD_CTL3, v++);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PortWriteControl);

void BM_PortReadUnmapped(benchmark::State& st) {
  FileBoard b;
  unsigned sum = 0;
  for (auto _ : st) sum += kel2::port_in(0x200);
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PortReadUnmapped);

void BM_WindowWrite(benchmark::State& st) {
  FileBoard b;
  std::uint32_t off = 0;
  for (auto _ : st) kel2::win_write(0xCC000u + (off++ & 0x3FFF), 0x55);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_WindowWrite);

}  // namespace

BENCHMARK_MAIN();
