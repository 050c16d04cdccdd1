// The simulated transputer network at its ports: what reset and analyse
// reach, what survives them, bytes waiting for their receiver, and the
// second adapter's registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/platform.h"
#include "sim/models/transputer.h"
#include "sim/programs/tprograms.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2::sim {
namespace {

// Sends bytes to an adapter at `base` as a PC does: wait for output ready,
// write.
void send(std::uint16_t base, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    // The wait is bounded: after 100 polls the byte is written even if output ready never came, so
    // a stuck link shows up as a failed check and not as a hang.
    for (int i = 0; i < 100 && !(port_in(static_cast<std::uint16_t>(base + 3)) & 1); ++i) {
    }
    port_out(static_cast<std::uint16_t>(base + 1), b);
  }
}
// Polls input ready (base + 2, bit 0), then takes one byte from the data port. Returns -1 after
// 100 polls without a byte; no byte value can equal it, so a test can also check that nothing
// came.
int receive(std::uint16_t base) {
  for (int i = 0; i < 100; ++i)
    if (port_in(static_cast<std::uint16_t>(base + 2)) & 1) return port_in(base);
  return -1;
}

// A power-on clears all memory of every node, to its last byte.
TEST(Tnet, PowerOnClearsEveryNodesWholeMemory) {
  ScopedTestBoard tb;
  test::set_options(tb, {"t_ext_kb=4096", "tnet_node_1=t425:1020", "tnet_node_8=t425:1020"});
  tb.board().power_on();
  auto& t = tb.board().t425();
  const std::uint32_t root_top = 0x80000000u + kT425OnChip + kT425MaxExtKb * 1024 - 1;
  const std::uint32_t node_top = 0x80000000u + kNodeMem - 1;
  for (std::uint32_t a : {0x80000000u, 0x80000FFFu, 0x80001000u, root_top}) t.set_mem_byte(a, 0xA5);
  for (int n : {1, 8})
    for (std::uint32_t a : {0x80000000u, 0x80001000u, node_top}) t.set_mem_byte(a, 0x5A, n);
  // Shows that the marks reached the last bytes; without this the zeros expected below could pass
  // on memory that was never written.
  ASSERT_EQ(t.mem_byte(root_top), 0xA5);
  ASSERT_EQ(t.mem_byte(node_top, 8), 0x5A);
  tb.board().power_on();
  for (std::uint32_t a : {0x80000000u, 0x80000FFFu, 0x80001000u, root_top}) EXPECT_EQ(t.mem_byte(a), 0) << a;
  for (int n : {1, 8})
    for (std::uint32_t a : {0x80000000u, 0x80001000u, node_top}) EXPECT_EQ(t.mem_byte(a, n), 0) << n << " " << a;
}

// Node 1 hangs on the root by a wire, while node 2 is joined only to the second adapter, so each
// adapter's reset has its own set of nodes to reach.
TEST(Tnet, ResetReachesTheWiredNetworkOnlyAndKeepsMemory) {
  ScopedTestBoard tb;
  test::set_options(
      tb, {"tnet_node_1=t425:0", "tnet_wire=0.1-1.0", "tnet_node_2=t425:0", "adapter2=200", "adapter2_node=2.0"});
  tb.board().power_on();
  auto& t = tb.board().t425();
  t.set_mem_word(0x80000100u, 0x1234, 1);
  send(0x150, {4, 0x21, 0xF0, 0x60, 0x0E});  // the root runs the set-error loop
  EXPECT_TRUE(t.error_flag(0));
  port_out(0x160, 1);  // the card's reset
  EXPECT_EQ(tb.state().t425.live.node[0].in_reset, 1u);
  EXPECT_EQ(tb.state().t425.live.node[1].in_reset, 1u);
  EXPECT_EQ(tb.state().t425.live.node[2].in_reset, 0u);  // another network
  port_out(0x160, 0);
  EXPECT_EQ(t.mem_word(0x80000100u, 1), 0x1234u);
  EXPECT_TRUE(t.error_flag(0));  // reset leaves the error flag as it is
  // Memory keeps its contents, but the running program is gone: a root that boots from its link
  // waits for new code.
  EXPECT_EQ(tb.state().t425.live.node[0].program, static_cast<std::uint32_t>(TProgram::none));
  // An adapter's reset port is its base + 10 hex: 150 gives 160 for the card, 200 gives 210 here.
  port_out(0x210, 1);  // the second adapter's reset reaches node 2 only
  EXPECT_EQ(tb.state().t425.live.node[2].in_reset, 1u);
  EXPECT_EQ(tb.state().t425.live.node[0].in_reset, 0u);
}

TEST(Tnet, AnalyseStoresTheRegistersOfTheHaltedProgram) {
  ScopedTestBoard tb;
  send(0x150, {4, 0x22, 0xF9, 0x60, 0x0E});  // the clear-error loop
  // Analyse is raised before reset and dropped after it, so that it is high for the whole reset
  // pulse; this is what makes the reset an analyse.
  port_out(0x161, 1);
  port_out(0x160, 1);
  port_out(0x160, 0);
  port_out(0x161, 0);
  auto& t = tb.board().t425();
  // The code is loaded at 80000070. Its first two bytes clear the flag, and the jump at offset 2
  // goes back to itself, hence 80000072.
  EXPECT_EQ(t.mem_word(0x80000030u), 0x80000072u);  // Iptr: the loop
  EXPECT_EQ(t.mem_word(0x8000002Cu) & 1, 1u);       // Wdesc: low priority
  EXPECT_EQ(t.mem_word(0x80000040u), 0u);           // status: error flag clear
}

TEST(Tnet, ARomNodeAnswersTheProbeAndRestartsItsMonitorAtReset) {
  ScopedTestBoard tb;
  test::set_options(tb, {"tnet_boot_0=rom"});
  tb.board().power_on();
  // 1 asks for a peek and the next four bytes are the address, lowest byte first; the word comes
  // back in the same order.
  send(0x150, {1, 0xFF, 0xFF, 0xFF, 0xFF});
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(receive(0x150)) << (8 * i);
  EXPECT_EQ(w, kMonitorId);
  port_out(0x160, 1);
  port_out(0x160, 0);
  EXPECT_EQ(tb.state().t425.live.node[0].program, static_cast<std::uint32_t>(TProgram::monitor));
}

TEST(Tnet, AReplyWaitsInTheLinkUntilTheRouteAsksForIt) {
  ScopedTestBoard tb;
  test::set_options(tb, {"tnet_boot_0=rom", "tnet_node_1=t425:0", "tnet_boot_1=rom", "tnet_wire=0.1-1.0"});
  tb.board().power_on();
  tb.board().t425().set_mem_word(0x80000010u, 0xA1B2C3D4u, 1);
  // Each 11 passes the byte after it on through link 1. Node 1 so receives 1, 10, 00, 00, 80: a
  // peek of 80000010.
  send(0x150, {0x11, 1, 0x11, 0x10, 0x11, 0, 0x11, 0, 0x11, 0x80});  // a routed peek
  EXPECT_EQ(receive(0x150), -1);                                     // nothing comes unasked
  EXPECT_EQ(tb.state().t425.live.node[0].in[1].count, 4u);
  for (std::uint8_t want : {0xD4, 0xC3, 0xB2, 0xA1}) {
    // Each 21 fetches a single byte from link 1, so the word takes four requests, starting with
    // D4, its lowest byte.
    send(0x150, {0x21});
    EXPECT_EQ(receive(0x150), want);
  }
}

TEST(Tnet, IskipRelaysBothWays) {
  ScopedTestBoard tb;
  test::set_options(tb, {"tnet_node_1=t425:0", "tnet_wire=0.2-1.3"});
  tb.board().power_on();
  // The loader as LURK sends it, then link 2.
  const std::uint8_t loader[132] = {
      0x23, 0xB4, 0xD0, 0xD0, 0xD0, 0x24, 0xF2, 0x21, 0xF8, 0x24, 0xF2, 0x21, 0xFC, 0x24, 0xF2, 0x2F, 0x20,
      0x20, 0x20, 0x80, 0xD1, 0x71, 0x70, 0x26, 0x40, 0xF7, 0x70, 0x71, 0x71, 0x21, 0x20, 0x80, 0x23, 0xFC,
      0xF0, 0xF6, 0x24, 0xFB, 0xF0, 0x24, 0xF2, 0x21, 0xEC, 0x22, 0xF9, 0x25, 0xF7, 0x40, 0xD1, 0x11, 0x24,
      0xF2, 0x21, 0x3C, 0x41, 0xF7, 0x71, 0x24, 0xF2, 0xFA, 0x24, 0xF2, 0x21, 0xED, 0x40, 0xD1, 0x4B, 0xD2,
      0x24, 0xF2, 0x71, 0x24, 0xF2, 0xFA, 0xE0, 0x11, 0x4B, 0x22, 0xF1, 0x40, 0x25, 0xF4, 0x21, 0x4B, 0x21,
      0xFB, 0x60, 0xDF, 0x10, 0x21, 0xFE, 0x24, 0xFB, 0x24, 0xB0, 0x23, 0xF9, 0x11, 0x24, 0xF2, 0x21, 0x3C,
      0x41, 0xF7, 0x11, 0x24, 0xF2, 0x21, 0x3D, 0x41, 0xFB, 0x60, 0x00, 0x11, 0x24, 0xF2, 0x21, 0x3D, 0x54,
      0x41, 0xF7, 0x11, 0x24, 0xF2, 0x21, 0x3C, 0x60, 0x5C, 0x41, 0xFB, 0x61, 0x0D};
  for (std::uint8_t b : loader) send(0x150, {b});
  // The relay's link on node 0, which must be the root's end of the wire set above (0.2-1.3).
  send(0x150, {2});
  EXPECT_EQ(tb.state().t425.live.node[0].program, static_cast<std::uint32_t>(TProgram::iskip));
  tb.board().t425().set_mem_word(0x80000020u, 0x44332211u, 1);
  // With the relay running, the bytes need no routing prefix as the monitor's peek does. Node 1
  // has not been booted and answers the peek itself.
  send(0x150, {1, 0x20, 0, 0, 0x80});  // a peek, through the relay to node 1
  for (int want : {0x11, 0x22, 0x33, 0x44}) EXPECT_EQ(receive(0x150), want);
}

TEST(Tnet, BothPublicBootFilesRunIntoTheNetworkLoader) {
  for (const char* name : {"hello.btl", "prime.btl"}) {
    SCOPED_TRACE(name);
    std::FILE* f = std::fopen((std::string(KEL2_REALWORLD_DIR) + "/" + name).c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<std::uint8_t> file;
    for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    ScopedTestBoard tb;
    // The stages pass one after the other; stage 3's blocks end with a 0.
    std::vector<std::uint32_t> seen;
    for (std::uint8_t b : file) {
      send(0x150, {b});
      std::uint32_t p = tb.state().t425.live.node[0].program;
      // Records a program only when it changes, so a stage that takes many bytes appears once and
      // one entered again would appear twice.
      if (seen.empty() || seen.back() != p) seen.push_back(p);
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(TProgram::none),
                                                static_cast<std::uint32_t>(TProgram::btl_stage1),
                                                static_cast<std::uint32_t>(TProgram::btl_stage2),
                                                static_cast<std::uint32_t>(TProgram::btl_stage3),
                                                static_cast<std::uint32_t>(TProgram::net_loader)}));
    // send writes even when the link never became ready, so the count is needed to show that no
    // byte was lost.
    EXPECT_EQ(tb.state().t425.live.node[0].bytes_taken, file.size());
  }
}

TEST(Tnet, SecondAdapterBasesMayNotTouchTheCardsPorts) {
  ScopedTestBoard tb;
  std::string err;
  // 140 would put the second adapter's reset, at base + 10 hex, on the card's own 150; 158 lies
  // between the card's link ports at 150 and its reset at 160.
  for (const char* bad : {"adapter2=150", "adapter2=140", "adapter2=158", "adapter2=0"}) {
    // Each setting is applied to a new copy, so that neither the board nor the next case sees what
    // this one changed.
    auto copy = std::make_unique<BoardState>(tb.state());
    EXPECT_FALSE(tb.board().options().apply(*copy, {bad}, err)) << bad;
  }
  auto copy = std::make_unique<BoardState>(tb.state());
  EXPECT_TRUE(tb.board().options().apply(*copy, {"adapter2=240"}, err)) << err;
}

}  // namespace
}  // namespace kel2::sim
