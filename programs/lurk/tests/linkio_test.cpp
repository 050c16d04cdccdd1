// LURK's link layer, checked byte for byte on the port trace.
#include <gtest/gtest.h>

#include "programs/lurk/tests/lurk_fixture.h"
#include "sim/models/transputer.h"
#include "sim/programs/tprograms.h"

namespace kel2::lurk {
namespace {

using test::LurkBoard;
using test::sent;

// Nodes 0 and 1 boot from ROM and are joined by link 0.1-1.0: their
// monitors answer every message and pass routes on.
const std::vector<std::string> kTwoMonitors = {"tnet_boot_0=rom", "tnet_node_1=t425:64", "tnet_boot_1=rom",
                                               "tnet_wire=0.1-1.0"};

// The reset field also serves as the expected error port, since both registers share one address.
struct PortCase {
  std::uint16_t base, reset, analyse, control;
};
class Ports : public ::testing::TestWithParam<PortCase> {};
// The system registers normally start 0x10 above the link base, so 0x150 gives 0x160. Base 0x240
// is the exception and gives 0x260, the same as 0x250. Analyse is one above reset and control
// three above it.
TEST_P(Ports, SystemRegistersFollowTheLinkBase) {
  LurkBoard b;
  linkbase = GetParam().base;
  // The ports are derived values and do not follow linkbase by themselves, so this call is needed
  // after every change of the base.
  compute_ports();
  EXPECT_EQ(p_reset, GetParam().reset);
  EXPECT_EQ(p_error, GetParam().reset);
  EXPECT_EQ(p_analyse, GetParam().analyse);
  EXPECT_EQ(p_control, GetParam().control);
  EXPECT_EQ(p_outdata, GetParam().base + 1);
  EXPECT_EQ(p_outstat, GetParam().base + 3);
}
INSTANTIATE_TEST_SUITE_P(Lurk, Ports,
                         ::testing::Values(PortCase{0x150, 0x160, 0x161, 0x163},
                                           PortCase{0x240, 0x260, 0x261, 0x263},
                                           PortCase{0x250, 0x260, 0x261, 0x263},
                                           PortCase{0x300, 0x310, 0x311, 0x313}));

// The control byte 00 comes first, then the address and the value as four bytes each, lowest byte
// first: 0x80000070 goes out as 70 00 00 80.
TEST(LurkLink, PokeGoesOutAsControlAddressValue) {
  LurkBoard b;
  kel2::test::CapturedTrace trace;
  tpoke(0x80000070u, 0x55);
  EXPECT_EQ(sent(trace.text()), "00 70 00 00 80 55 00 00 00");
  EXPECT_EQ(b.board().t425().mem_word(0x80000070u), 0x55u);
  EXPECT_EQ(cmdstat, 0);
}

TEST(LurkLink, SixteenBitPeekSendsTwoAddressBytes) {
  LurkBoard b({"link=loopback"});
  // The link width alone sets how many bytes an address takes: after the control byte 01, 0x8048
  // goes out as 48 80.
  linkwidth = 2;
  kel2::test::CapturedTrace trace;
  std::uint32_t v = tpeek(0x8048);
  EXPECT_EQ(sent(trace.text()), "01 48 80");
  EXPECT_EQ(v, 0x4801u);  // the plug sent back the first two bytes: a value below 0x10000
}

TEST(LurkLink, OneHopRouteSendsThePrefixBeforeEveryByte) {
  LurkBoard b(kTwoMonitors);
  // The last argument picks node 1, so the right answer can come only through the hop and not from
  // the root's own memory.
  b.board().t425().set_mem_word(0x80000100u, 0xA1B2C3D4u, 1);
  // Building the prefix strings does not switch routing on; routeon has to be set as well.
  makeroute(0xFFFFFFF1u);
  routeon = true;
  kel2::test::CapturedTrace trace;
  EXPECT_EQ(tpeek(0x80000100u), 0xA1B2C3D4u);
  EXPECT_EQ(sent(trace.text()), "11 01 11 00 11 01 11 00 11 80 21 21 21 21");
  // Each reply byte is asked for with 21 and then received.
  std::string t = trace.text();
  std::size_t last21 = t.rfind("out 0x151 0x21"), lastin = t.rfind("in 0x150 ");
  EXPECT_LT(last21, lastin);
  EXPECT_EQ(test::count_lines(t, "in 0x150 0xd4") + test::count_lines(t, "in 0x150 0xa1"), 2);
}

struct RouteCase {
  std::uint32_t path;
  std::vector<std::uint8_t> out, in;
};
class Routes : public ::testing::TestWithParam<RouteCase> {};
// Each further hop doubles the string, because every byte meant for the next node needs the
// earlier prefixes again. For path 0xFFFFFF21 the hops are link 1, then link 2: 11 carries the 12
// to the first node, and a second 11 carries the data byte, whose place is held by FF.
TEST_P(Routes, PrefixStringsDoubleWithEachHop) {
  LurkBoard b;
  makeroute(GetParam().path);
  std::vector<std::uint8_t> o(routeout.begin(), routeout.begin() + static_cast<long>(GetParam().out.size()));
  std::vector<std::uint8_t> i(routein.begin(), routein.begin() + static_cast<long>(GetParam().in.size()));
  EXPECT_EQ(o, GetParam().out);
  EXPECT_EQ(i, GetParam().in);
  EXPECT_EQ(routeout[GetParam().out.size()], 0);  // the closing zero
}
INSTANTIATE_TEST_SUITE_P(
    Lurk, Routes,
    ::testing::Values(RouteCase{0xFFFFFFF1u, {0x11, 0xFF}, {0x21, 0xFF}},
                      RouteCase{0xFFFFFF21u, {0x11, 0x12, 0x11, 0xFF}, {0x21, 0x22, 0x11, 0xFF}},
                      RouteCase{0xFFFFFF03u, {0x13, 0x10, 0x13, 0xFF}, {0x23, 0x20, 0x13, 0xFF}},
                      RouteCase{0xFFFFFFFFu, {0xFF}, {0xFF}}));

// The nibbles from the lowest up are 0,3,2,1,0, and the F after them ends the path. Five hops need
// 31 prefix bytes and the FF, 2^5 = 32 in all, so the FF sits at index 31 and the closing zero at
// 32.
TEST(LurkLink, FiveHopsFillThirtyTwoBytesAndKeepTheZero) {
  LurkBoard b;
  makeroute(0xFFF01230u);
  int n = 0;
  while (routeout[static_cast<std::size_t>(n)] != 0) ++n;
  EXPECT_EQ(n, 32);
  EXPECT_EQ(routeout[31], 0xFF);
  EXPECT_EQ(routein[0], 0x20);
}

// Eight hops would need 2^8 = 256 bytes, far more than the strings hold, so filling must stop at
// the end of the array and not at the end of the path.
TEST(LurkLink, EightHopPathEndsAndStaysInsideTheStrings) {
  LurkBoard b;
  makeroute(0x12121212u);  // no nibble above 3: the path ends after its eight nibbles
  EXPECT_EQ(routeout[0], 0x12);
  EXPECT_NE(routeout[61], 0);
  EXPECT_EQ(routeout[62], 0);  // cut, with a zero left at the end
  EXPECT_EQ(routeout[63], 0);
}

// Nothing is sent to the link, so each read of the input status port 0x152 gives 0. The time-out
// shows up both as the return value and in cmdstat.
TEST(LurkLink, ReceiveGivesUpAfterTenThousandStatusReads) {
  LurkBoard b;
  kel2::test::CapturedTrace trace;
  EXPECT_EQ(recvraw(), 2);
  EXPECT_EQ(cmdstat, 2);
  EXPECT_EQ(test::count_lines(trace.text(), "in 0x152 0x00"), 10000);  // the poll limit is part of the behaviour
}

TEST(LurkLink, EveryPartOfAMessageIsAttemptedAfterATimeOut) {
  LurkBoard b({"link=dead"});
  kel2::test::CapturedTrace trace;
  tpoke(0x80000070u, 0x55);
  // The control byte goes out and is never acknowledged; the address word
  // and the value word each time out at their first byte.
  EXPECT_EQ(sent(trace.text()), "00");
  // Giving up after the first failed word would leave 10000 reads here; twice that many shows that
  // the value word is still tried.
  EXPECT_EQ(test::count_lines(trace.text(), "in 0x153 0x00"), 2 * 10000);
  EXPECT_EQ(cmdstat, 2);
}

// The 2 that comes back is the status and not data: 0x77 is taken from the link and dropped, and
// 0x88 is left unread. A caller therefore has to look at cmdstat before it uses the word.
TEST(LurkLink, AfterATimeOutEveryWordReadReturnsTwoAfterOneByte) {
  LurkBoard b;
  cmdstat = 2;
  kel2::test::CapturedTrace trace;
  b.board().c012().link_in(0x77, b.board().now_ns());
  b.board().c012().link_in(0x88, b.board().now_ns());
  EXPECT_EQ(lgetword(), 2u);
  EXPECT_EQ(test::count_lines(trace.text(), "in 0x150 0x77"), 1);
  EXPECT_EQ(test::count_lines(trace.text(), "in 0x150 0x88"), 0);
}

// Both sequences pulse reset 0, 1, 0 with a pause after each write. They differ in the analyse
// line, which is held at 0 through a reset but raised before the pulse and lowered after it for an
// analyse.
TEST(LurkLink, ResetAndAnalyseSequences) {
  LurkBoard b;
  {
    kel2::test::CapturedTrace trace;
    sysreset();
    EXPECT_EQ(trace.text(),
              "out 0x163 0x80\ndelay_ms 100\nout 0x163 0x00\ndelay_ms 100\nout 0x161 0x00\ndelay_ms 100\n"
              "out 0x160 0x00\ndelay_ms 100\nout 0x160 0x01\ndelay_ms 100\nout 0x160 0x00\ndelay_ms 100\n");
  }
  kel2::test::CapturedTrace trace;
  sysanalyse();
  EXPECT_EQ(trace.text(),
            "out 0x161 0x01\ndelay_ms 100\nout 0x160 0x00\ndelay_ms 100\nout 0x160 0x01\ndelay_ms 100\n"
            "out 0x160 0x00\ndelay_ms 100\nout 0x161 0x00\ndelay_ms 100\n");
}

// Each nibble is a link number plus one, and the loader's last byte carries the link. From 0x42
// the 2 is sent first and ends in 01, then the 4 ends in 03.
TEST(LurkLink, IskipListBootsTheLowestNibbleFirst) {
  LurkBoard b;
  iskiplist = 0x42;
  kel2::test::CapturedTrace trace;
  bootiskip();
  std::vector<std::string> bytes;
  std::string s = sent(trace.text());
  // Two loaders of 133 bytes make 266. Each byte prints as two digits and a space, with no space
  // after the last, hence 266 * 3 - 1 = 797 characters.
  ASSERT_EQ(s.size(), (2 * 133) * 3 - 1);
  auto byte_at = [&](std::size_t i) { return s.substr(i * 3, 2); };
  EXPECT_EQ(byte_at(0), "23");
  EXPECT_EQ(byte_at(132), "01");
  EXPECT_EQ(byte_at(133), "23");
  EXPECT_EQ(byte_at(265), "03");
}

// All four nibbles are in use, so there is no zero nibble to end the list and the loop has to stop
// after the fourth by itself.
TEST(LurkLink, FourHopIskipListWithTopNibbleFourBootsAllFour) {
  LurkBoard b({"link=loopback"});
  iskiplist = 0x4321;
  kel2::test::CapturedTrace trace;
  bootiskip();
  // The byte 0x23 is counted in the table and not taken to occur once, so the expected total holds
  // even if it also appears inside the loader.
  const int per_loader = static_cast<int>(std::count(kIskipLoader.begin(), kIskipLoader.end(), 0x23));
  EXPECT_EQ(test::count_lines(trace.text(), "out 0x151 0x23"), 4 * per_loader);
  std::string s = sent(trace.text());
  EXPECT_EQ(s.size(), (4 * 133) * 3 - 1);
  EXPECT_EQ(s.substr(s.size() - 2), "03");
}

TEST(LurkLink, ErrorFlagReadsBitZeroLow) {
  // The second adapter shows its root's error line; SE's program sets it.
  LurkBoard b({"adapter2=200", "adapter2_node=0.1"}, 0x200);
  EXPECT_EQ(errorflag(), 0);
  // The flag is set directly in the simulator's state, without running a program, so this checks
  // just the reading: the line is low when there is an error, and errorflag turns that into 1.
  b.state().t425.live.node[0].error = 1;
  EXPECT_EQ(errorflag(), 1);
}

TEST(LurkLink, ResidentBootSendsItsTableAndWaits) {
  LurkBoard b;
  kel2::test::CapturedTrace trace;
  EXPECT_EQ(bootresident(), 0);
  std::string s = sent(trace.text());
  // The first byte, 0x41, is the length 65, which together with the 65 bytes of the table makes
  // 66.
  ASSERT_EQ(s.size(), 66u * 3 - 1);  // the length byte and the 65 bytes, nothing routed
  EXPECT_EQ(s.substr(0, 5), "41 24");
  EXPECT_EQ(s.substr(s.size() - 2), "f6");
  EXPECT_NE(trace.text().find("delay_ms 3000"), std::string::npos);
  EXPECT_EQ(b.state().t425.live.node[0].program, static_cast<std::uint32_t>(sim::TProgram::resident));
}

// The three-second wait gives a booted program time to start, so it must be skipped when the boot
// itself timed out.
TEST(LurkLink, ResidentBootStopsAtTheFirstTimeOutWithoutWaiting) {
  LurkBoard b({"link=dead"});
  kel2::test::CapturedTrace trace;
  EXPECT_EQ(bootresident(), 2);
  EXPECT_EQ(trace.text().find("delay_ms 3000"), std::string::npos);
}

struct ProbeCase {
  const char* name;
  std::vector<std::string> options;
  std::uint16_t base;
  bool answered;
};
class Probe : public ::testing::TestWithParam<ProbeCase> {};
// The false rows fail in different ways. A dead link or a mute root never replies, while at 0x250
// the reads come back as all ones, so there the answer has to be rejected by its content and not
// by a time-out.
TEST_P(Probe, OnlyAMonitorAnswersTheIdentification) {
  LurkBoard b(GetParam().options, GetParam().base);
  EXPECT_EQ(probesignature(), GetParam().answered) << GetParam().name;
}
INSTANTIATE_TEST_SUITE_P(Lurk, Probe,
                         ::testing::Values(ProbeCase{"rom monitor", {"tnet_boot_0=rom"}, 0x150, true},
                                           ProbeCase{"waiting for a boot", {}, 0x150, false},
                                           ProbeCase{"nothing at 0x250 (all ones)", {}, 0x250, false},
                                           ProbeCase{"dead link", {"link=dead"}, 0x150, false},
                                           ProbeCase{"mute root", {"transputer=mute"}, 0x150, false}));

}  // namespace
}  // namespace kel2::lurk
