// Memory access through OnCE against the host port, on the same simulated
// board in the same run, in simulated time (the board's clock) and in wall
// time; each figure is a ratio to the host-port floor measured alongside:
//  - OnCEloadDSP of a full 8192-word P image plus 2048 X and 2048 Y words
//    against HOSTBOOT loading the same file (its bootstrap and reset wait
//    included, as a user sees it);
//  - OnCErmem of 4096 X words against DSPblkpeek of the same words from the
//    ROM program's memory service.
// All on an in-memory board, so the figures are the models', not the state
// file's lock.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/regs.h"
#include "dsp/hostport.h"
#include "dsp/lodfile.h"
#include "once/access.h"
#include "once/debugrun.h"
#include "once/onceport.h"
#include "programs/hostboot/hostboot.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A load file with a full P image and 2048 X and Y words, eight a line.
void make_file(const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "_START BENCH 0000 0000\n\n";
  unsigned v = 1;
  const struct {
    char space;
    unsigned words;
  } blocks[] = {{'P', 8192}, {'X', 2048}, {'Y', 2048}};
  for (const auto& b : blocks) {
    char line[32];
    std::snprintf(line, sizeof line, "_DATA %c 0000\n", b.space);
    f << line;
    for (unsigned i = 0; i < b.words; ++i) {
      std::snprintf(line, sizeof line, "%06X%c", (v = v * 1103515245u + 12345u) & 0xFFFFFF,
                    i % 8 == 7 ? '\n' : ' ');
      f << line;
    }
    f << "\n";
  }
  f << "_END 0000\n";
}

struct Quiet {
  std::FILE* null = std::fopen("/dev/null", "w");
  Quiet() { kel2::con_redirect(null, null); }
  ~Quiet() {
    kel2::con_redirect(nullptr, nullptr);
    std::fclose(null);
  }
};

void BM_OnCEloadDSPAgainstHostboot(benchmark::State& st) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("once_access_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/bench.lod";
  make_file(path);
  kel2::sim::ScopedTestBoard tb;
  Quiet quiet;
  std::string arg = path;
  char* argv[] = {const_cast<char*>("hostboot"), arg.data(), nullptr};
  std::vector<std::uint32_t> buf(kel2::kDspImageWords);
  double host_sim = 0, host_wall = 0, once_sim = 0, once_wall = 0;
  int failed = 0;
  for (auto _ : st) {
    std::uint64_t n0 = tb.board().now_ns();
    auto t0 = Clock::now();
    failed |= kel2::hostboot::hostboot_main(2, argv);
    host_wall += seconds_since(t0);
    host_sim += static_cast<double>(tb.board().now_ns() - n0);

    kel2::in_debug_mode = 0;
    if (kel2::enterOnCE(1) != 0) failed |= 1;
    n0 = tb.board().now_ns();
    t0 = Clock::now();
    if (kel2::OnCEloadDSP(path, buf) != 0 || kel2::OnCEloadfails) failed |= 1;
    once_wall += seconds_since(t0);
    once_sim += static_cast<double>(tb.board().now_ns() - n0);
  }
  std::filesystem::remove_all(dir);
  if (failed) st.SkipWithError("a load failed");
  const double n = static_cast<double>(st.iterations());
  st.counters["hostboot_sim_ms"] = host_sim / n / 1e6;
  st.counters["once_sim_ms"] = once_sim / n / 1e6;
  st.counters["sim_ratio_to_hostboot"] = once_sim / host_sim;
  st.counters["wall_ratio_to_hostboot"] = once_wall / host_wall;
}
BENCHMARK(BM_OnCEloadDSPAgainstHostboot)->Unit(benchmark::kMillisecond);

void BM_OnCErmemAgainstDSPblkpeek(benchmark::State& st) {
  constexpr int kWords = 4096;
  constexpr std::uint16_t kAt = 0x0100;
  kel2::sim::ScopedTestBoard tb;
  Quiet quiet;
  kel2::in_debug_mode = 0;  // a fresh board: no earlier benchmark holds it
  kel2::HostPort = kel2::kKelinitHostPort;
  for (std::uint16_t i = 0; i < kWords; ++i)
    tb.board().dsp().poke(kel2::sim::DspSpace::X, static_cast<std::uint16_t>(kAt + i), 0x010101u * (i % 200));
  kel2::port_out(kel2::DSP_BOOTSRC, 1);
  kel2::port_out(kel2::DSP_RUN, 0);
  kel2::port_out(kel2::DSP_RUN, 1);
  kel2::delay_ms(25);
  if (kel2::dspread() != kel2::kRomHello) {
    st.SkipWithError("no ROM program");
    return;
  }
  std::vector<std::uint32_t> host(kWords), once(kWords);
  double host_sim = 0, host_wall = 0, once_sim = 0, once_wall = 0;
  bool differ = false;
  int failed = 0;
  for (auto _ : st) {
    std::uint64_t n0 = tb.board().now_ns();
    auto t0 = Clock::now();
    kel2::DSPblkpeek(0, kAt, kWords, host);
    host_wall += seconds_since(t0);
    host_sim += static_cast<double>(tb.board().now_ns() - n0);

    failed |= kel2::begin_debug_run(kel2::Oregs, 0) << 8;
    n0 = tb.board().now_ns();
    t0 = Clock::now();
    failed |= kel2::OnCErmem('x', kAt, kWords, once) << 4;
    once_wall += seconds_since(t0);
    once_sim += static_cast<double>(tb.board().now_ns() - n0);
    failed |= kel2::end_debug_go(kel2::Oregs, 0);
    differ |= host != once;
  }
  kel2::HostPort.reset();
  if (failed) st.SkipWithError(("a transfer failed: " + std::to_string(failed)).c_str());
  if (differ) st.SkipWithError("the two reads differ");
  st.counters["blkpeek_sim_ms"] = host_sim / static_cast<double>(st.iterations()) / 1e6;
  st.counters["rmem_sim_ms"] = once_sim / static_cast<double>(st.iterations()) / 1e6;
  st.counters["sim_ratio_to_blkpeek"] = once_sim / host_sim;
  st.counters["wall_ratio_to_blkpeek"] = once_wall / host_wall;
}
BENCHMARK(BM_OnCErmemAgainstDSPblkpeek)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
