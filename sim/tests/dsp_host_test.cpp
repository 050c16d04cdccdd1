// The simulated DSP56002 driven through its ports, handshake by handshake:
// reset values, the double-buffered host port, the bootstrap, the preboot
// program's protocol and error routine, the memory map and the faults.
#include <gtest/gtest.h>

#include <vector>

#include "board/regs.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_interrupts.h"
#include "sim/programs/preboot.h"
#include "sim/sim_platform.h"

namespace kel2::sim {
namespace {

class Dsp : public ::testing::Test {
 protected:
  SimBoard& b() { return tb_.board(); }
  DspHostState& s() { return tb_.state().dsp; }
  std::uint8_t isr() { return b().inb(HOST_ISR); }
  void put(std::uint32_t w) {
    b().outb(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    b().outb(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    b().outb(HOST_TXL, static_cast<std::uint8_t>(w));
  }
  std::uint32_t get() {
    std::uint32_t h = b().inb(HOST_TXH), m = b().inb(HOST_TXM), l = b().inb(HOST_TXL);
    return h << 16 | m << 8 | l;
  }
  // Writes a word once the port is ready, as the PC programs do; false
  // when it never gets ready.
  bool send(std::uint32_t w) {
    for (int i = 0; i < 10000; ++i)
      if (isr() & 0x02) {
        put(w);
        return true;
      }
    return false;
  }
  bool receive(std::uint32_t& w) {
    for (int i = 0; i < 10000; ++i)
      if (isr() & 0x01) {
        w = get();
        return true;
      }
    return false;
  }
  void release(int boot_source = 0) {
    b().outb(DSP_BOOTSRC, static_cast<std::uint8_t>(boot_source));
    b().outb(DSP_RUN, 0);
    b().outb(DSP_RUN, 1);
  }
  void boot_preboot() {
    release();
    for (std::size_t i = 0; i < 512; ++i) ASSERT_TRUE(send(i < kPrebootWordCount ? kPrebootProgram[i] : 0));
    isr();
    ASSERT_EQ(s().live.program, DspProgramId::core) << "the preboot program runs as code";
  }
  ScopedTestBoard tb_;
};

TEST_F(Dsp, ResetValuesAndWritesIgnoredInReset) {
  EXPECT_EQ(b().inb(HOST_ICR), 0x00);
  EXPECT_EQ(b().inb(HOST_CVR), 0x12);
  EXPECT_EQ(isr(), 0x06);
  EXPECT_EQ(b().inb(HOST_IVR), 0x0F);
  EXPECT_EQ(b().inb(0x344), 0x00);
  put(0x123456);
  EXPECT_EQ(s().live.tx_full, 0);
  b().outb(HOST_IVR, 0x40);
  EXPECT_EQ(b().inb(HOST_IVR), 0x0F);
}

TEST_F(Dsp, DoubleBufferedWordsKeepTheirOrderWithASlowProgram) {
  s().opt.word_ns = 50000;
  release();
  put(0x111111);
  EXPECT_EQ(isr(), 0x06) << "the bootstrap takes the first word at once";
  put(0x222222);
  EXPECT_EQ(isr(), 0x02) << "the second waits in HRX: TXDE set, TRDY clear";
  put(0x333333);
  EXPECT_EQ(isr() & 0x06, 0x00) << "the third waits in the transmit bytes: TXDE and TRDY clear";
  b().advance_ns(50000);
  EXPECT_EQ(isr(), 0x02) << "second taken, third moved on into HRX";
  b().advance_ns(50000);
  EXPECT_EQ(isr(), 0x06);
  EXPECT_EQ(b().dsp().peek(DspSpace::P, 0), 0x111111u);
  EXPECT_EQ(b().dsp().peek(DspSpace::P, 1), 0x222222u);
  EXPECT_EQ(b().dsp().peek(DspSpace::P, 2), 0x333333u);
  EXPECT_EQ(s().live.boot_count, 3u);
}

TEST_F(Dsp, BootstrapEndsEarlyOnHf0AndCodeOnTheCoreAnswersNothing) {
  release();
  ASSERT_TRUE(send(0x0AF080));
  b().outb(HOST_ICR, 0x08);
  b().advance_ns(10000);
  isr();
  // jmp to P:0001's word (0): a loop at P:0000 on the core.
  EXPECT_EQ(s().live.program, DspProgramId::core);
  EXPECT_EQ(s().live.core.pc, 0);
  EXPECT_EQ(s().live.core.mode, CoreMode::run);
  EXPECT_TRUE(send(1));   // into HRX
  EXPECT_TRUE(send(2));   // waits in the transmit bytes
  EXPECT_FALSE(send(3));  // nobody reads
  EXPECT_EQ(isr() & 0x01, 0);
}

TEST_F(Dsp, BootFromFlashRunsTheMonitorAsCodeWhichSaysHelloAtOnce) {
  release(1);
  b().advance_ns(100000);
  EXPECT_EQ(s().live.program, DspProgramId::core);
  ASSERT_EQ(isr() & 0x01, 0x01);
  EXPECT_EQ(b().inb(HOST_TXH) << 16 | b().inb(HOST_TXM) << 8 | b().inb(HOST_TXL), 0x056002);
}

TEST_F(Dsp, PrebootBlocksSumsStopAndJump) {
  boot_preboot();
  // X block: the sum wraps at 24 bits.
  ASSERT_TRUE(send(0x000300));
  ASSERT_TRUE(send(3));
  for (std::uint32_t w : {0xFFFFFFu, 0x000002u, 0x100000u}) ASSERT_TRUE(send(w));
  std::uint32_t sum = 0;
  ASSERT_TRUE(receive(sum));
  EXPECT_EQ(sum, 0x100001u);
  EXPECT_EQ(isr() & 0x01, 0) << "reading the low byte completed the word";
  // Y block at the top of memory wraps to Y:0000.
  ASSERT_TRUE(send(0x01FFFF));
  ASSERT_TRUE(send(2));
  ASSERT_TRUE(send(7));
  ASSERT_TRUE(send(8));
  ASSERT_TRUE(receive(sum));
  EXPECT_EQ(sum, 15u);
  DspHost& d = b().dsp();
  EXPECT_EQ(d.peek(DspSpace::X, 0x300), 0xFFFFFFu);
  EXPECT_EQ(d.peek(DspSpace::P, 0x302), 0x100000u) << "X and P share the external RAM";
  EXPECT_EQ(d.peek(DspSpace::Y, 0x300), 0u);
  EXPECT_EQ(d.peek(DspSpace::Y, 0xFFFF), 7u);
  EXPECT_EQ(d.peek(DspSpace::Y, 0x0000), 8u);
  // A count of 0 is 65536 words.
  ASSERT_TRUE(send(0x010000));
  ASSERT_TRUE(send(0));
  for (std::uint32_t i = 0; i < 0x10000; ++i) ASSERT_TRUE(send(1));
  ASSERT_TRUE(receive(sum));
  EXPECT_EQ(sum, 0x010000u);
  // Jump: the core runs what it finds: P:0300 = ffffff is a mac with two
  // parallel moves, P:0301 = 000002 is no instruction: the illegal
  // instruction interrupt leads to the preboot program's error routine
  // (HF2, HF3, 455252 twice, stop).
  ASSERT_TRUE(send(0x040300));
  b().advance_ns(10000);
  EXPECT_EQ(isr(), 0x1F) << "HF3, HF2, TRDY, TXDE, RXDF";
  EXPECT_EQ(s().live.program, DspProgramId::core);
  EXPECT_EQ(s().live.core.mode, CoreMode::stop);
  EXPECT_EQ(s().live.core.last_vector, kVecIllegal);
  EXPECT_EQ(s().live.core.stall_word, 0x000002u);
  ASSERT_TRUE(receive(sum));
  EXPECT_EQ(sum, 0x455252u);
}

// Two programs at the same address, each loaded by the preboot program
// (its X moves store them) after the other ran: the core runs the words
// each load left, not what it decoded of the first.  Each sends one word:
// move #$111111,x0 / movep x0,x:$ffeb, then move #$222222,x1 /
// movep x1,x:$ffeb.
TEST_F(Dsp, AProgramLoadedAfterAnotherRunsItsOwnWords) {
  const std::vector<std::vector<std::uint32_t>> programs = {{0x44F400, 0x111111, 0x08C42B, 0x0C0303},
                                                            {0x45F400, 0x222222, 0x08C52B, 0x0C0303}};
  for (int round = 0; round < 2; ++round) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "round " << round << " program " << p);
      boot_preboot();
      ASSERT_TRUE(send(0x000300));
      ASSERT_TRUE(send(static_cast<std::uint32_t>(programs[p].size())));
      std::uint32_t sum = 0;
      for (std::uint32_t w : programs[p]) {
        ASSERT_TRUE(send(w));
        sum = (sum + w) & 0xFFFFFF;
      }
      std::uint32_t answer = 0;
      ASSERT_TRUE(receive(answer));
      EXPECT_EQ(answer, sum);
      ASSERT_TRUE(send(0x040300));
      ASSERT_TRUE(receive(answer));
      EXPECT_EQ(answer, p == 0 ? 0x111111u : 0x222222u);
    }
  }
}

TEST_F(Dsp, PrebootStopWordAndJumpToItself) {
  boot_preboot();
  ASSERT_TRUE(send(0x040000));  // P:0000 holds the preboot program: it starts again
  ASSERT_TRUE(send(0x000010));
  ASSERT_TRUE(send(1));
  ASSERT_TRUE(send(5));
  std::uint32_t sum = 0;
  ASSERT_TRUE(receive(sum));
  EXPECT_EQ(sum, 5u);
  ASSERT_TRUE(send(0x080000));
  b().advance_ns(10000);
  isr();
  EXPECT_EQ(s().live.core.mode, CoreMode::wait) << "the end word: WAIT at P:009C";
  EXPECT_EQ(s().live.core.pc, 0x9D);
  EXPECT_TRUE(send(1));
  EXPECT_TRUE(send(2));
  EXPECT_FALSE(send(3)) << "a stopped program takes no words";
}

TEST_F(Dsp, MemoryMap) {
  DspHost& d = b().dsp();
  d.poke(DspSpace::X, 0x0050, 1);
  d.poke(DspSpace::X, 0x0150, 2);
  d.poke(DspSpace::X, 0x0250, 3);
  d.poke(DspSpace::Y, 0x0250, 4);
  EXPECT_EQ(d.peek(DspSpace::P, 0x0050), 0u) << "program RAM of its own below 0x100";
  EXPECT_EQ(d.peek(DspSpace::P, 0x0150), 2u) << "one RAM for P and X from 0x100";
  d.poke(DspSpace::P, 0x0150, 5);
  EXPECT_EQ(d.peek(DspSpace::X, 0x0150), 5u);
  EXPECT_EQ(d.peek(DspSpace::P, 0x0250), 3u);
  EXPECT_EQ(d.peek(DspSpace::Y, 0x0250), 4u);
  EXPECT_EQ(d.peek(DspSpace::Y, 0x0050), 0u);
  d.poke(DspSpace::Y, 0x0050, 0x1234567);
  EXPECT_EQ(d.peek(DspSpace::Y, 0x0050), 0x234567u) << "24-bit words";
}

TEST_F(Dsp, ErrorRoutineFlagsAndTwoWords) {
  boot_preboot();
  s().opt.fault = DspFault::preboot_error;
  ASSERT_TRUE(send(0x000000));
  std::uint32_t w = 0;
  ASSERT_TRUE(receive(w));
  EXPECT_EQ(w, 0x455252u);
  EXPECT_EQ(isr() & 0x18, 0x18) << "HF2 and HF3";
  ASSERT_TRUE(receive(w));
  EXPECT_EQ(w, 0x455252u);
  EXPECT_FALSE(receive(w));
}

TEST_F(Dsp, HostRequestFollowsTheEnabledBits) {
  release();
  EXPECT_EQ(isr() & 0x80, 0);
  b().outb(HOST_ICR, 0x02);  // TREQ: request while TXDE
  EXPECT_EQ(isr() & 0x80, 0x80);
  b().outb(HOST_ICR, 0x01);  // RREQ: nothing to read
  EXPECT_EQ(isr() & 0x80, 0);
}

TEST_F(Dsp, FaultsAndAbsence) {
  s().opt.fault = DspFault::never_ready;
  release();
  EXPECT_EQ(isr() & 0x06, 0);
  put(1);
  EXPECT_EQ(s().live.hrx_full, 0);
  s().opt.fitted = Fitted::absent;
  for (std::uint16_t p = HOST_ICR; p <= HOST_TXL; ++p) EXPECT_EQ(b().inb(p), 0xFF);
}

TEST_F(Dsp, MissingAndWrongSums) {
  boot_preboot();
  std::uint32_t w = 0;
  s().opt.fault = DspFault::bad_cksum;
  ASSERT_TRUE(send(0));
  ASSERT_TRUE(send(1));
  ASSERT_TRUE(send(0xFFFFFF));
  ASSERT_TRUE(receive(w));
  EXPECT_EQ(w, 0u);
  s().opt.fault = DspFault::no_cksum;
  ASSERT_TRUE(send(0));
  ASSERT_TRUE(send(1));
  ASSERT_TRUE(send(4));
  EXPECT_FALSE(receive(w));
  b().advance_ns(10000);
  EXPECT_EQ(s().live.core.pc, 0x44) << "and it waits for the next command";
  EXPECT_EQ(s().live.core.sp, 1) << "in its read routine, called from the command loop";
}

}  // namespace
}  // namespace kel2::sim
