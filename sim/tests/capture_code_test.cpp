// The capture code of a capture run at the board's ports and shared RAM,
// with capture.lod running on the DSP core: what arms it, the blocks and
// their times, the root's memory running full, and deliveries of any size
// through the C012 as it drains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/link.h"
#include "dsp/lodfile.h"
#include "sim/bus_traffic.h"
#include "sim/models/dsp_host.h"
#include "sim/models/fpga.h"
#include "sim/programs/capture_code.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2::sim {
namespace {

constexpr FarPtr kWin{0xCC00, 0};

void send_link(std::uint8_t b) {
  for (int i = 0; i < 100 && !(port_in(LINK_OUT_STATUS) & 1); ++i) {
  }
  port_out(LINK_OUT_DATA, b);
}

// The capture code on the root: capture.btl's bytes as tbootfiles makes them.
void boot_root() {
  std::vector<std::uint8_t> prog(240, 0);
  prog[0] = 0x0C;
  std::copy(kTcaptureMarker.begin(), kTcaptureMarker.end(), prog.begin() + 1);
  prog[13] = 0x60;
  prog[14] = 0x0E;
  send_link(0xF0);
  for (std::uint8_t b : prog) send_link(b);
}

// The DSP running the board files' capture.lod, as the bootstrap leaves it.
void start_dsp(ScopedTestBoard& tb) {
  port_out(DSP_BOOTSRC, 0);
  port_out(DSP_RUN, 1);
  DspImage image{};
  ASSERT_EQ(load56(KEL2_BINARY_DIR "/boardfiles/capture.lod", image, LoadOk::omit), 0);
  DspHost& d = tb.board().dsp();
  for (std::uint16_t i = 0; i < kDspBootstrapWords; ++i) d.poke(DspSpace::P, i, image[i]);
  d.start_program(0);
}

// The DSP passes on what waits in its capture input.
void settle() { delay_us(20); }

void configure_fpga(ScopedTestBoard& tb) {
  test::set_options(tb, {"fpga_prom=design"});
  port_out(FPGA_MODE, 1);
  port_out(FPGA_PROGRAM, 1);
  port_out(FPGA_PROGRAM, 0);
  delay_ms(200);
  ASSERT_TRUE(tb.board().fpga().configured());
}

struct ArmedBoard {
  ScopedTestBoard tb;
  ArmedBoard() {
    configure_fpga(tb);
    boot_root();
    start_dsp(tb);
    win_write(kWin + 0x201, 1);
    port_out(FPGA_DATA, 0xA0);
  }
  const CaptureCodeState& code() { return tb.state().runtools.code; }
};

// What FETCHREC receives after writing 2: the count and the bytes.
std::vector<std::uint8_t> fetch() {
  win_write(kWin + 0x201, 2);
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= std::uint32_t{rlink()} << (8 * i);
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(rlink());
  return out;
}

struct ArmCase {
  const char* what;
  bool root, dsp, control_byte, a0;
  bool armed;
};

class CaptureArming : public testing::TestWithParam<ArmCase> {};

TEST_P(CaptureArming, NeedsTheRootsCodeTheControlByteAndA0) {
  const ArmCase& c = GetParam();
  ScopedTestBoard tb;
  configure_fpga(tb);
  if (c.root) boot_root();
  if (c.dsp) start_dsp(tb);
  if (c.control_byte) win_write(kWin + 0x201, 1);
  port_out(FPGA_DATA, c.a0 ? 0xA0 : 0x80);
  const auto& l = tb.state().runtools.code.live;
  EXPECT_EQ(l.phase == CaptPhase::armed, c.armed) << c.what;
  EXPECT_EQ(tb.board().qram().local_read(0x200), c.armed ? kCaptStArmed : 0) << c.what;
  port_out(0x3B8, 1);
  settle();
  tb.board().dsp().sync();
  EXPECT_EQ(l.elements, c.armed && c.dsp ? 1u : 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureArming,
                         testing::Values(ArmCase{"everything", true, true, true, true, true},
                                         ArmCase{"no capture code on the root", false, true, true, true, false},
                                         ArmCase{"control byte still 0", true, true, false, true, false},
                                         ArmCase{"capture into the PC (0x80)", true, true, true, false, false},
                                         ArmCase{"armed, but no DSP program passes elements", true, false, true,
                                                 true, true}));

TEST(Capture, BlocksOf128WithTheTimeOfTheirFirstElement) {
  ArmedBoard b;
  const std::uint64_t arm = b.code().live.arm_ns;
  std::vector<std::uint64_t> at;
  for (int i = 0; i < 130; ++i) {
    if (i == 0 || i == 128) at.push_back(b.tb.board().now_ns());
    port_out(static_cast<std::uint16_t>(0x278 + (i & 7)), static_cast<std::uint8_t>(i));
    delay_us(i == 127 ? 1000 : 10);
  }
  std::vector<std::uint8_t> got = fetch();
  ASSERT_EQ(got.size(), 4 + 256 + 4 + 4u);
  auto time_at = [&](std::size_t off) {
    return got[off] | got[off + 1] << 8 | got[off + 2] << 16 | std::uint32_t{got[off + 3]} << 24;
  };
  // Each element is stamped when the DSP passes it on, within a microsecond
  // of its own bus cycle (one bus time later).
  EXPECT_GE(time_at(0), (at[0] + 1000 - arm) / 64000);
  EXPECT_LE(time_at(0), (at[0] + 2000 - arm) / 64000);
  EXPECT_GE(time_at(260), (at[1] + 1000 - arm) / 64000);
  EXPECT_LE(time_at(260), (at[1] + 2000 - arm) / 64000);
  EXPECT_GT(time_at(260), 0u);
  EXPECT_EQ(got[4], 0);              // db of element 0
  EXPECT_EQ(got[5], 0x10);           // eb: channel 2, ab 0, write
  EXPECT_EQ(got[4 + 2 * 127], 127);  // the last element of block 1
  EXPECT_EQ(got[264], 128);          // the first of block 2
  EXPECT_EQ(got[267], 0x10 | 1);     // element 129: ab 1
  EXPECT_EQ(b.tb.board().qram().local_read(0x200), kCaptStDelivered);
}

TEST(Capture, AnElementIsStampedWhenTheDspSentItNotWhenThePcLooksNext) {
  ArmedBoard b;
  const std::uint64_t arm = b.code().live.arm_ns;
  delay_us(200);  // 3 units of 64 us after arming, and a bit
  const std::uint64_t sent = b.tb.board().now_ns() + 1000;
  port_out(0x3B8, 0x42);
  delay_ms(5);  // nothing brings the DSP up to date meanwhile
  std::vector<std::uint8_t> got = fetch();
  ASSERT_EQ(got.size(), 4 + 2u);
  const std::uint32_t time = got[0] | got[1] << 8 | got[2] << 16 | std::uint32_t{got[3]} << 24;
  EXPECT_EQ(time, (sent - arm) / 64000);
  EXPECT_EQ(time, 3u);
  EXPECT_EQ(got[4], 0x42);
}

TEST(Capture, ARunWithoutElementsDeliversCountZero) {
  ArmedBoard b;
  EXPECT_TRUE(fetch().empty());
  EXPECT_EQ(b.code().live.phase, CaptPhase::delivered);
}

TEST(Capture, ControlByteZeroClearsTheRun) {
  ArmedBoard b;
  port_out(0x3B8, 1);
  win_write(kWin + 0x201, 0);
  EXPECT_EQ(b.code().live.phase, CaptPhase::idle);
  EXPECT_EQ(b.code().live.used, 0u);
}

TEST(Capture, AFullMemoryCountsTheRestAsLost) {
  ArmedBoard b;
  test::set_options(b.tb, {"t_ext_kb=1"});
  for (int i = 0; i < 600; ++i) port_out(0x100, static_cast<std::uint8_t>(i));
  settle();
  b.tb.board().dsp().sync();
  // Three full blocks (780 bytes) and 120 elements in a fourth (244).
  EXPECT_EQ(b.code().live.used, 1024u);
  EXPECT_EQ(b.code().live.elements, 504u);
  EXPECT_EQ(b.code().live.lost, 96u);
  EXPECT_EQ(b.tb.board().qram().local_read(0x200), kCaptStArmed | kCaptStLost);
  EXPECT_EQ(fetch().size(), 1024u);
}

TEST(Capture, ADeliveryFarLargerThanTheAdapterQueueGoesThroughWhole) {
  ArmedBoard b;
  const auto cycles = generate_bus_traffic(20000, 200000, 5);
  for (const BusCycle& c : cycles) {
    if (c.read) port_in(c.port);
    else port_out(c.port, c.value);
  }
  settle();
  b.tb.board().dsp().sync();
  const std::uint32_t used = b.code().live.used;
  ASSERT_EQ(used, 20000u * 2 + 157 * 4);  // 156 full blocks and one of 32
  const std::uint64_t t0 = b.tb.board().now_ns();
  std::vector<std::uint8_t> got = fetch();
  ASSERT_EQ(got.size(), used);
  for (std::uint32_t i = 0; i < used; i += 997) EXPECT_EQ(got[i], b.tb.board().t425().mem_byte(kCaptDataAt + i));
  // At link speed: never faster than one byte time a byte.
  EXPECT_GE(b.tb.board().now_ns() - t0, std::uint64_t{used} * b.tb.state().c012.opt.byte_ns);
}

TEST(Capture, AShortDeliverySendsTheCountButFewerBytes) {
  ArmedBoard b;
  test::set_options(b.tb, {"capt_short=5"});
  for (int i = 0; i < 10; ++i) port_out(0x3B9, 0x55);
  win_write(kWin + 0x201, 2);
  std::vector<int> got;
  for (int i = 0; i < 40; ++i) got.push_back(rd1link());
  EXPECT_EQ(got[0], 24);  // the count: 4 + 10 * 2
  int received = 0;
  for (int v : got) received += v >= 0;
  EXPECT_EQ(received, 4 + 24 - 5);
}

TEST(Capture, NeverAnsweringSendsNothing) {
  ArmedBoard b;
  test::set_options(b.tb, {"capt_answer=never"});
  win_write(kWin + 0x201, 2);
  EXPECT_EQ(rd1link(), -1);
}

TEST(LinkStall, TheOutputTakesNBytesAfterAResetThenNeverAgain) {
  ScopedTestBoard tb;
  test::set_options(tb, {"link_stall_at=3"});
  port_out(T_RESET, 1);
  port_out(T_RESET, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(port_in(LINK_OUT_STATUS) & 1, 1) << i;
    port_out(LINK_OUT_DATA, 0);
    delay_us(10);
  }
  EXPECT_EQ(port_in(LINK_OUT_STATUS) & 1, 0);
  delay_ms(100);
  EXPECT_EQ(port_in(LINK_OUT_STATUS) & 1, 0);
  port_out(T_RESET, 1);  // a reset starts the count again
  port_out(T_RESET, 0);
  EXPECT_EQ(port_in(LINK_OUT_STATUS) & 1, 1);
}

}  // namespace
}  // namespace kel2::sim
