// Disassembly speed: instructions per second over a block of pseudo-random
// program words, stepping by the returned length; output to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "dis56/disasm56.h"

namespace {

std::vector<uint32_t> gMemory;

uint32_t MemoryFetch(uint16_t a, int n) {
    return gMemory[static_cast<uint16_t>(a + (n != 0 ? 1 : 0))];
}

void BM_Disasm56RandomWords(benchmark::State& state) {
    gMemory.resize(0x10000);
    std::mt19937 rng(56);
    for (uint32_t& w : gMemory)
        w = rng() & 0xFFFFFF;
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    int64_t instructions = 0;
    for (auto _ : state) {
        for (uint32_t a = 0; a < gMemory.size(); ++instructions)
            a += static_cast<uint32_t>(disasm56(static_cast<uint16_t>(a), MemoryFetch, sink));
    }
    std::fclose(sink);
    state.SetItemsProcessed(instructions);
}

} // namespace

BENCHMARK(BM_Disasm56RandomWords)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
