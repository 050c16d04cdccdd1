// The board design's DSP devices (the QRAM at Y:$4000-$43FF, the capture
// input at Y:$FFC0/$FFC1, the path to the root at Y:$FFC3) and the shipped
// programs that use them running as code on the core: captest's elements
// and count in the shared RAM, probe.lod's counter bytes at board times,
// the capture input's FIFO running over.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "capture/captelem.h"
#include "dsp/lodfile.h"
#include "sim/board_state.h"
#include "sim/models/dsp_capture_input.h"
#include "sim/models/dsp_host.h"
#include "sim/models/qram.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/tests/a56_assemble.h"

namespace kel2::sim {
namespace {

constexpr FarPtr kWin{0xCC00, 0};

// A board whose FPGA holds the board design, the DSP out of reset.
struct Board {
  ScopedTestBoard tb;
  Board() {
    auto& f = tb.state().fpga.live;
    f.phase = FpgaPhase::done;
    f.kel2_design = 1;
    port_out(DSP_BOOTSRC, 0);
    port_out(DSP_RUN, 1);
  }
  SimBoard& b() { return tb.board(); }
  DspHost& dsp() { return b().dsp(); }
  auto& capt() { return tb.state().dspcapt.live; }
  // Puts a load file of the board files into P and starts it at `start`.
  void start_lod(const std::string& path, std::uint16_t start) {
    DspImage image{};
    ASSERT_EQ(load56(KEL2_BINARY_DIR "/boardfiles/" + path, image, LoadOk::omit), 0) << path;
    for (std::size_t i = 0; i < image.size(); ++i)
      dsp().poke(DspSpace::P, static_cast<std::uint16_t>(i), image[i]);
    dsp().start_program(start);
  }
  void start_words(const std::vector<a56::Word>& words, std::uint16_t start) {
    ASSERT_FALSE(words.empty());
    a56::poke_words(dsp(), words);
    dsp().start_program(start);
  }
  // A word from the DSP through the host port, -1 when none comes.
  std::int64_t host_word() {
    for (int i = 0; i < 100000; ++i)
      if (port_in(HOST_ISR) & 0x01) {
        const std::uint32_t h = port_in(HOST_TXH), m = port_in(HOST_TXM), l = port_in(HOST_TXL);
        return h << 16 | m << 8 | l;
      }
    return -1;
  }
};

// ---- The QRAM on the core's bus ------------------------------------------------------

// The DSP polls offset 0 (an idle loop the skipper may skip) until the PC
// sets it, copies offset 2 (all 24 bits as read) to X:$10, then writes
// $123456 to offset 1.
constexpr const char* kQramEcho =
    "\torg\tp:$40\n"
    "\tmove\t#$4000,r0\n"
    "poll\tjclr\t#0,y:(r0),poll\n"
    "\tmove\ty:$4002,x0\n"
    "\tmove\tx0,x:$10\n"
    "\tmove\t#>$123456,x1\n"
    "\tmove\tx1,y:$4001\n"
    "done\tjmp\tdone\n";

TEST(QramOnTheBus, ThePcSeesTheCodesWriteAtItsTimeAndTheCodeThePcsWrite) {
  Board t;
  t.start_words(a56::assemble(kQramEcho), 0x40);
  win_write(kWin + 2, 0xAB);
  delay_ms(5);  // the DSP polls all along
  EXPECT_EQ(win_read(kWin + 1), 0x00);
  EXPECT_GT(t.dsp().st().live.core.passes_skipped, 1000u);  // skipped: reads of the RAM hold
  win_write(kWin + 0, 0x01);
  // The DSP sees the write only from its time on, and answers within a few
  // instructions: one window read later the byte is there.
  EXPECT_EQ(win_read(kWin + 1), 0x56);                // the low byte of the word
  EXPECT_EQ(t.dsp().peek(DspSpace::X, 0x10), 0xABu);  // bits 8-23 read 0
  EXPECT_EQ(t.b().qram().local_read(1), 0x56);
}

// The DSP counts its polling passes (200 ns each) in R1 until the PC sets
// offset 0: the write lands at its own board time, after 5 ms of polling.
TEST(QramOnTheBus, TheDspSeesThePcsWriteFromItsTimeOn) {
  Board t;
  t.start_words(a56::assemble("\torg\tp:$40\n"
                              "\tmove\t#$4000,r0\n"
                              "\tmove\t#0,r1\n"
                              "poll\tmove\t(r1)+\n"
                              "\tjclr\t#0,y:(r0),poll\n"
                              "done\tjmp\tdone\n"),
                0x40);
  const std::uint64_t t0 = t.b().now_ns();
  delay_ms(5);
  win_write(kWin + 0, 0x01);
  const std::uint64_t passes = (t.b().now_ns() - t0) / 200;
  delay_us(10);
  t.dsp().sync();
  // Within the few microseconds of the start's own timing.
  EXPECT_GE(t.dsp().st().live.core.r[1] + 20, passes);
  EXPECT_LE(t.dsp().st().live.core.r[1], passes + 20);
}

TEST(QramOnTheBus, TheStuckByteReadsStuckForTheDspToo) {
  Board t;
  std::string err;
  ASSERT_TRUE(t.b().options().apply(t.tb.state(), {"qram_stuck=2:5a"}, err)) << err;
  t.start_words(a56::assemble(kQramEcho), 0x40);
  win_write(kWin + 0, 0x01);
  delay_us(20);
  t.dsp().sync();
  EXPECT_EQ(t.dsp().peek(DspSpace::X, 0x10), 0x5Au);
}

TEST(QramOnTheBus, CoreAccessesMapTheFirstKilobyteByteWide) {
  Board t;
  Qram& q = t.b().qram();
  q.core_write(DspSpace::Y, 0x43FF, 0xFFFF80);
  EXPECT_EQ(q.local_read(0x3FF), 0x80);
  EXPECT_EQ(q.local_read(0x7FF), 0x00);  // the DSP reaches only the first 1 KB
  q.local_write(0x100, 0xC3);
  const DspBusRead r = q.core_read(DspSpace::Y, 0x4100);
  EXPECT_EQ(r.value, 0xC3u);
  EXPECT_EQ(r.stable_until_ns, kStableForever);
}

// ---- The capture input --------------------------------------------------------------

// Elements into the FIFO with nobody reading: the DSP held in reset.
TEST(CaptureInput, FullFifoLosesTheElementAndMarksTheNextWithErr) {
  Board t;
  port_out(DSP_RUN, 0);
  port_out(FPGA_DATA, 0xA0);
  for (unsigned i = 0; i < kCaptFifoDepth + 3; ++i) port_out(0x3B8, static_cast<std::uint8_t>(i));
  EXPECT_EQ(t.capt().count, kCaptFifoDepth);
  EXPECT_EQ(t.capt().lost, 3u);
  EXPECT_EQ(t.tb.state().capture.live.dsp_lost, 3u);
  DspCaptureInput& in = t.b().dspcapt();
  EXPECT_EQ(in.core_read(DspSpace::Y, kCaptStatusAddress).value, 1u);
  for (unsigned i = 0; i < kCaptFifoDepth; ++i) {
    const DspBusRead r = in.core_read(DspSpace::Y, kCaptElementAddress);
    EXPECT_EQ(r.value, (capt_event(0, 1, false, false, false) << 8) | i) << i;
    EXPECT_EQ(r.stable_until_ns, 0u);  // taking is an effect
  }
  EXPECT_EQ(in.core_read(DspSpace::Y, kCaptStatusAddress).value, 0u);
  // Empty: the last element again, nothing taken.
  EXPECT_EQ(in.core_read(DspSpace::Y, kCaptElementAddress).value & 0xFF, kCaptFifoDepth - 1);
  EXPECT_EQ(t.capt().taken, kCaptFifoDepth);
  port_out(0x3B9, 0x77);
  const std::uint32_t next = in.core_read(DspSpace::Y, kCaptElementAddress).value;
  EXPECT_EQ(next, (capt_event(1, 1, false, true, false) << 8) | 0x77u);
  port_out(0x3B9, 0x78);
  EXPECT_EQ(in.core_read(DspSpace::Y, kCaptElementAddress).value >> 8, capt_event(1, 1, false));
}

TEST(CaptureInput, SwitchingCaptureOnEmptiesTheFifo) {
  Board t;
  port_out(DSP_RUN, 0);
  port_out(FPGA_DATA, 0xA0);
  port_out(0x3B8, 1);
  port_out(0x3B8, 2);
  port_out(FPGA_DATA, 0x20);  // off: what waits stays
  EXPECT_EQ(t.capt().count, 2u);
  port_out(FPGA_DATA, 0xA0);
  EXPECT_EQ(t.capt().count, 0u);
}

// ---- captest on the core ------------------------------------------------------------

struct CaptestBoard : Board {
  CaptestBoard() {
    start_lod("KEL2/LOD/CAPTEST.LOD", 0);
    hello = host_word();
    port_out(FPGA_DATA, 0xA0);
  }
  std::int64_t hello = -1;
};

TEST(CaptestOnTheCore, StoresEachElementWithTheCountAt0x200) {
  CaptestBoard t;
  EXPECT_EQ(t.hello, 0x425553);
  EXPECT_EQ(t.dsp().st().live.program, DspProgramId::core);
  for (int i = 0; i < 5; ++i) port_out(static_cast<std::uint16_t>(0x278 + i), static_cast<std::uint8_t>(0x40 + i));
  port_in(0x107);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(win_read(kWin + 2 * i), 0x40 + i) << i;
    EXPECT_EQ(win_read(kWin + 2 * i + 1), capt_event(i, 2, false)) << i;
  }
  EXPECT_EQ(win_read(kWin + 10), 0xFF);  // an unanswered read carries 0xff
  EXPECT_EQ(win_read(kWin + 11), capt_event(7, 3, true));
  EXPECT_EQ(win_read(kWin + 0x200), 6);
}

TEST(CaptestOnTheCore, WrapsAt0x200AndCountsModulo256) {
  CaptestBoard t;
  for (int i = 0; i < 300; ++i) {
    port_out(0x3BC, static_cast<std::uint8_t>(i));
    delay_us(2);
  }
  // Element 256 went to slot 0 again; 257..299 after it, 44..255 untouched.
  EXPECT_EQ(win_read(kWin + 0), 0x00);  // 256 & 0xff
  EXPECT_EQ(win_read(kWin + 2 * 43), 43);
  EXPECT_EQ(win_read(kWin + 2 * 44), 44);
  EXPECT_EQ(win_read(kWin + 2 * 255), 255);
  EXPECT_EQ(win_read(kWin + 0x1FF), capt_event(4, 1, false));
  EXPECT_EQ(win_read(kWin + 0x200), 300 % 256);
  EXPECT_EQ(win_read(kWin + 0x202), 0x00);  // nothing beyond the count
}

TEST(CaptestOnTheCore, ElementsFasterThanTheCodeOverflowTheFifo) {
  CaptestBoard t;
  // Word writes to a watched port: two elements a bus cycle, faster than
  // captest's loop; the FIFO fills and the overflow is lost.
  for (int i = 0; i < 60; ++i) port_outw(0x3BC, static_cast<std::uint16_t>(i << 8 | i));
  delay_ms(1);
  t.dsp().sync();
  const auto& c = t.capt();
  EXPECT_GT(c.lost, 0u);
  EXPECT_EQ(c.in + c.lost, 120u);
  EXPECT_EQ(c.most, kCaptFifoDepth);
  EXPECT_EQ(win_read(kWin + 0x200), static_cast<int>(c.in & 0xFF));
  // The first element kept after the loss carries err; the ones before do not.
  int first_err = -1;
  for (unsigned k = 0; k < c.in && first_err < 0; ++k)
    if (win_read(kWin + 2 * k + 1) & EB_ERR) first_err = static_cast<int>(k);
  EXPECT_GT(first_err, static_cast<int>(kCaptFifoDepth));
}

// ---- probe.lod on the core ----------------------------------------------------------

std::uint32_t counter() {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v |= std::uint32_t{win_read(kWin + 0x348 + i)} << (8 * i);
  return v;
}

struct ProbeBoard : Board {
  std::uint64_t t0 = 0;
  ProbeBoard() {
    start_lod("probe.lod", 0x100);
    t0 = b().now_ns();
  }
  // Moves the board's clock to t0 + ns (never back).
  void at(std::uint64_t ns) {
    if (b().now_ns() < t0 + ns) b().advance_ns(t0 + ns - b().now_ns());
  }
};

TEST(ProbeOnTheCore, CounterStepsEvery100usFromTheStartOnEveryPath) {
  ProbeBoard t;
  EXPECT_EQ(t.dsp().st().live.program, DspProgramId::core);
  // The first step comes at once; step k + 1 ends a few us after k x 100 us
  // (the start-up's instructions come first).
  t.at(8000);
  EXPECT_EQ(counter(), 1u);
  for (std::uint32_t k : {1u, 2u, 255u, 256u, 257u, 300u, 301u, 302u, 303u, 511u, 512u, 513u, 2000u}) {
    t.at(std::uint64_t{k} * 100000 - 8000);
    EXPECT_EQ(counter(), k) << k;
    t.at(std::uint64_t{k} * 100000 + 8000);
    EXPECT_EQ(counter(), k + 1) << k;
    if (k == 300) {  // an output value: taken within the step, at no cost in time
      win_write(kWin + 0x354, 0x5C);
      win_write(kWin + 0x358, 0x02);
    }
  }
  EXPECT_EQ(t.dsp().st().live.core.r[2], 0x5C);
}

TEST(ProbeOnTheCore, TakesTheOutputValueAndPostsAnInputEvery256Steps) {
  ProbeBoard t;
  t.at(1000000);
  win_write(kWin + 0x354, 0x34);
  win_write(kWin + 0x355, 0x12);
  win_write(kWin + 0x358, 0x02);
  EXPECT_EQ(win_read(kWin + 0x358), 0x02);
  t.at(1100000);  // one step later
  EXPECT_EQ(win_read(kWin + 0x358) & 0x02, 0);
  EXPECT_EQ(t.dsp().st().live.core.r[2], 0x34);  // its low byte, as the code keeps it
  // Posts: with the 256th step the first (255 x 100 us after the first
  // step), with the 512th the second.
  win_write(kWin + 0x358, 0);
  t.at(255 * 100000 - 8000);
  EXPECT_EQ(win_read(kWin + 0x358), 0x00);
  t.at(255 * 100000 + 10000);  // the post follows the counter's bytes
  EXPECT_EQ(win_read(kWin + 0x358), 0x01);
  EXPECT_EQ(win_read(kWin + 0x356), 1);
  t.at(511 * 100000 + 10000);
  EXPECT_EQ(win_read(kWin + 0x356), 2);
  EXPECT_EQ(win_read(kWin + 0x357), 0);
}

// ---- capture.lod on the core --------------------------------------------------------

TEST(CaptureLodOnTheCore, PassesEachElementToTheRootAtItsOwnTime) {
  Board t;
  t.start_lod("capture.lod", 0);
  port_out(FPGA_DATA, 0xA0);
  port_out(0x3BA, 0x11);
  port_in(0x27B);
  delay_us(10);
  t.dsp().sync();
  // No capture code on the root: sent and dropped there.
  EXPECT_EQ(t.capt().taken, 2u);
  EXPECT_EQ(t.capt().to_root, 2u);
  EXPECT_EQ(t.capt().root_dropped, 2u);
}

}  // namespace
}  // namespace kel2::sim
