// Disassembly speed: instructions per second over a block of pseudo-random
// program words, stepping by the returned length; output to /dev/null, one
// stream write per line (the FILE* form) or whole blocks of lines (as the
// dis56 command writes them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "dis56/dis56_writer.h"

namespace {

std::vector<std::uint32_t> RandomMemory() {
  std::vector<std::uint32_t> memory(0x10000);
  std::mt19937 rng(56);
  for (std::uint32_t& w : memory) w = rng() & 0xFFFFFF;
  return memory;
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
  std::int64_t instructions = 0;
  for (auto _ : state) {
    for (std::uint32_t a = 0; a < memory.size(); ++instructions)
      a += static_cast<std::uint32_t>(kel2::disasm56(static_cast<std::uint16_t>(a), MemoryFetch, &memory, sink));
  }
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
  std::int64_t instructions = 0;
  {
    kel2::Dis56Writer out(sink);
    for (auto _ : state) {
      for (std::uint32_t a = 0; a < memory.size(); ++instructions)
        a += static_cast<std::uint32_t>(kel2::disasm56(out.next(), static_cast<std::uint16_t>(a), MemoryFetch, &memory));
    }
  }
  std::fclose(sink);
  state.SetItemsProcessed(instructions);
}

}  // namespace

BENCHMARK(BM_Disasm56RandomWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disasm56RandomWordsBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
