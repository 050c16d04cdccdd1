// The shipped test programs' assembly run on the simulated DSP56000 core
// (their code word changed, so no model recognises them) against the
// behavioural models the simulator runs for them: the words each sends the
// PC must be the same.  Compared are the words the core can produce: the
// memory tests' four pairs (the flash identification comes from the flash,
// which the core's P reads do not reach), and m401test's version and FIFO
// words (the port pairs' Y registers are the board design's, not the
// core's), on a board whose FPGA holds the design.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/regs.h"
#include "dsp/lodfile.h"
#include "sim/models/dsp_host.h"
#include "sim/models/fpga.h"
#include "sim/sim_platform.h"

namespace kel2::sim {
namespace {

const std::string kLodDir = KEL2_BINARY_DIR "/boardfiles/KEL2/LOD/";

// Boots `lod` through the host bootstrap and reads `n` words (-1 for one
// that did not come within `polls` polls).  On the core: P:0003, the
// program's code in its marker, is cleared.
// With `fault` set first (a kel2sim assignment) and, after the words, the
// memory service asked for `peek` words of X from `peek_at` (host command
// 0x12), their values appended.
std::vector<std::int64_t> run(const std::string& lod, int n, bool on_core, const std::string& fault = "",
                              int peek = 0, std::uint16_t peek_at = 0) {
  constexpr long polls = 2000000;
  ScopedTestBoard tb;
  if (!fault.empty()) {
    std::string err;
    EXPECT_TRUE(tb.board().options().apply(tb.state(), {fault}, err)) << err;
  }
  SimBoard& b = tb.board();
  auto& f = tb.state().fpga.live;
  f.phase = FpgaPhase::done;
  f.kel2_design = 1;
  DspImage image{};
  EXPECT_EQ(load56(kLodDir + lod, image, LoadOk::omit), 0) << lod;
  if (on_core) image[3] = 0;
  b.outb(DSP_BOOTSRC, 0);
  b.outb(DSP_RUN, 0);
  b.outb(DSP_RUN, 1);
  for (std::size_t i = 0; i < kDspBootstrapWords; ++i) {
    while (!(b.inb(HOST_ISR) & 0x02)) {
    }
    b.outb(HOST_TXH, static_cast<std::uint8_t>(image[i] >> 16));
    b.outb(HOST_TXM, static_cast<std::uint8_t>(image[i] >> 8));
    b.outb(HOST_TXL, static_cast<std::uint8_t>(image[i]));
  }
  std::vector<std::int64_t> words;
  auto put = [&](std::uint32_t w) {
    for (long i = 0; i < polls && !(b.inb(HOST_ISR) & 0x02); ++i) {
    }
    b.outb(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    b.outb(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    b.outb(HOST_TXL, static_cast<std::uint8_t>(w));
  };
  for (int k = 0; k < n + peek; ++k) {
    if (k == n) {
      b.outb(HOST_CVR, 0x80 | 0x12);
      put(peek_at);  // X space
      put(static_cast<std::uint32_t>(peek));
    }
    std::int64_t w = -1;
    for (long i = 0; i < polls; ++i)
      if (b.inb(HOST_ISR) & 0x01) {
        std::uint32_t h = b.inb(HOST_TXH), m = b.inb(HOST_TXM), l = b.inb(HOST_TXL);
        w = h << 16 | m << 8 | l;
        break;
      }
    words.push_back(w);
  }
  const DspProgramId ran = tb.state().dsp.live.program;
  EXPECT_EQ(ran == DspProgramId::core, on_core) << lod;
  return words;
}

TEST(TestProgramsOnTheCore, SendWhatTheirModelsSend) {
  for (auto [lod, n] : {std::pair{"BOOT.LOD", 41}, std::pair{"MEMTEST1.LOD", 8}, std::pair{"MEMTEST2.LOD", 8},
                        std::pair{"M401TEST.LOD", 4}}) {
    SCOPED_TRACE(lod);
    std::vector<std::int64_t> model = run(lod, n, false);
    EXPECT_EQ(model.back() == -1, false);
    EXPECT_EQ(run(lod, n, true), model);
  }
}

TEST(TestProgramsOnTheCore, FindTheSameDeadWordAndServeTheMemoryCommands) {
  // The report (the flash identification left out), then X:4320-4321.
  auto report = [](std::vector<std::int64_t> w) {
    w.erase(w.begin() + 8, w.begin() + 11);
    return w;
  };
  for (const char* lod : {"MEMTEST1.LOD", "MEMTEST2.LOD"}) {
    SCOPED_TRACE(lod);
    std::vector<std::int64_t> model = report(run(lod, 11, false, "dsp_ram_stuck=x:4321", 2, 0x4320));
    EXPECT_EQ(model[4], 1);
    EXPECT_EQ(model[5], 0x4321);
    EXPECT_EQ(model[9], 0);  // the dead word
    EXPECT_EQ(report(run(lod, 11, true, "dsp_ram_stuck=x:4321", 2, 0x4320)), model);
  }
  std::vector<std::int64_t> boot = run("BOOT.LOD", 41, true, "", 1, 0xFFE0);
  EXPECT_EQ(boot.back(), 1);  // PBC, as the program set it
  EXPECT_EQ(boot, run("BOOT.LOD", 41, false, "", 1, 0xFFE0));
}

}  // namespace
}  // namespace kel2::sim
