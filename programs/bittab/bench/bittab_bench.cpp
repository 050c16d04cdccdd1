// BITTAB's speed on a 1 MB PROM file (MCS-86 records as PROM programmers
// write them), in bytes of input per second; the table goes to /dev/null.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/bittab/bittab.h"
#include "sim/design/intel_hex.h"
#include "tests/bench/floors.h"

namespace {

void BM_BittabOneMegabyteMcs(benchmark::State& state) {
  // 16 data bytes make a 45-character record line: 1 MB of file holds
  // about 372 KB of PROM data.
  std::vector<std::uint8_t> image(372 * 1024);
  std::uint32_t x = 2463534242u;
  for (auto& b : image) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  std::string mcs = kel2::sim::make_mcs_file(image);
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    std::FILE* in = fmemopen(mcs.data(), mcs.size(), "r");
    kel2::bittab_convert(in, sink);
    std::fclose(in);
  }
  std::fclose(sink);
  // The whole program on files, against cat writing a file of the table's
  // size, in the same run.
  std::string tmpl = (std::filesystem::temp_directory_path() / "bittab-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return;
  const std::filesystem::path dir = tmpl, old = std::filesystem::current_path();
  {
    std::FILE* f = std::fopen((dir / "big.mcs").c_str(), "w");
    std::fwrite(mcs.data(), 1, mcs.size(), f);
    std::fclose(f);
  }
  std::filesystem::current_path(dir);
  std::string a0 = "bittab", a1 = "big";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (kel2::bittab_main(2, argv) != 0) state.SkipWithError("bittab failed");
    best = std::min(best, kel2::bench::seconds_since(t0));
  }
  const double floor = kel2::bench::cat_write_seconds(dir, std::filesystem::file_size(dir / "fpgabits.i"), 5);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  state.SetLabel(kel2::bench::floor_label(kel2::bench::fmt("%.1f ms", best * 1e3),
                                          kel2::bench::fmt("%.1f ms (cat writing the table's size)", floor * 1e3),
                                          best / floor));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(mcs.size()));
  state.counters["file_bytes"] = static_cast<double>(mcs.size());
}

}  // namespace

BENCHMARK(BM_BittabOneMegabyteMcs)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
