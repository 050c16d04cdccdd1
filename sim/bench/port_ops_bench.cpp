// Simulated port operations per second through the platform interface, on
// the persistent shared board store (a state directory in /tmp).
//
// Interrupt check: after every operation with the program's interrupt flag
// on, the platform asks the PC's controllers for a request to take.  The
// ModeLine pair measures it: FlagOff is the floor (no check), the plain
// read has the check in place; the goal is at most 10 % slower.  The
// Interrupt pair measures delivery: one element written to a watched port
// raises IRQ 9 into a handler doing IQ9's four port accesses; the floor is
// the same five port operations with the IRQ masked.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "sim/models/fpga.h"
#include "sim/models/pc.h"
#include "sim/sim_board.h"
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
  const double rate = static_cast<double>(st.iterations()) /
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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

void BM_PortReadModeLineFlagOff(benchmark::State& st) {
  FileBoard b;
  kel2::irq_off();
  unsigned sum = 0;
  for (auto _ : st) sum += kel2::port_in(kel2::FPGA_MODELINE);
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations());
  kel2::irq_on();
}
BENCHMARK(BM_PortReadModeLineFlagOff);

// IQ9's port accesses: the element, then both end-of-interrupt commands.
void iq9_like() {
  kel2::port_in(kel2::FPGA_DATA);
  kel2::port_in(kel2::FPGA_STATUS);
  kel2::port_out(0x20, 0x20);
  kel2::port_out(0xA0, 0x20);
}

// A board in a state directory that the benchmark can also look into.
struct OwnedBoard {
  OwnedBoard() {
    char t[] = "/tmp/kel2-bench-XXXXXX";
    dir = mkdtemp(t);
    std::string error;
    store = kel2::sim::StateStore::open(dir, kel2::sim::initialise_board_state, error);
    board = std::make_unique<kel2::sim::SimBoard>(*store);
    kel2::platform_install(kel2::sim::make_sim_platform(*board));
  }
  ~OwnedBoard() {
    kel2::platform_install(nullptr);
    board.reset();
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::unique_ptr<kel2::sim::StateStore> store;
  std::unique_ptr<kel2::sim::SimBoard> board;
};

// The board design running with capture by IRQ 9 on, the handler bound.
void capture_by_irq(OwnedBoard& b) {
  kel2::FarPtr entry;
  auto& f = b.board->state().fpga.live;
  f.phase = kel2::sim::FpgaPhase::done;
  f.kel2_design = 1;
  kel2::FarPtr p;
  kel2::psp(p);
  entry = kel2::FarPtr{p.seg, 0x200};
  kel2::bind_handler(entry, iq9_like);
  kel2::setvect(0x71, entry);
  kel2::port_out(kel2::FPGA_DATA, 0x81);
}

void BM_InterruptIntoIq9Handler(benchmark::State& st) {
  OwnedBoard b;
  capture_by_irq(b);
  kel2::port_out(0xA1, 0xBC);
  std::uint8_t v = 0;
  for (auto _ : st) kel2::port_out(0x3BC, v++);
  st.SetItemsProcessed(st.iterations());
  st.counters["taken"] = static_cast<double>(b.board->state().pc.live.taken);
}
BENCHMARK(BM_InterruptIntoIq9Handler);

// Floor: the element's write and the handler's four accesses, IRQ 9 masked.
void BM_InterruptFloorSamePortOps(benchmark::State& st) {
  OwnedBoard b;
  capture_by_irq(b);
  std::uint8_t v = 0;
  for (auto _ : st) {
    kel2::port_out(0x3BC, v++);
    iq9_like();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_InterruptFloorSamePortOps);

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
