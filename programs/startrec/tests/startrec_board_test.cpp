#include <gtest/gtest.h>

#include "programs/startrec/startrec_board.h"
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
