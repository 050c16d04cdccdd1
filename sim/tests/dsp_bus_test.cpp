// The DSP core's board bus: which accesses reach an attached device (moves,
// MOVEP, MOVEM, bit operations, the fetch in P space), which stay memory,
// and the idle-loop skipper's bound: a polling loop sees a device's value
// change at the board time it changes, skipping or stepping.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board_state.h"
#include "sim/models/dsp_bus.h"
#include "sim/models/dsp_core.h"
#include "sim/models/dsp_host.h"
#include "sim/models/opl2.h"
#include "sim/models/ssi_codec.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/tests/a56_assemble.h"

namespace kel2::sim::dsp_bus_test {

using a56::assemble;
using a56::Word;

// A device that keeps a word per address and logs every access.
class Recorder final : public DspBusDevice {
 public:
  struct Access {
    DspSpace space;
    std::uint16_t addr;
    bool write;
    std::uint32_t value;
  };
  std::vector<Access> log;
  std::vector<std::uint32_t> words = std::vector<std::uint32_t>(0x10000);
  DspBusRead core_read(DspSpace s, std::uint16_t a) override {
    log.push_back({s, a, false, words[a]});
    return {words[a], kStableForever};
  }
  void core_write(DspSpace s, std::uint16_t a, std::uint32_t v) override {
    log.push_back({s, a, true, v});
    words[a] = v;
  }
};

class Bus {
 public:
  DspHost& dsp() { return tb_.board().dsp(); }
  DspCoreState& c() { return dsp().st().live.core; }
  BoardState& state() { return tb_.state(); }
  void load(const std::vector<Word>& words, Recorder* p_device = nullptr) {
    for (const Word& w : words) {
      if (w.space == 'P' && p_device && w.addr >= 0xA000 && w.addr <= 0xA0FF) p_device->words[w.addr] = w.value;
      else dsp().poke(a56::dsp_space(w), w.addr, w.value);
    }
  }
  void start(std::uint16_t at) {
    dsp().st().live.in_reset = 0;
    dsp().start_program(at);
  }
  // Steps until the program jumps to itself.
  bool run_to_self_jump(int limit = 10000) {
    for (int i = 0; i < limit; ++i) {
      const std::uint16_t pc = c().pc;
      if (!dsp().core().step()) return false;
      if (c().pc == pc) return true;
    }
    return false;
  }

 private:
  ScopedTestBoard tb_;
};

TEST(DspBus, DataAccessesAndFetchesInAttachedRangesReachTheDevice) {
  if (!a56::available()) GTEST_SKIP() << "a56 not installed";
  const auto prog = assemble(
      "\torg\tp:$100\n"
      "\tmove\t#>$111111,x0\n"
      "\tmove\tx0,y:$FFC7\n"   // a move into the device
      "\tmove\ty:$FFC6,a\n"    // a move from it
      "\tmovep\ty:$FFC7,b\n"   // MOVEP from it
      "\tbset\t#3,y:$FFC6\n"   // read, modify, write
      "\tmove\tx0,x:$1FFF\n"   // the word below the X device: memory
      "\tmove\tx:$2001,x1\n"   // X device
      "\tmovem\tp:$A001,y0\n"  // MOVEM from the P device
      "\tmove\tx1,x:$2002\n"
      "\tjmp\t$A000\n"
      "\torg\tp:$A000\n"
      "\tmove\t#>$ABCDEF,y1\n"  // code fetched from the device
      "c_end\tjmp\tc_end\n");
  ASSERT_FALSE(prog.empty());
  Bus bus;
  Recorder y_dev, x_dev, p_dev;
  bus.dsp().attach(DspSpace::Y, 0xFFC6, 0xFFC7, y_dev);
  bus.dsp().attach(DspSpace::X, 0x2000, 0x2003, x_dev);
  bus.dsp().attach(DspSpace::P, 0xA000, 0xA0FF, p_dev);
  bus.load(prog, &p_dev);
  y_dev.words[0xFFC6] = 0x000042;
  x_dev.words[0x2001] = 0x654321;
  bus.start(0x100);
  ASSERT_TRUE(bus.run_to_self_jump());

  DspCoreState& c = bus.c();
  EXPECT_EQ(c.d.a >> 24 & 0xFFFFFF, 0x000042);
  EXPECT_EQ(c.d.b >> 24 & 0xFFFFFF, 0x111111);
  EXPECT_EQ(c.d.x1, 0x654321u);
  EXPECT_EQ(c.d.y0, p_dev.words[0xA001]);
  EXPECT_EQ(c.d.y1, 0xABCDEFu);
  EXPECT_EQ(y_dev.words[0xFFC6], 0x00004Au);
  EXPECT_EQ(y_dev.words[0xFFC7], 0x111111u);
  EXPECT_EQ(x_dev.words[0x2002], 0x654321u);
  // The memory beneath the devices is untouched; the word beside them is memory.
  EXPECT_EQ(bus.dsp().peek(DspSpace::Y, 0xFFC6), 0u);
  EXPECT_EQ(bus.dsp().peek(DspSpace::Y, 0xFFC7), 0u);
  EXPECT_EQ(bus.dsp().peek(DspSpace::X, 0x1FFF), 0x111111u);
  EXPECT_EQ(bus.dsp().peek(DspSpace::X, 0x2002), 0u);
  // The Y device's accesses in program order (its X and P neighbours apart).
  std::vector<std::pair<std::uint16_t, bool>> ys;
  for (const auto& a : y_dev.log) {
    EXPECT_EQ(a.space, DspSpace::Y);
    ys.emplace_back(a.addr, a.write);
  }
  const std::vector<std::pair<std::uint16_t, bool>> want = {
      {0xFFC7, true}, {0xFFC6, false}, {0xFFC7, false}, {0xFFC6, false}, {0xFFC6, true}};
  EXPECT_EQ(ys, want);
  // The P device was fetched from (both code words) and read by MOVEM.
  int fetched = 0;
  for (const auto& a : p_dev.log)
    if (!a.write && (a.addr == 0xA000 || a.addr == 0xA001)) ++fetched;
  EXPECT_GE(fetched, 3);
}

// An instruction in the last word of a memory page whose second word lies
// on a device's first page takes that word from the device.
TEST(DspBus, ASecondWordOnADevicePageComesFromTheDevice) {
  Bus bus;
  Recorder p_dev;
  bus.dsp().attach(DspSpace::P, 0xA000, 0xA0FF, p_dev);
  bus.dsp().poke(DspSpace::P, 0x9FFF, 0x44F400);  // move #>xxxxxx,x0
  bus.dsp().poke(DspSpace::P, 0xA000, 0x000000);  // the memory beneath the device
  p_dev.words[0xA000] = 0x13579B;
  bus.start(0x9FFF);
  ASSERT_TRUE(bus.dsp().core().step());
  EXPECT_EQ(bus.c().d.x0, 0x13579Bu);
  EXPECT_EQ(bus.c().pc, 0xA001);
}

TEST(DspBus, AnOverlappingAttachmentIsRefused) {
  Bus bus;
  Recorder a, b;
  bus.dsp().attach(DspSpace::Y, 0x8000, 0x83FF, a);
  bus.dsp().attach(DspSpace::X, 0x8000, 0x83FF, b);  // another space: fine
  EXPECT_DEATH(bus.dsp().attach(DspSpace::Y, 0x83FF, 0x8400, b), "attached twice");
}

// Bit 0 of Y:FFC6 turns 1 at board time `at`; before, a read says so by its
// bound (or says nothing, with `bound` false: every read may change).
class Flag final : public DspBusDevice {
 public:
  Flag(DspHost& dsp, std::uint64_t at, bool bound) : dsp_(dsp), at_(at), bound_(bound) {}
  std::uint64_t first_seen = 0;  // board time of the first read that gave 1
  std::uint64_t reads = 0;
  DspBusRead core_read(DspSpace, std::uint16_t) override {
    ++reads;
    const std::uint64_t now = dsp_.core_time_ns();
    if (now >= at_) {
      if (!first_seen) first_seen = now;
      return {1, kStableForever};
    }
    return {0, bound_ ? at_ : 0};
  }
  void core_write(DspSpace, std::uint16_t, std::uint32_t) override {}

 private:
  DspHost& dsp_;
  std::uint64_t at_;
  bool bound_;
};

// poll: jclr #0,y:$FFC6,poll ; then x0 = 1 and a jump to itself.
std::vector<Word> poll_program() {
  return assemble(
      "\torg\tp:$100\n"
      "poll\tjclr\t#0,y:$FFC6,poll\n"
      "\tmove\t#>1,x0\n"
      "done\tjmp\tdone\n");
}

TEST(DspBus, APollingLoopSeesTheChangeAtItsBoardTimeSkippingOrStepping) {
  if (!a56::available()) GTEST_SKIP() << "a56 not installed";
  const auto prog = poll_program();
  ASSERT_FALSE(prog.empty());
  for (std::uint64_t delay : {1'000ull, 20'833ull, 5'000'017ull}) {
    Bus skip, stepped;
    const std::uint64_t t0 = skip.dsp().st().live.next_ns;
    ASSERT_EQ(t0, stepped.dsp().st().live.next_ns);
    Flag f_skip(skip.dsp(), t0 + delay, true), f_step(stepped.dsp(), t0 + delay, true);
    skip.dsp().attach(DspSpace::Y, 0xFFC6, 0xFFC6, f_skip);
    stepped.dsp().attach(DspSpace::Y, 0xFFC6, 0xFFC6, f_step);
    for (Bus* b : {&skip, &stepped}) {
      b->load(prog);
      b->start(0x100);
    }
    const std::uint64_t until = t0 + delay + 10'000'000;
    skip.dsp().core().run_until(until);
    while (stepped.dsp().st().live.next_ns <= until) ASSERT_TRUE(stepped.dsp().core().step());
    ASSERT_NE(f_step.first_seen, 0u) << delay;
    EXPECT_GE(f_step.first_seen, t0 + delay) << delay;
    EXPECT_LT(f_step.first_seen, t0 + delay + 300) << delay;  // within one pass of the poll
    EXPECT_EQ(f_skip.first_seen, f_step.first_seen) << delay;
    EXPECT_EQ(skip.c().d.x0, 1u) << delay;
    EXPECT_EQ(skip.c().pc, stepped.c().pc) << delay;
    EXPECT_EQ(skip.c().instructions, stepped.c().instructions) << delay;
    EXPECT_EQ(skip.c().fifo, stepped.c().fifo) << delay;
    if (delay > 1'000'000) {
      EXPECT_GT(skip.c().passes_skipped, 0u) << delay;
      EXPECT_LT(f_skip.reads, f_step.reads / 10) << delay;  // the skipped passes made no reads
    }
  }
}

TEST(DspBus, AReadWithoutABoundIsNeverSkippedOver) {
  if (!a56::available()) GTEST_SKIP() << "a56 not installed";
  const auto prog = poll_program();
  ASSERT_FALSE(prog.empty());
  Bus bus;
  const std::uint64_t t0 = bus.dsp().st().live.next_ns;
  Flag flag(bus.dsp(), t0 + 1'000'000, false);
  bus.dsp().attach(DspSpace::Y, 0xFFC6, 0xFFC6, flag);
  bus.load(prog);
  bus.start(0x100);
  bus.dsp().core().run_until(t0 + 900'000);
  EXPECT_EQ(bus.c().passes_skipped, 0u);
  EXPECT_EQ(bus.c().pc, 0x100);
  EXPECT_EQ(flag.first_seen, 0u);
  // jclr takes six clocks (150 ns) a pass: every pass read the device.
  EXPECT_EQ(flag.reads, 900'000 / 150 + 1);
}

// A device whose reads hold for good does not stop a polling loop from
// being skipped to the present.
TEST(DspBus, AStableDeviceKeepsIdleSkipping) {
  if (!a56::available()) GTEST_SKIP() << "a56 not installed";
  const auto prog = poll_program();
  ASSERT_FALSE(prog.empty());
  Bus bus;
  Recorder dev;
  bus.dsp().attach(DspSpace::Y, 0xFFC6, 0xFFC6, dev);
  bus.load(prog);
  bus.start(0x100);
  const std::uint64_t t0 = bus.dsp().st().live.next_ns;
  bus.dsp().core().run_until(t0 + 10'000'000);
  EXPECT_GT(bus.c().passes_skipped, 60'000u);
  EXPECT_LT(dev.log.size(), 10u);
  EXPECT_EQ(bus.c().pc, 0x100);
}

// ---- The board's devices on the bus ----------------------------------------------

decltype(SsiCodecState::live)& state_of(Bus& b) { return b.state().keltest.ssi.live; }

// Steps `bus` until PC reaches `at`; the board time then, 0 when not within `limit`.
std::uint64_t step_to(Bus& bus, std::uint16_t at, int limit = 1'000'000) {
  for (int i = 0; i < limit; ++i) {
    if (bus.c().pc == at) return bus.dsp().st().live.next_ns;
    if (!bus.dsp().core().step()) return 0;
  }
  return 0;
}

// The SSI with the codec: the receiver started, three words read as RDF
// comes (the status word, then the tone from phase 0), each at the end of
// its frame; stepping and skipping land alike.
TEST(DspBus, TheCodecsWordsComeOneAFrameAfterTheReceiverStarts) {
  if (!a56::available()) GTEST_SKIP() << "a56 not installed";
  const auto prog = assemble(
      "\torg\tp:$100\n"
      "\tmove\t#0,r0\n"
      "\tmovep\t#$3A00,x:$FFED\n"  // CRB: receiver on
      "\tdo\t#3,got\n"
      "poll\tjclr\t#7,x:$FFEE,poll\n"
      "\tmovep\tx:$FFEF,x:(r0)+\n"
      "\tnop\n"
      "got\n"
      "done\tjmp\tdone\n");
  ASSERT_FALSE(prog.empty());
  // done: the long jump to itself, the last two words.
  const std::uint16_t done = static_cast<std::uint16_t>(prog.back().addr - 1);
  ASSERT_EQ(prog[prog.size() - 2].value, 0x0AF080u);
  Bus stepped, skipped;
  std::uint64_t rx_on = 0;
  for (Bus* b : {&stepped, &skipped}) {
    b->load(prog);
    b->start(0x100);
    ASSERT_TRUE(b->dsp().core().step());  // move #0,r0
    rx_on = b->dsp().st().live.next_ns;   // the MOVEP to CRB starts here
  }
  const std::uint64_t end = step_to(stepped, done);
  skipped.dsp().core().run_until(rx_on + 1'000'000);
  const std::uint64_t frame3 = rx_on + 3 * 1'000'000'000ull / kCodecSampleHz;
  EXPECT_GE(end, frame3);
  EXPECT_LT(end, frame3 + 1000);  // the last poll and the move after it
  for (Bus* b : {&stepped, &skipped}) {
    EXPECT_EQ(b->dsp().peek(DspSpace::X, 0), kCodecStatusWord);
    EXPECT_EQ(b->dsp().peek(DspSpace::X, 1), 0u);       // sin 0
    EXPECT_EQ(b->dsp().peek(DspSpace::X, 2), 0x30FBu);  // 32767 sin(pi/8)
  }
  EXPECT_EQ(skipped.c().pc, done);
  EXPECT_GT(skipped.c().passes_skipped, 0u);
  // The skipping board read RX in the same frames: its next word is due alike.
  EXPECT_EQ(state_of(skipped).ready_ns, state_of(stepped).ready_ns);
  EXPECT_EQ(state_of(stepped).ready_ns, rx_on + 4 * 1'000'000'000ull / kCodecSampleHz);
}

// The OPL2: timer 1 started with count N sets its flag (status 0xC0)
// (256 - N) * 80 us later; masked, it never does; bit 7 of register 4
// clears the flags.
TEST(DspBus, TheOpl2sTimer1ExpiresAfterItsCount) {
  if (!a56::available()) GTEST_SKIP() << "a56 not installed";
  auto program = [](const char* control) {
    return assemble(std::string("\torg\tp:$100\n"
                                "\tmove\t#>$02,x0\n"
                                "\tmove\tx0,y:$FFC4\n"
                                "\tmove\t#>$FD,x0\n"  // three units
                                "\tmove\tx0,y:$FFC5\n"
                                "\tmove\t#>$04,x0\n"
                                "\tmove\tx0,y:$FFC4\n"
                                "\tmove\t#>") +
                    control +
                    ",x0\n"
                    "\tmove\tx0,y:$FFC5\n"  // start (or not)
                    "poll\tjclr\t#6,y:$FFC4,poll\n"
                    "\tmove\ty:$FFC4,a\n"
                    "\tmove\t#>$80,x0\n"
                    "\tmove\tx0,y:$FFC5\n"  // flags cleared
                    "\tmove\ty:$FFC4,b\n"
                    "done\tjmp\tdone\n");
  };
  const auto started = program("$21");
  ASSERT_FALSE(started.empty());
  Bus bus;
  bus.load(started);
  bus.start(0x100);
  std::uint64_t t_start = 0;
  for (int i = 0; i < 8; ++i) {
    t_start = bus.dsp().st().live.next_ns;  // the start write's instruction
    ASSERT_TRUE(bus.dsp().core().step());
  }
  bus.dsp().core().run_until(t_start + 1'000'000);
  EXPECT_EQ(bus.c().d.a >> 24 & 0xFF, 0xC0);
  EXPECT_EQ(bus.c().d.b >> 24 & 0xFF, 0x00);
  EXPECT_GT(bus.c().passes_skipped, 0u);
  // Stepped, the poll leaves within one pass of the expiry.
  const std::uint64_t expiry = t_start + 3 * kOpl2Timer1UnitNs;
  Bus stepped;
  stepped.load(started);
  stepped.start(0x100);
  std::uint16_t after_poll = 0;
  for (const Word& w : started)
    if (w.space == 'P' && w.value == 0x5EF000) {
      after_poll = w.addr;
      break;
    }
  ASSERT_NE(after_poll, 0);
  const std::uint64_t left = step_to(stepped, after_poll, 10'000'000);
  EXPECT_GE(left, expiry);
  EXPECT_LT(left, expiry + 400);

  const auto masked = program("$61");  // timer 1 started but masked
  ASSERT_FALSE(masked.empty());
  Bus m;
  m.load(masked);
  m.start(0x100);
  const std::uint64_t t0 = m.dsp().st().live.next_ns;
  m.dsp().core().run_until(t0 + 2'000'000);
  EXPECT_LT(m.c().pc, after_poll);  // still polling
}

}  // namespace kel2::sim::dsp_bus_test
