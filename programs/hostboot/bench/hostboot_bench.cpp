// HOSTBOOT loading a full 8192-word P image plus X and Y data on the
// simulated board: wall time per load, simulated time per load, and that
// simulated time against the floor the protocol sets (every port access it
// needs at the bus time each, plus the 100 ms reset wait); the preboot
// program runs as code on the DSP core (its instructions per load in
// dsp_instr, the idle polling passes skipped among them in dsp_skipped).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "programs/hostboot/hostboot.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_platform.h"

namespace {

struct Block {
  char space;
  unsigned address;
  unsigned words;
};

// Writes a load file with the blocks, eight words a line, and returns the
// port accesses HOSTBOOT needs at least for it.
std::uint64_t make_file(const std::string& path, const std::vector<Block>& blocks) {
  std::ofstream f(path, std::ios::binary);
  f << "_START BENCH 0000 0000\n\n";
  std::uint64_t accesses = 5 + 5 + 512 * 4;  // board check, reset writes, bootstrap
  unsigned v = 1;
  for (const Block& b : blocks) {
    char line[32];
    std::snprintf(line, sizeof line, "_DATA %c %04X\n", b.space, b.address);
    f << line;
    for (unsigned i = 0; i < b.words; ++i) {
      std::snprintf(line, sizeof line, "%06X%c", (v = v * 1103515245u + 12345u) & 0xFFFFFF,
                    i % 8 == 7 ? '\n' : ' ');
      f << line;
    }
    f << "\n";
    accesses += 4 * (2 + std::uint64_t{b.words}) + 4;  // header, count, words, sum
  }
  f << "_END 0000\n";
  return accesses + 4;  // the end word
}

void run(benchmark::State& state, const std::vector<Block>& blocks, std::uint32_t word_ns = 500) {
  std::string dir = std::filesystem::temp_directory_path() / ("hostboot_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = dir + "/bench.lod";
  std::uint64_t floor_accesses = make_file(path, blocks);
  std::FILE* null = std::fopen("/dev/null", "w");
  kel2::con_redirect(null, null);
  kel2::sim::ScopedTestBoard tb;
  tb.state().dsp.opt.word_ns = word_ns;
  std::string arg = path;
  char* argv[] = {const_cast<char*>("hostboot"), arg.data(), nullptr};
  std::uint64_t sim_ns = 0, accesses = 0;
  int code = 0;
  for (auto _ : state) {
    std::uint64_t t0 = tb.board().now_ns(), a0 = tb.state().bus.live.accesses;
    code |= kel2::hostboot::hostboot_main(2, argv);
    sim_ns += tb.board().now_ns() - t0;
    accesses += tb.state().bus.live.accesses - a0;
  }
  kel2::con_redirect(nullptr, nullptr);
  std::fclose(null);
  std::filesystem::remove_all(dir);
  if (code != 0) state.SkipWithError("HOSTBOOT failed");
  const double n = static_cast<double>(state.iterations());
  const double bus_ns = tb.state().bus.opt.bus_ns;
  const double floor_ns = static_cast<double>(floor_accesses) * bus_ns + 100e6;
  state.counters["sim_ms"] = sim_ns / n / 1e6;
  state.counters["floor_ms"] = floor_ns / 1e6;
  state.counters["sim/floor"] = sim_ns / n / floor_ns;
  state.counters["accesses"] = static_cast<double>(accesses) / n;
  // What the preboot program ran on the core in the last load (the DSP's
  // reset clears the counts): all its instructions, and the polling passes
  // among them that the idle-loop skipper did at once.
  const auto& core = tb.state().dsp.live.core;
  state.counters["dsp_instr"] = static_cast<double>(core.instructions);
  state.counters["dsp_skipped"] = static_cast<double>(core.passes_skipped);
  state.counters["floor_accesses"] = static_cast<double>(floor_accesses);
  std::uint64_t words = 0;
  for (const Block& b : blocks) words += b.words;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
}

void BM_HostbootFullImage(benchmark::State& state) {
  run(state, {{'P', 0x0000, 8192}, {'X', 0x0000, 2048}, {'Y', 0x0000, 2048}});
}
BENCHMARK(BM_HostbootFullImage)->Unit(benchmark::kMillisecond);

// The same P image as 256 records of 32 words, as assemblers write sections.
void BM_HostbootSmallRecords(benchmark::State& state) {
  std::vector<Block> blocks;
  for (unsigned a = 0; a < 0x2000; a += 32) blocks.push_back({'P', a, 32});
  blocks.push_back({'X', 0, 2048});
  blocks.push_back({'Y', 0, 2048});
  run(state, blocks);
}
BENCHMARK(BM_HostbootSmallRecords)->Unit(benchmark::kMillisecond);

// A DSP program slower than the PC (8 us a word against 4 us of port
// accesses): the polls show how far the simulated time moves off the floor.
void BM_HostbootFullImageSlowDsp(benchmark::State& state) {
  run(state, {{'P', 0x0000, 8192}, {'X', 0x0000, 2048}, {'Y', 0x0000, 2048}}, 8000);
}
BENCHMARK(BM_HostbootFullImageSlowDsp)->Unit(benchmark::kMillisecond);

// The whole program as users run it: a load of 196 352 words on the shared
// board state file, wall time against the card's simulated time for the same
// load (the floor the card sets).  The preboot stores P words through X
// space (P and X share the external memory), so neither P:FFC0-FFFF nor
// X:FFC0-FFFF (the DSP's peripherals there) can be loaded, on the card as
// here: P:0100-FFBF, X:0000-FFBF, all of Y, and P:0100-017F once more.
void BM_Hostboot196352WordsOnTheStateFile(benchmark::State& state) {
  std::string dir = std::filesystem::temp_directory_path() / ("hostboot_bench_file_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = dir + "/big.lod";
  make_file(path, {{'P', 0x0100, 0xFEC0}, {'X', 0x0000, 0xFFC0}, {'Y', 0x0000, 0x10000}, {'P', 0x0100, 0x80}});
  ::setenv("KEL2_SIM_DIR", (dir + "/board").c_str(), 1);
  std::FILE* null = std::fopen("/dev/null", "w");
  kel2::con_redirect(null, null);
  auto previous = kel2::platform_install(kel2::sim::make_sim_platform());
  char* argv[] = {const_cast<char*>("hostboot"), path.data(), nullptr};
  double wall = 0, sim_us = 0;
  int code = 0;
  for (auto _ : state) {
    const std::uint64_t t_sim = kel2::platform().now_us();
    auto t0 = std::chrono::steady_clock::now();
    code |= kel2::hostboot::hostboot_main(2, argv);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sim_us += static_cast<double>(kel2::platform().now_us() - t_sim);
  }
  kel2::platform_install(std::move(previous));
  kel2::con_redirect(nullptr, nullptr);
  std::fclose(null);
  std::filesystem::remove_all(dir);
  if (code != 0) state.SkipWithError("HOSTBOOT failed");
  const double n = static_cast<double>(state.iterations());
  char fig[64], flo[64], rat[32];
  std::snprintf(fig, sizeof fig, "%.0f ms", wall / n * 1e3);
  std::snprintf(flo, sizeof flo, "%.0f ms (the card's simulated time)", sim_us / n / 1e3);
  std::snprintf(rat, sizeof rat, "%.1fx faster", sim_us / 1e6 / wall);
  state.SetLabel(std::string(fig) + "|" + flo + "|" + rat);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 196352));
}
BENCHMARK(BM_Hostboot196352WordsOnTheStateFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
