// The shipped test programs' assembly run on the simulated DSP56000 core,
// on its memories and the devices of its bus (the flash window, the SSI
// and codec, the OPL2, the port pairs); their reports are checked against
// what the test computes from the board it set up.  dspprog_fault on a
// program the core runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "board/regs.h"
#include "dsp/lodfile.h"
#include "sim/models/dsp_host.h"
#include "sim/models/flash.h"
#include "sim/models/fpga.h"
#include "sim/sim_platform.h"
#include "sim/tests/host_bootstrap.h"

namespace kel2::sim {
namespace {

const std::string kLodDir = KEL2_BINARY_DIR "/boardfiles/KEL2/LOD/";

// Boots `lod` through the host bootstrap and reads `n` words (-1 for one
// that did not come within `polls` polls).  On the core: P:0003, the
// program's code in its marker, is cleared.
// With `fault` set first (a kel2sim assignment) and, after the words, the
// memory service asked for `peek` words of X from `peek_at` (host command
// 0x12), their values appended.
// `before` runs once the board is made, `after` once the words are read.
using BoardStep = std::function<void(ScopedTestBoard&)>;
std::vector<std::int64_t> run(const std::string& lod, int n, bool on_core, const std::string& fault = "",
                              int peek = 0, std::uint16_t peek_at = 0, const BoardStep& before = {},
                              const BoardStep& after = {}) {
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
  if (before) before(tb);
  DspImage image{};
  EXPECT_EQ(load56(kLodDir + lod, image, LoadOk::omit), 0) << lod;
  host_boot(b, image);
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
  if (after) after(tb);
  return words;
}

// A sound board: four pairs of zeros, then the flash chip's
// identification read through the P:C000 window (ff ff ff without a chip).
TEST(TestProgramsOnTheCore, MemtestsPassASoundBoardAndReadTheFlashId) {
  for (const char* lod : {"MEMTEST1.LOD", "MEMTEST2.LOD"}) {
    for (bool flash : {true, false}) {
      SCOPED_TRACE(std::string(lod) + (flash ? "" : " flash=absent"));
      std::vector<std::int64_t> want(8, 0);
      for (std::int64_t id : {std::int64_t{kFlashManufacturer}, std::int64_t{kFlashDevice}, std::int64_t{0}})
        want.push_back(flash ? id : 0xFF);
      EXPECT_EQ(run(lod, 11, true, flash ? "" : "flash=absent"), want);
    }
  }
}

// boot reports X:FFC0-FFE7 as the core holds them: each word is given its
// own value before the boot; X:FFC0-FFDF keep theirs over the reset, the
// peripheral registers from X:FFE0 clear, PBC holds the 1 the program
// writes.
TEST(TestProgramsOnTheCore, BootReportsThePeripheralWords) {
  auto fill = [](ScopedTestBoard& tb) {
    tb.board().outb(DSP_RUN, 1);  // out of reset, so that the boot resets it again
    auto& periph = tb.state().dsp.live.core.periph;
    for (std::uint32_t i = 0; i < 40; ++i) periph[i] = 0x100000 + i * 0x10101;
  };
  std::vector<std::int64_t> want = {0x056002};
  for (std::uint32_t i = 0; i < 40; ++i)
    want.push_back(0xFFC0 + i == 0xFFE0 ? 1 : 0xFFC0 + i > 0xFFE0 ? 0 : 0x100000 + i * 0x10101);
  EXPECT_EQ(run("BOOT.LOD", 41, true, "", 0, 0, fill), want);
}

// adtest: the codec's status word, sixteen samples of its tone (a sine at
// a sixteenth of the sample rate), the OPL2's status after timer 1 in bits
// 8-15; and what a missing codec or OPL2 gives.
TEST(TestProgramsOnTheCore, AdtestReportsTheCodecAndTheOpl2) {
  std::vector<std::int64_t> tone;
  for (int k = 0; k < 16; ++k)
    tone.push_back(static_cast<std::uint32_t>(std::lround(std::sin(2 * M_PI * k / 16) * 32767)) & 0xFFFF);
  struct Case {
    const char* fault;
    bool codec, opl2;
  };
  for (const Case& c :
       {Case{"", true, true}, Case{"dsp_codec=absent", false, true}, Case{"dsp_opl2=absent", true, false}}) {
    SCOPED_TRACE(c.fault);
    std::vector<std::int64_t> want = {c.codec ? 0x001848 : 0x00FFFF};
    for (std::int64_t v : tone) want.push_back(c.codec ? v : 0xFFFF);
    want.push_back(c.opl2 ? 0x00C000 : 0x00FF00);  // timer 1 and IRQ flags; the floating bus
    EXPECT_EQ(run("ADTEST.LOD", 18, true, c.fault), want);
  }
}

// m401test's FIFO words read the port pairs' latches as the PC left them:
// a byte waiting toward the DSP in pair 1 (RFR), a byte the PC has not
// taken in pair 2 (TFR clear); AFR names all four pairs.
TEST(TestProgramsOnTheCore, M401testReadsThePortPairs) {
  EXPECT_EQ(run("M401TEST.LOD", 4, true), (std::vector<std::int64_t>{0x000401, 0xF00000, 0x000000, 0xF00000}));
  auto latches = [](ScopedTestBoard& tb) {
    auto& p = tb.state().keltest.ports.live.pair;
    p[1].to_dsp = 0x12, p[1].to_dsp_full = 1;
    p[2].to_pc = 0x34, p[2].to_pc_full = 1;
  };
  EXPECT_EQ(run("M401TEST.LOD", 4, true, "", 0, 0, latches),
            (std::vector<std::int64_t>{0x000401, 0xB00000, 0x200000, 0xF00000}));
}

// A dead word in the third area (X:0200-FFBF) is counted there once with
// its address; the memory service then reads X:4320 as the test left it
// (memtest1's last pattern, memtest2's complement of the address) and the
// dead word as 0.
TEST(TestProgramsOnTheCore, FindTheDeadWordAndServeTheMemoryCommands) {
  for (const char* lod : {"MEMTEST1.LOD", "MEMTEST2.LOD"}) {
    SCOPED_TRACE(lod);
    const std::vector<std::int64_t> w = run(lod, 11, true, "dsp_ram_stuck=x:4321", 2, 0x4320);
    const std::int64_t left = std::string(lod) == "MEMTEST1.LOD" ? 0xAAAAAA : (~0x4320 & 0xFFFFFF);
    EXPECT_EQ(std::vector<std::int64_t>(w.begin(), w.begin() + 8),
              (std::vector<std::int64_t>{0, 0, 0, 0, 1, 0x4321, 0, 0}));
    EXPECT_EQ(std::vector<std::int64_t>(w.begin() + 11, w.end()), (std::vector<std::int64_t>{left, 0}));
  }
  std::vector<std::int64_t> boot = run("BOOT.LOD", 41, true, "", 1, 0xFFE0);
  EXPECT_EQ(boot.back(), 1);  // PBC, as the program set it
}

// dspprog_fault on boot run as code: what reaches the PC, and how the core ends.
TEST(TestProgramsOnTheCore, TheShippedProgramFaultActsOnTheCoresWords) {
  std::vector<std::int64_t> clean = run("BOOT.LOD", 6, true);
  ASSERT_EQ(clean[0], 0x056002);
  auto with = [&](std::initializer_list<std::int64_t> first, std::size_t keep) {
    std::vector<std::int64_t> v(first);
    v.insert(v.end(), clean.begin() + static_cast<long>(v.size()), clean.begin() + static_cast<long>(keep));
    v.resize(clean.size(), -1);
    return v;
  };
  struct Case {
    const char* fault;
    std::vector<std::int64_t> words;
    CoreMode mode;
    HaltCause cause;
  };
  const Case cases[] = {
      {"dspprog_fault=boot:silent", with({}, 0), CoreMode::stop, HaltCause::none},
      {"dspprog_fault=boot:wrong", with({0x056003}, 6), CoreMode::run, HaltCause::none},
      {"dspprog_fault=boot:stall:3", with({}, 3), CoreMode::stop, HaltCause::none},
      {"dspprog_fault=boot:stall:0", with({}, 0), CoreMode::stop, HaltCause::none},
      {"dspprog_fault=boot:debug:2", with({}, 2), CoreMode::debug, HaltCause::debug_instruction},
      {"dspprog_fault=boot:debug:0", with({}, 0), CoreMode::debug, HaltCause::debug_instruction},
      {"dspprog_fault=memtest2:silent", clean, CoreMode::run, HaltCause::none},  // another program's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    CoreMode mode{};
    HaltCause cause{};
    std::uint16_t pabd = 0;
    const auto words = run("BOOT.LOD", 6, true, c.fault, 0, 0, {}, [&](ScopedTestBoard& tb) {
      mode = tb.state().dsp.live.core.mode;
      cause = tb.state().dsp.live.core.cause;
      pabd = tb.state().dsp.live.core.pabd;
    });
    EXPECT_EQ(words, c.words);
    if (c.mode == CoreMode::run) {
      EXPECT_TRUE(mode == CoreMode::run || mode == CoreMode::wait);
    } else {
      EXPECT_EQ(mode, c.mode);
      EXPECT_EQ(cause, c.cause);
    }
    if (std::string(c.fault) == "dspprog_fault=boot:debug:0") {
      EXPECT_EQ(pabd, 0);  // halted before its first instruction
    }
  }
}

// With @K the fault waits for the program's K-th start.
TEST(TestProgramsOnTheCore, TheShippedProgramFaultFromTheKthStart) {
  ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"dspprog_fault=boot:wrong@2"}, err)) << err;
  DspImage image{};
  ASSERT_EQ(load56(kLodDir + "BOOT.LOD", image, LoadOk::omit), 0);
  SimBoard& b = tb.board();
  std::vector<std::int64_t> first;
  for (int start = 0; start < 3; ++start) {
    host_boot(b, image);
    while (!(b.inb(HOST_ISR) & 0x01)) {
    }
    const std::uint32_t h = b.inb(HOST_TXH), m = b.inb(HOST_TXM), l = b.inb(HOST_TXL);
    first.push_back(h << 16 | m << 8 | l);
  }
  EXPECT_EQ(first, (std::vector<std::int64_t>{0x056002, 0x056003, 0x056003}));
}

}  // namespace
}  // namespace kel2::sim
