/*
 * Runs resetall() on a new simulated board, checking first the exact trace it leaves, then the
 * line levels and reset pulse length the control model recorded.
 */
#include <gtest/gtest.h>

#include "board/board.h"
#include "sim/models/control_lines.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

TEST(Resetall, ElevenStepsInOrder) {
  sim::ScopedTestBoard tb;
  test::CapturedTrace trace;
  resetall();
  // Equality with the whole trace, so an extra access fails too.
  EXPECT_EQ(trace.text(),
            "out 0x161 0x00\nout 0x160 0x00\nout 0x162 0x01\nout 0x163 0x00\nout 0x160 0x01\n"
            "out 0x165 0x00\nout 0x164 0x00\nout 0x166 0x00\nout 0x167 0x00\ndelay_ms 100\n"
            "out 0x160 0x00\n");
}

TEST(Resetall, TransputerResetHeldAtLeast100ms) {
  sim::ScopedTestBoard tb;
  resetall();
  auto& ctl = tb.board().control();
  EXPECT_EQ(ctl.level(T_RESET), 0);
  // The final write dropped T_RESET to 0, so the previous level is the 1 held across four other
  // writes and the 100 ms delay.
  EXPECT_GE(ctl.previous_level_ns(T_RESET), 100'000'000u);
  EXPECT_EQ(ctl.level(BOARD_CTL2), 1);
  EXPECT_EQ(ctl.level(DSP_RUN), 0);
}

}  // namespace
}  // namespace kel2
