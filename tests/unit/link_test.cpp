// Link byte and word transfers against the simulated adapter.
#include <gtest/gtest.h>

#include "board/board.h"
#include "board/link.h"
#include "sim/models/link_adapter.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

// Collects the bytes written to port 0x151 from a trace, in order. The search text is 10
// characters long, so the value starts at offset 10 and its 4 characters are the "0x" and two
// digits. Other trace lines are skipped.
std::string link_writes(const std::string& trace) {
  std::string out;
  std::size_t at = 0;
  while ((at = trace.find("out 0x151 ", at)) != std::string::npos) {
    out += trace.substr(at + 10, 4) + " ";
    at += 10;
  }
  return out;
}

TEST(Link, WordGoesOutLeastSignificantByteFirst) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"link=loopback"});
  test::CapturedTrace trace;
  wr4link(0x80000080u);
  EXPECT_EQ(link_writes(trace.text()), "0x80 0x00 0x00 0x80 ");
  EXPECT_EQ(rd4link(), 0x80000080u);  // and came back through the plug
}

// The first byte to arrive, 0xA5, ends up lowest and the last, 0x55, highest.
TEST(Link, WordComesInLeastSignificantByteFirst) {
  sim::ScopedTestBoard tb;
  for (std::uint8_t b : {0xA5, 0x5A, 0xAA, 0x55}) tb.board().c012().link_in(b, 0);
  EXPECT_EQ(rd4link(), 0x55AA5AA5u);
}

// A read that times out yields -1, and as the third byte that fills everything from bit 16 up with
// ones: 0xFFFF0000 joined with 0x5AA5.
TEST(Link, TimedOutThirdByteSetsTheHighBits) {
  sim::ScopedTestBoard tb;
  for (std::uint8_t b : {0xA5, 0x5A}) tb.board().c012().link_in(b, 0);
  EXPECT_EQ(rd4link(), 0xFFFF5AA5u);
}

TEST(Link, ReadGivesUpAfter20000Polls) {
  sim::ScopedTestBoard tb;
  // Taken as a difference, because building the board may already have used the bus.
  std::uint64_t before = tb.state().bus.live.accesses;
  EXPECT_EQ(rd1link(), -1);
  EXPECT_EQ(tb.state().bus.live.accesses - before, 20000u);
}

// The first byte is accepted, but a dead link never finishes sending it, so the second must be
// given up without a write to the port.
TEST(Link, DeadLinkTakesOneByteAndDropsTheRest) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"link=dead"});
  test::CapturedTrace trace;
  wr1link(0x11);
  wr1link(0x22);
  EXPECT_EQ(link_writes(trace.text()), "0x11 ");
}

TEST(Rlink, LinkIsTestedBeforeTheKeyboard) {
  // The key is due from the start, so both sources have something ready at the first call.
  test::ScopedEnv keys("KEL2_KEYS", "q");
  sim::ScopedTestBoard tb;
  tb.board().c012().link_in(0x42, 0);
  delay_us(5);
  EXPECT_EQ(rlink(), 0x42);
  EXPECT_EQ(rlink(), 0xFF);    // nothing on the link: the waiting key ends the wait
  EXPECT_EQ(read_key(), 'q');  // and stays in the buffer
}

}  // namespace
}  // namespace kel2
