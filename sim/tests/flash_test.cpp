// The board's flash: the chip's command state machine, the window and bank
// register on the DSP's bus, the boot from flash, the flash loader
// (dsp/asm/flash.asm) and the monitor (dsp/asm/kel2mon.asm) running as
// code on the core; and resident handlers run by the PC model.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/regs.h"
#include "dsp/flashimage.h"
#include "dsp/lodfile.h"
#include "programs/irqhook/irq9fwd.h"
#include "sim/models/dsp_host.h"
#include "sim/models/flash.h"
#include "sim/models/pc.h"
#include "sim/sim_platform.h"
#include "sim/tests/a56_assemble.h"
#include "tests/unit/test_support.h"

namespace kel2::sim {
namespace {

const std::string kFlashLod = KEL2_BINARY_DIR "/boardfiles/KEL2/FLASH.LOD";

// ---- The chip's command state machine ---------------------------------------

// One bus cycle of a script: a write, a read and the byte it must give
// (bits under `mask`), or time passing.
struct Cycle {
  enum Kind { W, R, T } kind;
  std::uint32_t address;  // flash address A16-A0; T: ns
  std::uint32_t value;
  std::uint32_t mask = 0xFF;
};
Cycle W(std::uint32_t a, std::uint32_t v) { return {Cycle::W, a, v}; }
Cycle R(std::uint32_t a, std::uint32_t v, std::uint32_t mask = 0xFF) { return {Cycle::R, a, v, mask}; }
Cycle T(std::uint64_t ns) { return {Cycle::T, static_cast<std::uint32_t>(ns), 0}; }

constexpr std::uint64_t kEraseNs = 2'000'000;  // flash_erase_ms=2 in every script
constexpr std::uint32_t kDq6 = 0x40;
constexpr std::uint32_t kNoDq6 = 0xFF & ~kDq6;

struct ChipCase {
  const char* name;
  const char* setting;  // a kel2sim assignment, or ""
  std::vector<Cycle> cycles;
};

std::vector<Cycle> unlock(std::uint32_t command) { return {W(0x5555, 0xAA), W(0x2AAA, 0x55), W(0x5555, command)}; }
std::vector<Cycle> operator+(std::vector<Cycle> a, const std::vector<Cycle>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Cycle> program(std::uint32_t a, std::uint32_t v) { return unlock(0xA0) + std::vector<Cycle>{W(a, v)}; }
std::vector<Cycle> erase_setup() { return unlock(0x80) + std::vector<Cycle>{W(0x5555, 0xAA), W(0x2AAA, 0x55)}; }

// Every byte of the array reads 0x5A before a script starts.
const ChipCase kChipCases[] = {
    {"AutoselectGivesManufacturerDeviceAndNoProtectionInEverySector", "",
     unlock(0x90) + std::vector<Cycle>{R(0, 0x01), R(1, 0x20), R(2, 0x00), R(0x4001, 0x20), R(0x1C000, 0x01),
                                       W(0x123, 0xF0), R(0, 0x5A), R(1, 0x5A)}},
    {"CommandAddressesDecodeA10ToA0", "",
     std::vector<Cycle>{W(0x555, 0xAA), W(0x1AAA, 0x55), W(0x1F555, 0x90), R(0, 0x01), R(1, 0x20)}},
    {"AWrongUnlockAddressBreaksTheSequence", "",
     std::vector<Cycle>{W(0x5555, 0xAA), W(0x2AAB, 0x55), W(0x5555, 0x90), R(0, 0x5A), R(1, 0x5A)}},
    {"AWrongUnlockByteBreaksTheSequence", "",
     std::vector<Cycle>{W(0x5555, 0xAA), W(0x2AAA, 0x54), W(0x5555, 0x90), R(1, 0x5A)}},
    {"ABrokenSequenceStartsOverWithTheNextAA", "",
     std::vector<Cycle>{W(0x5555, 0xAA), W(0x5555, 0xAA), W(0x2AAA, 0x55), W(0x5555, 0x90), R(1, 0x5A)} +
         unlock(0x90) + std::vector<Cycle>{R(1, 0x20)}},
    {"AnUnknownCommandByteIsIgnored", "", unlock(0x77) + std::vector<Cycle>{R(0, 0x5A), R(1, 0x5A)}},
    {"ResetInsideASequence", "",
     std::vector<Cycle>{W(0x5555, 0xAA), W(0x2AAA, 0x55), W(0x3333, 0xF0), W(0x5555, 0x90), R(1, 0x5A)}},
    {"AutoselectLastsThroughABrokenSequenceUntilTheReset", "",
     unlock(0x90) + std::vector<Cycle>{W(0x5555, 0xAA), W(0x1234, 0x55), R(1, 0x20), W(0x5555, 0xAA),
                                       W(0x2AAA, 0x55), W(0x5555, 0xF0), R(1, 0x5A)}},
    {"PlainWritesDoNotChangeTheArray", "", std::vector<Cycle>{W(0x4100, 0x00), R(0x4100, 0x5A)}},
    // 0x12 onto 0x5A clears bits only: it programs.  DQ7 is the complement
    // of the byte's bit 7 and DQ6 toggles until it is done.
    {"ByteProgramShowsDataPollingThenTheByte", "",
     program(0x4100, 0x12) + std::vector<Cycle>{R(0x4100, 0x80 | kDq6), R(0x4100, 0x80), R(0x0000, 0x80 | kDq6),
                                                T(kFlashByteNs - 1), R(0x4100, 0x80), T(1), R(0x4100, 0x12),
                                                R(0x4101, 0x5A)}},
    {"ProgrammingTheByteItHoldsSucceeds", "",
     program(0x10, 0x5A) + std::vector<Cycle>{T(kFlashByteNs), R(0x10, 0x5A)}},
    // 0xA5 onto 0x5A would need bits set: the part fails at its time limit
    // (DQ5) and keeps showing the status until the reset.
    {"AOneOntoAZeroFailsWithDq5UntilTheReset", "",
     program(0x10, 0xA5) +
         std::vector<Cycle>{R(0x10, 0x00, kNoDq6), T(kFlashProgramLimitNs - 1), R(0x10, 0x00, kNoDq6), T(1),
                            R(0x10, 0x20, kNoDq6), R(0x77, 0x20, kNoDq6)} +
         unlock(0x90) + std::vector<Cycle>{R(0x10, 0x20, kNoDq6), W(0x10, 0xF0), R(0x10, 0x00), R(0x11, 0x5A)}},
    {"WritesDuringAProgramAreIgnored", "",
     program(0x4100, 0x12) + unlock(0x90) + std::vector<Cycle>{T(kFlashByteNs), R(1, 0x5A), R(0x4100, 0x12)}},
    {"TheResetDoesNotStopARunningProgram", "",
     program(0x4100, 0x12) +
         std::vector<Cycle>{W(0, 0xF0), R(0x4100, 0x80, kNoDq6), T(kFlashByteNs), R(0x4100, 0x12)}},
    // F0 after A0 is the byte (0x5A & 0xF0 = 0x50, with a time-out for the
    // bits it cannot set), not the reset.
    {"ProgramTakesTheByteAfterA0EvenWhenItIsF0", "",
     program(0x20, 0xF0) +
         std::vector<Cycle>{T(kFlashProgramLimitNs), R(0x20, 0x20, kNoDq6), W(0, 0xF0), R(0x20, 0x50)}},
    // Sector erase: DQ7 0, DQ3 once the 50 us time-out has passed, then the
    // sector reads ff and the others are untouched.
    {"SectorEraseOfTheSectorAddressed", "",
     erase_setup() + std::vector<Cycle>{W(0x8123, 0x30), R(0x8000, 0x00, kNoDq6), T(kFlashEraseTimeoutNs - 1),
                                        R(0x4000, 0x00, kNoDq6), T(1), R(0x8000, 0x08, kNoDq6),
                                        T(kEraseNs - kFlashEraseTimeoutNs - 1), R(0x8000, 0x08, kNoDq6), T(1),
                                        R(0x8000, 0xFF), R(0xBFFF, 0xFF), R(0x7FFF, 0x5A), R(0xC000, 0x5A)}},
    {"ChipEraseTakesEverySector", "",
     erase_setup() + std::vector<Cycle>{W(0x5555, 0x10), T(8 * kEraseNs - 1), R(0, 0x08, kNoDq6), T(1), R(0, 0xFF),
                                        R(0x1FFFF, 0xFF)}},
    {"AnEraseBrokenAtItsFifthCycleErasesNothing", "",
     unlock(0x80) +
         std::vector<Cycle>{W(0x5555, 0xAA), W(0x2AAA, 0x56), W(0x8000, 0x30), T(kEraseNs), R(0x8000, 0x5A)}},
    {"AByteProgramRightAfterEraseSetupIsNoCommand", "",
     unlock(0x80) + std::vector<Cycle>{W(0x5555, 0xA0), W(0x10, 0x00), T(kFlashByteNs), R(0x10, 0x5A)}},
    {"NoEraseFailsAtTheEraseTimeAndLeavesTheSector", "flash_fault=no_erase",
     erase_setup() + std::vector<Cycle>{W(0x8000, 0x30), T(kEraseNs - 1), R(0x8000, 0x08, kNoDq6), T(1),
                                        R(0x8000, 0x28, kNoDq6), W(0x5555, 0xAA), R(0x8000, 0x28, kNoDq6),
                                        W(0x8000, 0xF0), R(0x8000, 0x5A)}},
    {"AWeakByteFailsToProgram", "flash_fault=weak:0x100",
     program(0x4100, 0x12) +
         std::vector<Cycle>{T(kFlashProgramLimitNs), R(0x4100, 0xA0, kNoDq6), W(0, 0xF0), R(0x4100, 0x5A)} +
         program(0x4101, 0x12) + std::vector<Cycle>{T(kFlashByteNs), R(0x4101, 0x12)}},
    {"AWeakByteVerifiesWhatItAlreadyHolds", "flash_fault=weak:0x100",
     program(0x100, 0x5A) + std::vector<Cycle>{T(kFlashByteNs), R(0x100, 0x5A)}},
    {"NoChipReadsTheOpenBusAndTakesNothing", "flash=absent",
     unlock(0x90) + std::vector<Cycle>{R(0, 0xFF), R(1, 0xFF)} + program(0x10, 0x00) +
         std::vector<Cycle>{T(kFlashByteNs), R(0x10, 0xFF)}},
};

class ChipCommands : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipCommands, Script) {
  const ChipCase& c = GetParam();
  ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"flash_erase_ms=2"}, err)) << err;
  if (*c.setting) {
    ASSERT_TRUE(tb.board().options().apply(tb.state(), {c.setting}, err)) << err;
  }
  Flash& f = tb.board().flash();
  for (std::uint32_t s = 0; s < kFlashSegCount; ++s) f.segment(s).fill(0x5A);
  std::uint64_t now = 1'000'000;
  for (std::size_t i = 0; i < c.cycles.size(); ++i) {
    const Cycle& y = c.cycles[i];
    switch (y.kind) {
      case Cycle::W: f.chip_write(y.address, static_cast<std::uint8_t>(y.value), now); break;
      case Cycle::T: now += y.address; break;
      case Cycle::R: {
        const std::uint32_t got = f.chip_read(y.address, now).value;
        EXPECT_EQ(got & y.mask, y.value) << "cycle " << i << ": read of " << std::hex << y.address;
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Flash, ChipCommands, ::testing::ValuesIn(kChipCases),
                         [](const ::testing::TestParamInfo<ChipCase>& i) { return std::string(i.param.name); });

TEST(FlashChip, Dq6TogglesWithEachStatusReadAndTheStatusHoldsUntilItsNextChange) {
  ScopedTestBoard tb;
  Flash& f = tb.board().flash();
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"flash_erase_ms=2"}, err)) << err;
  const std::uint64_t t0 = 5000;
  EXPECT_EQ(f.chip_read(0x4000, t0).stable_until_ns, kStableForever) << "the array changes only by a write";
  for (const Cycle& y : erase_setup()) f.chip_write(y.address, static_cast<std::uint8_t>(y.value), t0);
  f.chip_write(0x4000, 0x30, t0);
  const DspBusRead a = f.chip_read(0x4000, t0 + 10);
  const DspBusRead b = f.chip_read(0x4000, t0 + 20);
  EXPECT_EQ((a.value ^ b.value), kDq6) << "only DQ6 moves between two reads";
  EXPECT_EQ(a.stable_until_ns, t0 + kFlashEraseTimeoutNs) << "DQ3 turns on at the end of the time-out";
  const DspBusRead c = f.chip_read(0x4000, t0 + kFlashEraseTimeoutNs);
  EXPECT_EQ(c.stable_until_ns, t0 + kEraseNs) << "then the status holds to the erase's end";
  const DspBusRead d = f.chip_read(0x4000, t0 + kEraseNs);
  EXPECT_EQ(d.value, 0xFFu);
  EXPECT_EQ(d.stable_until_ns, kStableForever);
}

// ---- The flash on the DSP's bus, the loader and the monitor as code ------------

class FlashBoard : public ::testing::Test {
 protected:
  SimBoard& b() { return tb_.board(); }
  Flash& flash() { return b().flash(); }
  DspCoreState& core() { return tb_.state().dsp.live.core; }
  std::uint8_t isr() { return b().inb(HOST_ISR); }
  void set(const std::string& kv) {
    std::string err;
    ASSERT_TRUE(b().options().apply(tb_.state(), {kv}, err)) << err;
  }
  bool send(std::uint32_t w) {
    for (int i = 0; i < 100000; ++i)
      if (isr() & 0x02) {
        b().outb(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
        b().outb(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
        b().outb(HOST_TXL, static_cast<std::uint8_t>(w));
        return true;
      }
    return false;
  }
  bool send8(std::uint8_t v) {
    for (int i = 0; i < 100000; ++i)
      if (isr() & 0x02) {
        b().outb(HOST_TXL, v);
        return true;
      }
    return false;
  }
  // A word from the DSP, waiting up to `ms` of board time; -1 without one.
  std::uint32_t receive(unsigned ms = 10) {
    const std::uint64_t until = b().now_ns() + std::uint64_t{ms} * 1000000u;
    while (b().now_ns() < until) {
      if (isr() & 0x01) {
        std::uint32_t h = b().inb(HOST_TXH), m = b().inb(HOST_TXM), l = b().inb(HOST_TXL);
        return h << 16 | m << 8 | l;
      }
      b().advance_ns(10000);
    }
    return 0xFFFFFFFFu;
  }
  void release(int boot_source) {
    b().outb(DSP_BOOTSRC, static_cast<std::uint8_t>(boot_source));
    b().outb(DSP_RUN, 0);
    b().outb(DSP_RUN, 1);
  }
  // The shipped flash loader through the host bootstrap, as KELFLASH sends it.
  void boot_loader() {
    DspImage image{};
    ASSERT_EQ(load56(kFlashLod, image, LoadOk::omit), 0) << kFlashLod;
    release(0);
    for (std::uint32_t i = 0; i < kDspBootstrapWords; ++i) ASSERT_TRUE(send(image[i]));
    isr();
    ASSERT_EQ(tb_.state().dsp.live.program, DspProgramId::core) << "the loader runs as code";
  }
  // Runs assembled code from P:0000 (the host bootstrap ended at once by HF0).
  void run_code(const std::string& source, std::uint64_t ns) {
    const auto words = a56::assemble(source);
    ASSERT_FALSE(words.empty()) << "a56 failed on:\n" << source;
    b().outb(DSP_RUN, 0);
    for (const a56::Word& w : words)
      if (w.space == 'P') b().dsp().poke(DspSpace::P, w.addr, w.value);
    b().outb(DSP_BOOTSRC, 0);
    b().outb(DSP_RUN, 1);
    b().outb(HOST_ICR, 0x08);
    b().advance_ns(ns);
    isr();
  }
  ScopedTestBoard tb_;
};

TEST_F(FlashBoard, ANewBoardHoldsTheMonitorInSegmentZeroAndKeepsItsFlash) {
  std::span<const std::uint8_t, kFlashSegmentBytes> seg0(flash().segment(0));
  EXPECT_EQ(flash_boot_word(seg0, 0), 0x46F400u);
  EXPECT_EQ(flash_boot_word(seg0, 1), 0x4B454Cu);
  EXPECT_EQ(flash_boot_word(seg0, 3), kMonitorCode);
  for (std::uint32_t s = 1; s < kFlashSegCount; ++s)
    for (std::uint8_t v : flash().segment(s)) ASSERT_EQ(v, 0xFF) << "segment " << s;
  flash().segment(5)[7] = 0x12;
  b().power_on();
  b().set_defaults();
  EXPECT_EQ(flash().segment(5)[7], 0x12) << "power-on and defaults keep the flash";
  flash().factory();
  EXPECT_EQ(flash().segment(5)[7], 0xFF);
}

TEST_F(FlashBoard, OptionValuesAreCheckedWhole) {
  std::string err;
  for (const char* bad : {"flash_fault=weak:", "flash_fault=weak:16384", "flash_fault=weak:x", "flash_fault=weak",
                          "flash_fault=strong", "flash_erase_ms=60001", "pc_int71=other"})
    EXPECT_FALSE(b().options().apply(tb_.state(), {bad}, err)) << bad;
  set("flash_fault=weak:16383");
  EXPECT_EQ(b().options().find("flash_fault")->get(tb_.state()), "weak:16383");
}

// The window and the bank register as the core reaches them: the bank
// drives A14-A16, a read gives the byte in bits 0-7, a write reaches the
// chip with bits 0-7, and the bank is 0 again after a DSP reset.
TEST_F(FlashBoard, TheCoreReadsAndCommandsTheChipThroughWindowAndBank) {
  flash().segment(5)[0x123] = 0x9C;
  flash().segment(0)[0x123] = 0x31;
  run_code(R"(
	org	p:$0
	move	#>5,a
	move	a,y:$FFC2
	move	#$C123,r0
	movem	p:(r0),a
	move	a1,x:$10
	move	y:$FFC2,b
	move	b1,x:$11
	move	#>$AA,x0
	movem	x0,p:$C555
	move	#>$55,x0
	movem	x0,p:$C2AA
	move	#>$FFFF90,x0
	movem	x0,p:$C555
	movem	p:$C001,a
	move	a1,x:$12
	move	#>$F0,x0
	movem	x0,p:$C000
	movem	p:$C001,a
	move	a1,x:$13
	move	#>$0F,a
	move	a,y:$FFC2
	move	y:$FFC2,b
	move	b1,x:$14
loop	jmp	loop
)",
           100000);
  DspHost& d = b().dsp();
  EXPECT_EQ(d.peek(DspSpace::X, 0x10), 0x9Cu) << "bank 5, offset 0x123; bits 8-23 read 0";
  EXPECT_EQ(d.peek(DspSpace::X, 0x11), 5u);
  EXPECT_EQ(d.peek(DspSpace::X, 0x12), 0x20u) << "the command byte from bits 0-7 of the word";
  EXPECT_EQ(d.peek(DspSpace::X, 0x13), 0xFFu) << "after the reset: segment 5 offset 1, erased";
  EXPECT_EQ(d.peek(DspSpace::X, 0x14), 7u) << "three bits of bank";
  b().outb(DSP_RUN, 0);
  EXPECT_EQ(tb_.state().flash.live.chip.bank, 0u) << "a DSP reset clears the bank";
}

TEST_F(FlashBoard, BootFromFlashRunsWhatSegmentZeroHolds) {
  // Words 300 and 511 are read, word 512 is not: 512 words, low byte first.
  auto& seg0 = flash().segment(0);
  seg0[3 * 300] = 0x11, seg0[3 * 300 + 2] = 0x33;
  seg0[3 * 511 + 1] = 0x22;
  seg0[3 * 512] = 0x44;
  b().dsp().poke(DspSpace::P, 512, 0x555555);
  release(1);
  EXPECT_EQ(b().dsp().peek(DspSpace::P, 300), 0x33FF11u);
  EXPECT_EQ(b().dsp().peek(DspSpace::P, 511), 0xFF22FFu);
  EXPECT_EQ(b().dsp().peek(DspSpace::P, 512), 0x555555u);
  for (std::uint16_t w = 0; w < 512; ++w)
    ASSERT_EQ(b().dsp().peek(DspSpace::P, w),
              flash_boot_word(std::span<const std::uint8_t, kFlashSegmentBytes>(flash().segment(0)), w))
        << "P:" << w;
  EXPECT_EQ(receive(30), 0x056002u) << "the monitor announces itself";
  EXPECT_EQ(tb_.state().dsp.live.program, DspProgramId::core) << "the monitor runs as code";
  // Erased, segment 0 holds no program: what is there runs, and nothing answers.
  b().outb(DSP_RUN, 0);
  flash().segment(0).fill(0xFF);
  release(1);
  EXPECT_EQ(receive(30), 0xFFFFFFFFu);
  EXPECT_EQ(tb_.state().dsp.live.program, DspProgramId::core);
  // The boot reads through the chip: in autoselect it copies the codes.
  b().outb(DSP_RUN, 0);
  for (const Cycle& y : unlock(0x90))
    flash().chip_write(y.address, static_cast<std::uint8_t>(y.value), b().now_ns());
  release(1);
  EXPECT_EQ(b().dsp().peek(DspSpace::P, 0), 0x002001u) << "bytes 0x01, 0x20, 0x00 at window offsets 0-2";
}

TEST_F(FlashBoard, SilentTheBootFromFlashNeverEnds) {
  set("dsp_fault=silent");
  release(1);
  EXPECT_EQ(receive(30), 0xFFFFFFFFu);
  EXPECT_EQ(tb_.state().dsp.live.program, DspProgramId::flash_boot);
  set("dsp_fault=none");
  release(1);
  EXPECT_EQ(receive(30), 0x056002u);
}

// The monitor's memory service reads the window like any P memory.
TEST_F(FlashBoard, TheMonitorReadsTheFlashWindow) {
  flash().segment(0)[0x2000] = 0x5E;
  release(1);
  ASSERT_EQ(receive(30), 0x056002u);
  b().outb(HOST_CVR, 0x80 | 0x12);
  ASSERT_TRUE(send(0x020000 | 0xE000));
  ASSERT_TRUE(send(2));
  EXPECT_EQ(receive(), 0x5Eu);
  EXPECT_EQ(receive(), 0xFFu);
}

struct DialogueCase {
  const char* name;
  const char* fault;  // a setting, or ""
  std::uint32_t segment;
  std::uint32_t ident, erase_answer, result;  // result only after a good erase
};

class LoaderDialogue : public FlashBoard, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(LoaderDialogue, WordsAsThePcSeesThem) {
  const DialogueCase& c = GetParam();
  if (*c.fault) set(c.fault);
  set("flash_erase_ms=50");
  boot_loader();
  EXPECT_EQ(receive(), 0x29F010u);
  EXPECT_EQ(receive(), c.ident);
  const std::uint64_t sent = b().now_ns();
  const std::uint64_t before = core().instructions, skipped = core().passes_skipped;
  ASSERT_TRUE(send(c.segment));
  const bool good = c.segment < 8 && c.ident == 0x002001;
  if (good) {
    EXPECT_EQ(receive(45), 0xFFFFFFFFu) << "no answer before the erase is done";
  }
  EXPECT_EQ(receive(20), c.erase_answer);
  if (good) {
    EXPECT_GE(b().now_ns() - sent, 50'000'000u);
    // The poll pass is four instructions; nearly all of them are skipped.
    EXPECT_GT((core().passes_skipped - skipped) * 4, (core().instructions - before) * 9 / 10)
        << "the erase's polling loop is skipped, not stepped";
  }
  if ((c.erase_answer & 0xFFFF00) != 0x434C00) return;
  for (std::uint32_t i = 0; i < kFlashSegmentBytes; ++i) ASSERT_TRUE(send8(static_cast<std::uint8_t>(i)));
  EXPECT_EQ(receive(), c.result);
  const auto& seg = flash().segment(c.segment);
  EXPECT_EQ(seg[1000], 1000 & 0xFF);
  EXPECT_EQ(seg[kFlashSegmentBytes - 1], 0xFF);
  EXPECT_EQ(seg[kFlashSegmentBytes - 2], 0xFE);
  EXPECT_EQ(tb_.state().flash.live.chip.mode, FlashMode::array) << "the loader leaves the chip reading";
}

INSTANTIATE_TEST_SUITE_P(
    Flash, LoaderDialogue,
    ::testing::Values(DialogueCase{"Segment2", "", 2, 0x002001, 0x434C02, 0},
                      DialogueCase{"Segment7", "", 7, 0x002001, 0x434C07, 0},
                      DialogueCase{"AWeakByteIsCounted", "flash_fault=weak:300", 3, 0x002001, 0x434C03, 1},
                      // the weak byte stays ff: programming ff there verifies
                      DialogueCase{"AWeakByteProgrammedFfVerifies", "flash_fault=weak:255", 3, 0x002001, 0x434C03,
                                   0},
                      DialogueCase{"NoErase", "flash_fault=no_erase", 4, 0x002001, 0x455204, 0},
                      DialogueCase{"NoChip", "flash=absent", 1, 0xFFFFFF, 0x455201, 0},
                      DialogueCase{"Segment8", "", 8, 0x002001, 0x455208, 0},
                      DialogueCase{"SegmentAllOnes", "", 0xFFFFFF, 0x002001, 0x4552FF, 0}),
    [](const ::testing::TestParamInfo<DialogueCase>& i) { return std::string(i.param.name); });

// A segment already holding data: the loader erases it first, and a weak
// byte that fails leaves the rest of the segment programmed (the loader
// resets the chip after the time-out).
TEST_F(FlashBoard, LoaderErasesFirstAndGoesOnAfterAFailedByte) {
  flash().segment(6).fill(0x00);
  set("flash_erase_ms=5");
  set("flash_fault=weak:2");
  boot_loader();
  ASSERT_EQ(receive(), 0x29F010u);
  ASSERT_EQ(receive(), 0x002001u);
  ASSERT_TRUE(send(6));
  ASSERT_EQ(receive(20), 0x434C06u);
  for (std::uint32_t i = 0; i < kFlashSegmentBytes; ++i)
    ASSERT_TRUE(send8(static_cast<std::uint8_t>(i < 5 ? 0x40 + i : 0xFF)));
  EXPECT_EQ(receive(), 1u);
  const auto& seg = flash().segment(6);
  EXPECT_EQ(seg[1], 0x41);
  EXPECT_EQ(seg[2], 0xFF) << "the weak byte";
  EXPECT_EQ(seg[3], 0x43);
  EXPECT_EQ(seg[4], 0x44);
  EXPECT_EQ(seg[100], 0xFF);
}

// Skipping the erase's polling loop lands where stepping it lands: an
// armed breakpoint (never hit) makes the core step every pass.
TEST_F(FlashBoard, SkippingTheErasePollLandsWhereSteppingLands) {
  std::uint64_t at[2], done[2], count[2], toggle[2], x0[2];
  for (int stepped = 0; stepped < 2; ++stepped) {
    b().power_on();
    set("flash_erase_ms=3");
    const std::uint64_t t0 = b().now_ns();
    const std::uint64_t n0 = core().instructions;
    boot_loader();
    ASSERT_EQ(receive(), 0x29F010u);
    ASSERT_EQ(receive(), 0x002001u);
    if (stepped) {
      core().oscr = 0x0C;  // program fetch breakpoint at P:BFFF, never reached
      core().omllr = core().omulr = 0xBFFF;
    }
    ASSERT_TRUE(send(1));
    ASSERT_EQ(receive(20), 0x434C01u);
    at[stepped] = b().now_ns() - t0;
    done[stepped] = tb_.state().dsp.live.next_ns - t0;
    count[stepped] = core().instructions - n0;
    toggle[stepped] = tb_.state().flash.live.chip.toggle;
    x0[stepped] = core().d.x0;
    if (stepped) {
      EXPECT_EQ(core().mode, CoreMode::run);
    }
  }
  EXPECT_EQ(at[0], at[1]);
  EXPECT_EQ(done[0], done[1]);
  EXPECT_EQ(count[0], count[1]);
  EXPECT_EQ(toggle[0], toggle[1]) << "DQ6's phase";
  EXPECT_EQ(x0[0], x0[1]);
  EXPECT_GT(count[1], 3000u) << "stepping runs the passes";
}

// ---- Resident handlers ------------------------------------------------------

// An IRQHOOK image left resident by an earlier program, with the vector
// pointing at its handler.
struct Resident : ::testing::Test {
  ScopedTestBoard tb;
  Pc& pc() { return tb.board().pc(); }
  int slot = -1;
  void SetUp() override {
    slot = pc().start_run(0);
    ASSERT_GE(slot, 0);
    const std::uint16_t seg = pc().run(slot).psp_seg;
    ASSERT_TRUE(pc().add_handler(slot, std::uint32_t{seg} * 16u + 0x105, ResidentRoutine::irq9fwd));
    pc().end_run(slot, true, 47);
    pc().set_vector(0x71, seg, 0x105);
    port_out(0xA1, 0xBC);  // IRQ 9 open
  }
  void set(const std::string& kv) {
    std::string err;
    ASSERT_TRUE(tb.board().options().apply(tb.state(), {kv}, err)) << err;
  }
};

TEST_F(Resident, AnInterruptThroughTheImageRunsItsRoutineInThisProgram) {
  set("link=loopback");
  pc().pulse(9);
  test::CapturedTrace t;
  port_in(0x342);
  EXPECT_EQ(t.text(),
            "in 0x342 0x06\nint 71\nin 0x153 0x01\nin 0x178 0xff\nin 0x179 0xff\nout 0x151 0xff\n"
            "in 0x153 0x01\nout 0x151 0xff\nout 0x20 0x20\nout 0xa0 0x20\niret\n");
  EXPECT_EQ(pc().run(slot).served, 1u);
  EXPECT_EQ(pc().run(slot).sent, 2u);
  EXPECT_EQ(pc().pending(), -1);
  EXPECT_EQ(tb.state().pc.live.pic[1].isr, 0) << "both EOIs sent";
}

TEST_F(Resident, ADeadLinkCostsEachInterrupt65536PollsAndNothingElse) {
  set("link=dead");
  port_out(LINK_OUT_DATA, 0);  // taken; the adapter now waits for ever
  const std::uint64_t a0 = tb.state().bus.live.accesses;
  pc().pulse(9);
  port_in(0x342);
  EXPECT_EQ(tb.state().bus.live.accesses - a0, 1u + 65536u + 2u) << "the access, the polls, two EOIs";
  EXPECT_EQ(pc().run(slot).dropped, 2u);
  EXPECT_EQ(pc().run(slot).sent, 0u);
}

TEST_F(Resident, PowerOnRemovesTheImageAndRestoresTheBiosVector) {
  tb.board().power_on();
  EXPECT_EQ(pc().vector(0x71), 0xF000E987u);
  EXPECT_EQ(pc().run(slot).used, 0u);
}

TEST(ResidentRoutines, TheSystemsHandlerIsKnownByItsAddress) {
  EXPECT_EQ(resident_routine_of(&irqhook::irq9fwd), ResidentRoutine::irq9fwd);
  EXPECT_EQ(resident_routine_of(nullptr), ResidentRoutine::none);
  ResidentServed s;
  EXPECT_FALSE(run_resident_routine(ResidentRoutine::none, s));
}

}  // namespace
}  // namespace kel2::sim
