// KELTEST on the simulated board in a state directory, wall time against
// the board's simulated time: a whole `keltest -c -a` run on a configured
// board, and DSP test 4 alone (4096 passes over the four port pairs).  The
// counter sim_per_wall is simulated seconds per wall second: the floor is
// the board's own time, measured in the same run (goal: at least 10).  The
// whole run carries -s, so that a failed test (exit code 2), as a missing
// board file would give, ends the benchmark with an error instead of
// timing a short way out.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "board/platform.h"
#include "dsp/hostport.h"
#include "programs/keltest/dsptest.h"
#include "programs/keltest/fpgacheck.h"
#include "programs/keltest/keltest.h"
#include "sim/models/fpga.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

// A board in a fresh state directory with the FPGA holding the board
// design, the program's output thrown away.
class BenchBoard {
 public:
  BenchBoard() {
    char t[] = "/tmp/kel2-bench-XXXXXX";
    dir_ = mkdtemp(t);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    setenv("KEL2_DRIVE_C", KEL2_BINARY_DIR "/boardfiles", 1);
    setenv("KELQRAM", "CC00", 1);
    std::string error;
    store_ = kel2::sim::StateStore::open(dir_, kel2::sim::initialise_board_state, error);
    board_ = std::make_unique<kel2::sim::SimBoard>(*store_);
    auto& f = board_->state().fpga.live;
    f.phase = kel2::sim::FpgaPhase::done;
    f.kel2_design = 1;
    kel2::platform_install(kel2::sim::make_sim_platform(*board_));
    null_out_ = std::fopen("/dev/null", "w");
    kel2::con_redirect(null_out_, null_out_);
  }
  ~BenchBoard() {
    kel2::con_redirect(nullptr, nullptr);
    std::fclose(null_out_);
    kel2::platform_install(nullptr);
    board_.reset();
    store_.reset();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  kel2::sim::SimBoard& board() { return *board_; }

 private:
  std::string dir_;
  std::filesystem::path old_cwd_;
  std::unique_ptr<kel2::sim::StateStore> store_;
  std::unique_ptr<kel2::sim::SimBoard> board_;
  std::FILE* null_out_ = nullptr;
};

// `run` returns 0 when the tests passed.
template <class Run>
void timed(benchmark::State& st, kel2::sim::SimBoard& board, Run run) {
  double sim_s = 0, wall_s = 0;
  for (auto _ : st) {
    std::uint64_t before = board.now_ns();
    auto w0 = std::chrono::steady_clock::now();
    const int result = run();
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    sim_s += static_cast<double>(board.now_ns() - before) / 1e9;
    if (result != 0) {
      st.SkipWithError("a test failed (are the board files built?)");
      return;
    }
  }
  st.counters["sim_s_per_run"] = sim_s / static_cast<double>(st.iterations());
  st.counters["sim_per_wall"] = sim_s / wall_s;
}

void BM_KeltestCaptureAndTest4(benchmark::State& st) {
  BenchBoard b;
  std::string a0 = "keltest", a1 = "-c", a2 = "-a", a3 = "-s";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  timed(st, b.board(), [&] { return kel2::keltest::keltest_main(4, argv); });
}
BENCHMARK(BM_KeltestCaptureAndTest4)->Unit(benchmark::kMillisecond);

void BM_DSPtest4(benchmark::State& st) {
  BenchBoard b;
  kel2::HostPort = kel2::kKeltestHostPort;
  kel2::OnCEonerr = 0;
  timed(st, b.board(), [] { return kel2::DSPtest4(); });
}
BENCHMARK(BM_DSPtest4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
