// Disassembly speed: instructions per second over a block of pseudo-random
// program words, stepping by the returned length; output to /dev/null, one
// stream write per line (the FILE* form) or whole blocks of lines (as the
// dis56 command writes them).  The floor is the first form of the
// disassembler, a printf call per piece of text, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "dis56/dis56_writer.h"
#include "dis56/tests/printf_form.h"
#include "tests/bench/floors.h"

namespace {

std::vector<std::uint32_t> RandomMemory() {
  std::vector<std::uint32_t> memory(0x10000);
  std::mt19937 rng(56);
  for (std::uint32_t& w : memory) w = rng() & 0xFFFFFF;
  return memory;
}

const std::vector<std::uint32_t>* gPlainMemory = nullptr;

std::uint32_t PlainFetch(std::uint16_t a, int n) {
  return (*gPlainMemory)[static_cast<std::uint16_t>(a + (n != 0 ? 1 : 0))];
}

// Instructions per second of the printf form over the same words.
double PrintfFormRate(const std::vector<std::uint32_t>& memory, std::FILE* sink) {
  gPlainMemory = &memory;
  std::int64_t instructions = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 10; ++pass)
    for (std::uint32_t a = 0; a < memory.size(); ++instructions)
      a += static_cast<std::uint32_t>(printf_form::disasm56(static_cast<std::uint16_t>(a), PlainFetch, sink));
  return static_cast<double>(instructions) / kel2::bench::seconds_since(t0);
}

void Label(benchmark::State& state, std::int64_t instructions, double seconds, double floor_rate) {
  const double rate = static_cast<double>(instructions) / seconds;
  state.SetLabel(kel2::bench::floor_label(kel2::bench::fmt("%.1f M instr/s", rate / 1e6),
                                          kel2::bench::fmt("%.1f M instr/s (printf form)", floor_rate / 1e6),
                                          rate / floor_rate));
}

bool MemoryFetch(void* ctx, std::uint16_t a, int n, std::uint32_t& w) {
  w = (*static_cast<const std::vector<std::uint32_t>*>(ctx))[static_cast<std::uint16_t>(a + (n != 0 ? 1 : 0))];
  return true;
}

void BM_Disasm56RandomWords(benchmark::State& state) {
  std::vector<std::uint32_t> memory = RandomMemory();
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  const double floor_rate = PrintfFormRate(memory, sink);
  std::int64_t instructions = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::uint32_t a = 0; a < memory.size(); ++instructions)
      a += static_cast<std::uint32_t>(kel2::disasm56(static_cast<std::uint16_t>(a), MemoryFetch, &memory, sink));
  }
  Label(state, instructions, kel2::bench::seconds_since(t0), floor_rate);
  std::fclose(sink);
  state.SetItemsProcessed(instructions);
}

void BM_Disasm56RandomWordsBlocks(benchmark::State& state) {
  std::vector<std::uint32_t> memory = RandomMemory();
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  const double floor_rate = PrintfFormRate(memory, sink);
  std::int64_t instructions = 0;
  auto t0 = std::chrono::steady_clock::now();
  {
    kel2::Dis56Writer out(sink);
    for (auto _ : state) {
      for (std::uint32_t a = 0; a < memory.size(); ++instructions)
        a += static_cast<std::uint32_t>(
            kel2::disasm56(out.next(), static_cast<std::uint16_t>(a), MemoryFetch, &memory));
    }
  }
  Label(state, instructions, kel2::bench::seconds_since(t0), floor_rate);
  std::fclose(sink);
  state.SetItemsProcessed(instructions);
}

}  // namespace

BENCHMARK(BM_Disasm56RandomWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disasm56RandomWordsBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
