// Data ALU operations per second: a mix of the parallel-move ALU bytes a
// filter loop uses, every ALU byte in turn, a 24-step division and the
// limiter on moves, each against an empty loop over the same bytes (the
// floor measured in the same run).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "sim/models/dsp_alu.h"

namespace {

using kel2::sim::Acc;
using kel2::sim::AluReg;
using kel2::sim::DataAlu;

// mac x0,y0,a; macr -x1,y1,b; add x0,a; asl a; tfr a,b; rnd a; cmp y0,b; and x1,a
constexpr std::array<std::uint8_t, 8> kMix = {0xD2, 0xF7, 0x40, 0x32, 0x09, 0x11, 0x5D, 0x66};

DataAlu start() { return DataAlu{0x0012345678, -0x00ABCDEF01, 0x123456, 0x7EDCBA, 0x400001, 0xC00003, 0}; }

void BM_Floor(benchmark::State& state) {
  DataAlu d = start();
  std::size_t i = 0;
  for (auto _ : state) {
    d.a += kMix[i++ & 7];
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Floor);

void BM_AluMix(benchmark::State& state) {
  DataAlu d = start();
  std::size_t i = 0;
  for (auto _ : state) {
    kel2::sim::execute_parallel_alu(d, kMix[i++ & 7]);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AluMix);

void BM_EveryAluByte(benchmark::State& state) {
  DataAlu d = start();
  unsigned i = 0;
  for (auto _ : state) {
    kel2::sim::execute_parallel_alu(d, static_cast<std::uint8_t>(i++));
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EveryAluByte);

void BM_Div24(benchmark::State& state) {
  for (auto _ : state) {
    DataAlu d{0x100000LL << 24, 0, 0x400000, 0, 0, 0, 0};
    for (int k = 0; k < 24; ++k) kel2::sim::div_step(d, AluReg::x0, Acc::a);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 24);
}
BENCHMARK(BM_Div24);

void BM_MoveLimiter(benchmark::State& state) {
  DataAlu d = start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kel2::sim::read_acc24(d, Acc::a));
    benchmark::DoNotOptimize(kel2::sim::read_acc24(d, Acc::b));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_MoveLimiter);

}  // namespace

BENCHMARK_MAIN();
