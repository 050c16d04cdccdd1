/*
 * Checks that startrec_main, run on a simulated board whose FPGA is already configured, returns 1
 * with an error message when its buffer allocation hook fails, and that it does so before writing
 * to port 0x165.
 */
#include <gtest/gtest.h>

#include "programs/startrec/startrec.h"
#include "sim/models/fpga.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

bool no_memory() { return false; }

TEST(Startrec, NoRoomForDspbufIsOutOfMemoryBeforeAnyReset) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"fpga_prom=design"});
  port_out(FPGA_MODE, 1);
  port_out(FPGA_PROGRAM, 1);
  port_out(FPGA_PROGRAM, 0);
  delay_ms(200);
  ASSERT_TRUE(tb.board().fpga().configured());
  auto saved = startrec::dspbuf_alloc;
  startrec::dspbuf_alloc = no_memory;
  test::CapturedConsole con;
  test::CapturedTrace trace;
  char prog[] = "startrec", a[] = "t", b[] = "d";
  char* argv[] = {prog, a, b, nullptr};
  EXPECT_EQ(startrec::startrec_main(3, argv), 1);
  // The hook is global, so it is put back before the expectations.
  startrec::dspbuf_alloc = saved;
  EXPECT_EQ(con.err(), "Out of memory\n");
  EXPECT_EQ(trace.text().find("out 0x165"), std::string::npos);  // no reset, no boot
}

}  // namespace
}  // namespace kel2
