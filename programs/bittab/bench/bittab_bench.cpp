// BITTAB's speed on a 1 MB PROM file (MCS-86 records as PROM programmers
// write them), in bytes of input per second; the table goes to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "programs/bittab/bittab.h"
#include "sim/design/intel_hex.h"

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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(mcs.size()));
  state.counters["file_bytes"] = static_cast<double>(mcs.size());
}

}  // namespace

BENCHMARK(BM_BittabOneMegabyteMcs)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
