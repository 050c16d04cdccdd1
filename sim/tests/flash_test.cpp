// The board's flash, the boot from flash, the flash loader's dialogue at the
// host port, and resident handlers run by the PC model, driven through the
// ports as the programs drive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/platform.h"
#include "board/regs.h"
#include "dsp/flashimage.h"
#include "programs/irqhook/irq9fwd.h"
#include "sim/models/dsp_host.h"
#include "sim/models/flash.h"
#include "sim/models/pc.h"
#include "sim/programs/flashload.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2::sim {
namespace {

class FlashBoard : public ::testing::Test {
 protected:
  SimBoard& b() { return tb_.board(); }
  Flash& flash() { return b().flash(); }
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
  // The flash loader through the host bootstrap: its marker words, the rest
  // all ones, as KELFLASH sends flash.lod.
  void boot_loader() {
    release(0);
    const std::uint32_t marker[] = {0x46F400, 0x4B454C, 0x47F400, kFlashLoaderCode};
    for (std::uint32_t i = 0; i < 512; ++i) ASSERT_TRUE(send(i < 4 ? marker[i] : 0xFFFFFF));
    isr();
    ASSERT_EQ(tb_.state().dsp.live.program, DspProgramId::flash_loader);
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

TEST_F(FlashBoard, ProgrammingOnlyClearsBitsAndAWeakByteStays) {
  ASSERT_TRUE(flash().erase(2));
  EXPECT_EQ(flash().program(2, 10, 0xF0), 0xF0);
  EXPECT_EQ(flash().program(2, 10, 0x0F), 0x00) << "a second program cannot set bits";
  set("flash_fault=weak:0x20");
  EXPECT_EQ(flash().program(2, 0x20, 0x00), 0xFF);
  EXPECT_EQ(flash().program(2, 0x21, 0x00), 0x00);
  set("flash_fault=no_erase");
  EXPECT_FALSE(flash().erase(2));
  EXPECT_EQ(flash().segment(2)[10], 0x00) << "a failed erase changes nothing";
  set("flash=absent");
  EXPECT_EQ(flash().identification(), 0xFFFFFFu);
  set("flash=present");
  EXPECT_EQ(flash().identification(), 0x002001u);
}

TEST_F(FlashBoard, OptionValuesAreCheckedWhole) {
  std::string err;
  for (const char* bad : {"flash_fault=weak:", "flash_fault=weak:16384", "flash_fault=weak:x", "flash_fault=weak",
                          "flash_fault=strong", "flash_erase_ms=60001", "pc_int71=other"})
    EXPECT_FALSE(b().options().apply(tb_.state(), {bad}, err)) << bad;
  set("flash_fault=weak:16383");
  EXPECT_EQ(b().options().find("flash_fault")->get(tb_.state()), "weak:16383");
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
  // Erased, segment 0 is code no model knows: nothing answers.
  b().outb(DSP_RUN, 0);
  flash().segment(0).fill(0xFF);
  release(1);
  EXPECT_EQ(receive(30), 0xFFFFFFFFu);
  EXPECT_EQ(tb_.state().dsp.live.program, DspProgramId::core);
}

struct DialogueCase {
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
  EXPECT_EQ(receive(), kFlashLoaderHello);
  EXPECT_EQ(receive(), c.ident);
  ASSERT_TRUE(send(c.segment));
  if (c.segment < 8) {
    EXPECT_EQ(receive(40), 0xFFFFFFFFu) << "no answer before the erase is done";
  }
  EXPECT_EQ(receive(20), c.erase_answer);
  if ((c.erase_answer & 0xFFFF00) != kFlashErased) return;
  for (std::uint32_t i = 0; i < kFlashSegmentBytes; ++i) ASSERT_TRUE(send8(static_cast<std::uint8_t>(i)));
  EXPECT_EQ(receive(), c.result);
  const auto& seg = flash().segment(c.segment);
  EXPECT_EQ(seg[1000], 1000 & 0xFF);
  EXPECT_EQ(seg[kFlashSegmentBytes - 1], 0xFF);
  EXPECT_EQ(seg[kFlashSegmentBytes - 2], 0xFE);
}

INSTANTIATE_TEST_SUITE_P(Flash, LoaderDialogue,
                         ::testing::Values(DialogueCase{"", 2, 0x002001, 0x434C02, 0},
                                           DialogueCase{"", 7, 0x002001, 0x434C07, 0},
                                           DialogueCase{"flash_fault=weak:300", 3, 0x002001, 0x434C03, 1},
                                           // the weak byte stays ff: programming ff there verifies
                                           DialogueCase{"flash_fault=weak:255", 3, 0x002001, 0x434C03, 0},
                                           DialogueCase{"flash_fault=no_erase", 4, 0x002001, 0x455204, 0},
                                           DialogueCase{"flash=absent", 1, 0xFFFFFF, 0x455201, 0},
                                           DialogueCase{"", 8, 0x002001, 0x455208, 0},
                                           DialogueCase{"", 0xFFFFFF, 0x002001, 0x4552FF, 0}));

TEST_F(FlashBoard, LoaderFaultsOfTheShippedProgram) {
  set("dspprog_fault=flash:wrong");
  boot_loader();
  EXPECT_EQ(receive(), kFlashLoaderHello + 1);
  set("dspprog_fault=flash:stall:2");
  boot_loader();
  EXPECT_EQ(receive(), kFlashLoaderHello);
  EXPECT_EQ(receive(), 0x002001u);
  ASSERT_TRUE(send(1));
  EXPECT_EQ(receive(2000), 0xFFFFFFFFu) << "stalled after two words";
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
