#include <gtest/gtest.h>

#include "programs/startrec/startrec_board.h"
#include "sim/models/fpga.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

TEST(StartrecPresent, AllOnesBoardIsNotFound) {
  sim::ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"board=absent"}, err));
  test::CapturedTrace trace;
  EXPECT_EQ(startrec::KEL2present(), 0);
  // It gives up after the mode-line probe, without touching the FPGA.
  EXPECT_EQ(trace.text().find("0x178"), std::string::npos);
}

TEST(StartrecPresent, UnswitchableModeLineIsNotFound) {
  sim::ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"mode_line=fixed1"}, err));
  EXPECT_EQ(startrec::KEL2present(), 0);
}

TEST(StartrecPresent, ChecksTheLoopbackBothWays) {
  sim::ScopedTestBoard tb;
  test::CapturedTrace trace;
  startrec::KEL2present();
  std::string t = trace.text();
  auto probe = t.find("out 0x178 0x01\nin 0x179 ");
  ASSERT_NE(probe, std::string::npos) << t;
  EXPECT_NE(t.find("out 0x178 0x00\nin 0x179 ", probe), std::string::npos) << t;
}

// The result follows the loopback of the configured design: 1 with a
// working one, 0 when it is broken or no design answers.
struct LoopbackCase {
  const char* what;
  const char* option;
  bool configure;
  int result;
};

class StartrecLoopback : public testing::TestWithParam<LoopbackCase> {};

TEST_P(StartrecLoopback, DecidesTheResult) {
  const LoopbackCase& c = GetParam();
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"fpga_prom=design", c.option});
  if (c.configure) {
    // The FPGA loads the board's design from its PROM: mode line 0 selects
    // the PROM (the line reads the inverse of 0x164), then a PROGRAM pulse.
    port_out(FPGA_MODE, 1);
    port_out(FPGA_PROGRAM, 1);
    port_out(FPGA_PROGRAM, 0);
    delay_ms(200);
    ASSERT_TRUE(tb.board().fpga().configured()) << c.what;
  }
  EXPECT_EQ(startrec::KEL2present(), c.result) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Startrec, StartrecLoopback,
                         testing::Values(LoopbackCase{"a configured board", "fpga_loopback=ok", true, 1},
                                         LoopbackCase{"a broken loopback", "fpga_loopback=broken", true, 0},
                                         LoopbackCase{"no design loaded", "fpga_loopback=ok", false, 0}));

TEST(StartrecReset, SequenceLeavesTheDspRunningFromTheHostPort) {
  sim::ScopedTestBoard tb;
  test::CapturedTrace trace;
  startrec::resetall();
  EXPECT_EQ(trace.text(),
            "out 0x165 0x00\nout 0x166 0x00\nout 0x161 0x00\nout 0x160 0x00\nout 0x160 0x01\n"
            "delay_ms 20\nout 0x160 0x00\ndelay_ms 20\nout 0x178 0x00\nout 0x165 0x01\n");
  EXPECT_EQ(tb.board().control().level(DSP_RUN), 1);
  EXPECT_EQ(tb.board().control().level(DSP_BOOTSRC), 0);
}

}  // namespace
}  // namespace kel2
