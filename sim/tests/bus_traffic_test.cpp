/*
 * Pins down the text form of bus traffic and the generator that makes it. Scripts are parsed into
 * lists of BusCycle, malformed ones must fail with an exact message, and generated traffic must
 * repeat for a seed and survive being written as text and parsed again. The tests share no state.
 */
#include <gtest/gtest.h>

#include <set>

#include "sim/bus_traffic.h"
#include "sim/models/fpga_capture.h"

namespace kel2::sim {
namespace {

TEST(BusScript, ReadsCyclesCommentsAndBlankLines) {
  std::vector<BusCycle> c;
  std::string err;
  // Mixes CRLF, blank lines, tabs, a 0x prefix and upper-case hex. Two cycles at time 12 are
  // accepted: equal times are allowed, only a step back is refused.
  ASSERT_TRUE(parse_bus_script("# a run\n10 out 3b8 41\r\n\n  12\tin 0x27A FF\n12 out 100 0\n", c, err)) << err;
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], (BusCycle{10, false, 0x3B8, 0x41}));
  EXPECT_EQ(c[1], (BusCycle{12, true, 0x27A, 0xFF}));
  EXPECT_EQ(c[2], (BusCycle{12, false, 0x100, 0}));
}

struct BadLine {
  const char* text;
  const char* error;
};

class BusScriptErrors : public testing::TestWithParam<BadLine> {};

TEST_P(BusScriptErrors, NameTheLine) {
  std::vector<BusCycle> c;
  std::string err;
  EXPECT_FALSE(parse_bus_script(GetParam().text, c, err));
  EXPECT_EQ(err, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Bus, BusScriptErrors,
    testing::Values(BadLine{"x out 3b8 1", "line 1: the time is not a number of microseconds"},
                    BadLine{"-1 out 3b8 1", "line 1: the time is not a number of microseconds"},
                    BadLine{"1 read 3b8 1", "line 1: the direction is neither in nor out"},
                    BadLine{"1 out 10000 1", "line 1: the port is not a hex number 0..ffff"},
                    BadLine{"1 out 3b8 100", "line 1: the value is not a hex number 0..ff"},
                    BadLine{"1 out 3b8", "line 1: the value is not a hex number 0..ff"},
                    BadLine{"1 out 3b8 1 2", "line 1: more than time, direction, port and value"},
                    BadLine{"5 out 3b8 1\n\n4 out 3b8 1", "line 3: the time is before the line before"},
                    BadLine{"1000000000001 out 3b8 1", "line 1: the time is not a number of microseconds"}));

TEST(BusGen, SameSeedSameCyclesOnWatchedPortsAtTheRate) {
  auto a = generate_bus_traffic(1000, 4000, 9);
  EXPECT_EQ(a, generate_bus_traffic(1000, 4000, 9));
  EXPECT_NE(a, generate_bus_traffic(1000, 4000, 10));
  ASSERT_EQ(a.size(), 1000u);
  std::set<std::uint16_t> ports;
  int reads = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_TRUE(FpgaCapture::watched(a[k].port)) << a[k].port;
    // 4000 cycles a second are 1000000 / 4000 = 250 us apart, starting at 0.
    EXPECT_EQ(a[k].t_us, k * 250);
    ports.insert(a[k].port);
    reads += a[k].read;
  }
  EXPECT_EQ(ports.size(), 24u);  // every watched port comes up
  // About half should be reads; the fixed seed keeps the count the same on each run.
  EXPECT_GT(reads, 400);
  EXPECT_LT(reads, 600);
}

// Writer and parser must change together, or this round trip fails.
TEST(BusGen, FormatReadsBack) {
  auto a = generate_bus_traffic(50, 1000, 1);
  std::vector<BusCycle> b;
  std::string err;
  ASSERT_TRUE(parse_bus_script(format_bus_script(a), b, err)) << err;
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace kel2::sim
