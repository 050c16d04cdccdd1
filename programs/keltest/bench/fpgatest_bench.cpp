// fpgatest with its capture steps on the simulated board in a state
// directory: wall time against the board's simulated time for one run
// (the counter sim_per_wall is simulated seconds per wall second).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "board/platform.h"
#include "dsp/hostport.h"
#include "programs/keltest/dsptest.h"
#include "programs/keltest/fpgacheck.h"
#include "sim/models/fpga.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

void BM_FpgatestWithCapture(benchmark::State& st) {
  char t[] = "/tmp/kel2-bench-XXXXXX";
  std::string dir = mkdtemp(t);
  auto old_cwd = std::filesystem::current_path();
  // The directory changes because fpgatest opens fpgacapt.bin by a relative name, so the file
  // lands in the temporary directory and goes with it at the end.
  std::filesystem::current_path(dir);
  setenv("KEL2_DRIVE_C", KEL2_BINARY_DIR "/boardfiles", 1);
  std::string error;
  auto store = kel2::sim::StateStore::open(dir, kel2::sim::initialise_board_state, error);
  kel2::sim::SimBoard board(*store);
  auto& f = board.state().fpga.live;
  // Marks the FPGA as already configured, since fpgatest does no configuring of its own.
  f.phase = kel2::sim::FpgaPhase::done;
  f.kel2_design = 1;
  kel2::platform_install(kel2::sim::make_sim_platform(board));
  // This and the next four settings stand in for keltest_main, which this benchmark bypasses.
  // Without the buffer or iscapt, fpgatest would skip both capture steps, and a null QRAM would
  // make DSPtest5 skip its dump.
  kel2::HostPort = kel2::kKeltestHostPort;
  kel2::captbuf_alloc();
  kel2::iscapt = 1;
  kel2::OnCEonerr = 0;
  kel2::QRAM = kel2::FarPtr{0xCC00, 0};
  std::FILE* null_out = std::fopen("/dev/null", "w");
  kel2::con_redirect(null_out, null_out);
  double sim_s = 0, wall_s = 0;
  for (auto _ : st) {
    std::uint64_t before = board.now_ns();
    auto w0 = std::chrono::steady_clock::now();
    kel2::fpgatest();
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    sim_s += static_cast<double>(board.now_ns() - before) / 1e9;
  }
  kel2::con_redirect(nullptr, nullptr);
  std::fclose(null_out);
  st.counters["sim_s_per_run"] = sim_s / static_cast<double>(st.iterations());
  st.counters["sim_per_wall"] = sim_s / wall_s;
  // The platform is uninstalled while the board it was made from still exists, and the old
  // directory is restored before the temporary one is removed.
  kel2::platform_install(nullptr);
  std::filesystem::current_path(old_cwd);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_FpgatestWithCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
