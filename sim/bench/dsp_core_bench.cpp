// The DSP core's speed: a mix of parallel-move data ALU instructions (MAC,
// ADD, SUB, TFR with XY and X moves on modulo buffers), a REP and a DO loop
// of 1000 passes, run on the simulated board for 10 ms of its time.  The
// floor is the chip itself, measured in the same run: `x_chip` is the
// simulated time over the wall time (1.0: as fast as a DSP56002 at
// dsp_clock_mhz); `Minstr/s` the instructions executed per wall second.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "sim/models/dsp_core.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

// a56 of:
//        org   p:$100
//        move  #0,r0 / move #0,r4 / movec #$ff,m0 / movec #$ff,m4
// start  do    #1000,loop_end
//        mac   x0,y0,a  x:(r0)+,x0  y:(r4)+,y0
//        mac   x1,y1,b  x:(r0)+,x1  y:(r4)+,y1
//        add   a,b      a,x:(r0)+
//        rep   #4
//        asl   a
//        sub   x0,a     y:(r4)+,y0
//        tfr   a,b      x0,x:(r0)+
// loop_end
//        jmp   start
constexpr std::array<std::uint32_t, 15> kMix = {0x300000, 0x340000, 0x05FFA0, 0x05FFA4, 0x06E883,
                                                0x00010C, 0xF098D2, 0xF598FA, 0x565818, 0x0604A0,
                                                0x200032, 0x4EDC44, 0x445809, 0x0AF080, 0x000104};

void BM_DspCoreInstructionMix(benchmark::State& state) {
  kel2::sim::ScopedTestBoard tb;
  kel2::sim::DspHost& dsp = tb.board().dsp();
  for (std::size_t i = 0; i < kMix.size(); ++i)
    dsp.poke(kel2::sim::DspSpace::P, static_cast<std::uint16_t>(0x100 + i), kMix[i]);
  dsp.st().live.in_reset = 0;
  dsp.start_program(0x100);
  constexpr std::uint64_t kSpanNs = 10'000'000;
  double wall_s = 0, sim_ns = 0, instructions = 0;
  for (auto _ : state) {
    const auto& c = dsp.st().live.core;
    const std::uint64_t n0 = c.instructions, t0 = dsp.st().live.next_ns;
    const auto w0 = std::chrono::steady_clock::now();
    dsp.core().run_until(t0 + kSpanNs);
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    sim_ns += static_cast<double>(dsp.st().live.next_ns - t0);
    instructions += static_cast<double>(c.instructions - n0);
    if (c.mode != kel2::sim::CoreMode::run || c.passes_skipped != 0) state.SkipWithError("the mix did not run");
  }
  state.counters["Minstr/s"] = instructions / wall_s / 1e6;
  state.counters["x_chip"] = sim_ns / 1e9 / wall_s;
  state.counters["instr/icycle"] = instructions / (sim_ns / 50.0);
}
BENCHMARK(BM_DspCoreInstructionMix)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
