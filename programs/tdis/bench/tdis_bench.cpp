// tdis throughput on 1 MB of code, against a floor measured in the same
// run: one pass over the same bytes that only adds them up.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "programs/tdis/tdis.h"

namespace {

// The fixed seed gives both benchmarks the same bytes in each run, so their rates can be compared.
std::vector<std::uint8_t> code() {
  std::vector<std::uint8_t> b(1 << 20);
  std::mt19937 rng(13);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

void BM_Floor_SumBytes(benchmark::State& state) {
  auto b = code();
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::uint8_t x : b) sum += x;
    // Without this the compiler could drop the loop, as the sum is not used.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_Floor_SumBytes);

void BM_Tdis_OneMegabyte(benchmark::State& state) {
  auto b = code();
  std::size_t lines = 0;
  for (auto _ : state) {
    std::string out;
    // Reserved up front so that a listing under 40 MB never moves the string as it grows.
    out.reserve(40u << 20);
    kel2::tdis::list_code(b.data(), b.size(), 0x80000070u, 0, out);
    // Starts again on each pass, so the counter below can multiply one pass's lines by the number
    // of passes.
    lines = 0;
    for (char c : out) lines += c == '\n';
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.size()));
  state.counters["instructions"] = benchmark::Counter(
      static_cast<double>(lines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tdis_OneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
