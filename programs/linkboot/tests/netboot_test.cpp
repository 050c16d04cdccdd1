/*
 * Runs the boot routines against a simulated board and checks the bytes sent, the code left in
 * `result` and the console text. Board options select how the link behaves: loopback, dead, absent
 * or stalling at a given byte. What was sent is read back from the port trace or from the
 * bytes_out counter. `Link`, `result` and the two seams are globals that outlive a test, so tests
 * that call boot_message directly set `Link` first, and tests that replace a seam put it back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "programs/linkboot/netboot.h"
#include "sim/models/link_adapter.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

void write_file(const std::string& name, const Bytes& b) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// The bytes the trace shows written to the link adapter's output data.
Bytes link_bytes(const std::string& trace) {
  Bytes out;
  // The pattern is 12 characters long, so p + 12 is the first of the two hex digits: "out 0x151
  // 0x5a" gives 0x5A. Port 0x151 is `Link` + 1 for a base of 0x150 only; with another base this
  // finds nothing.
  for (std::size_t p = 0; (p = trace.find("out 0x151 0x", p)) != std::string::npos; p += 12)
    out.push_back(static_cast<std::uint8_t>(std::stoul(trace.substr(p + 12, 2), nullptr, 16)));
  return out;
}

// The root transputer is left out: the loopback plug takes and answers
// whatever comes, so the bytes sent are what the boot routine chose.
struct NetbootBoard {
  sim::ScopedTestBoard tb;
  test::ScopedWorkDir dir;
  NetbootBoard() { test::set_options(tb, {"link=loopback"}); }
};

struct LayoutCase {
  const char* what;
  Bytes file;
  Bytes sent;
};

class NetbootLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(NetbootLayout, SendsTheStreamOnly) {
  const LayoutCase& c = GetParam();
  NetbootBoard b;
  write_file("t.btl", c.file);
  test::CapturedTrace trace;
  EXPECT_EQ(net_boot("t.btl", LINK_IN_DATA), 1) << c.what;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(link_bytes(trace.text()), c.sent) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Netboot, NetbootLayout,
    testing::Values(LayoutCase{"0xF0 first: the whole file", {0xF0, 1, 2, 3}, {0xF0, 1, 2, 3}},
                    LayoutCase{"n 3, count 2: from offset 10",
                               {3, 0xAA, 0xBB, 0xCC, 2, 0, 0, 0, 0xDD, 0xEE, 0x11, 0x22},
                               {0x11, 0x22}},
                    LayoutCase{"n 0, count 0: from offset 5", {0, 0, 0, 0, 0, 0x42}, {0x42}},
                    LayoutCase{"n 1, count 256",
                               [] {
                                 // The count bytes 0, 1, 0, 0 are 256 in little-endian order, so
                                 // the stream starts at 1 + 5 + 256 = 262, the last byte. A reader
                                 // that took just the low count byte would see 0 and send the 0x77
                                 // filler as well.
                                 Bytes f = {1, 9, 0, 1, 0, 0};
                                 f.resize(f.size() + 256, 0x77);
                                 f.push_back(0x5A);
                                 return f;
                               }(),
                               {0x5A}}));

// The files that hold no stream: the boot sends nothing and reports code 2
// (the original sent nothing and reported success).
struct NoStreamCase {
  const char* what;
  Bytes file;
};

class NetbootNoStream : public testing::TestWithParam<NoStreamCase> {};

TEST_P(NetbootNoStream, IsCodeTwo) {
  const NoStreamCase& c = GetParam();
  NetbootBoard b;
  write_file("t.btl", c.file);
  test::CapturedTrace trace;
  EXPECT_EQ(net_boot("t.btl", LINK_IN_DATA), 0) << c.what;
  EXPECT_EQ(result, 2) << c.what;
  EXPECT_TRUE(link_bytes(trace.text()).empty()) << c.what;
}

// Most of these are refused in seek_stream: with "count cut off" the count would need offsets 2 to
// 5 of a 4-byte file, and "count past the end" would start at 1 + 5 + 8 = 14 in 8 bytes. "Nothing
// after the header" gets through, since 1 + 5 + 1 equals the size of 7, and fails at the first
// empty read instead.
INSTANTIATE_TEST_SUITE_P(Netboot, NetbootNoStream,
                         testing::Values(NoStreamCase{"empty", {}},
                                         NoStreamCase{"header past the end", {16, 1, 2}},
                                         NoStreamCase{"count cut off", {1, 9, 2, 0}},
                                         NoStreamCase{"count past the end", {1, 9, 8, 0, 0, 0, 1, 2}},
                                         NoStreamCase{"negative count", {1, 9, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
                                         NoStreamCase{"nothing after the header", {1, 9, 1, 0, 0, 0, 7}}));

TEST(NetbootMessage, CountsDownBeforeEachByte) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"link=loopback"});
  Link = LINK_IN_DATA;
  const std::uint8_t bytes[3] = {1, 2, 3};
  int count = 3;
  EXPECT_EQ(boot_message(count, bytes), 1);
  EXPECT_EQ(count, -1);  // decreased once more at the test that ended it
  // A count of 0 is a success that sends nothing, so the total below stays at the 3 bytes of the
  // first call.
  count = 0;
  EXPECT_EQ(boot_message(count, bytes), 1);
  EXPECT_EQ(tb.state().c012.live.bytes_out, 3u);
}

TEST(NetbootMessage, ATimeOutLeavesTheBytesAfterTheFailedOne) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"link=dead"});
  Link = LINK_IN_DATA;
  const std::uint8_t bytes[5] = {};
  int count = 5;
  test::CapturedTrace trace;
  EXPECT_EQ(boot_message(count, bytes), 0);
  // Byte 0 went and was never acknowledged; byte 1 found the output busy.
  EXPECT_EQ(count, 3);
  std::string t = trace.text();
  // This counts port reads, not the routine's own counter: the read that finds byte 0's output
  // ready ends the loop before the counter moves, yet shows in the trace.
  std::size_t polls = 0;
  for (std::size_t p = 0; (p = t.find("in 0x153 ", p)) != std::string::npos; ++p) ++polls;
  EXPECT_EQ(polls, 1u + 0xFFFFFu);  // byte 0's poll, then 1048575 for byte 1
}

// No adapter: the output status reads 0xFF, ready as it seems; nothing is
// sent, the first byte fails.
TEST(NetbootMessage, AnAbsentAdapterTakesNoByte) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"c012=absent"});
  Link = LINK_IN_DATA;
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  int count = 4;
  test::CapturedTrace trace;
  EXPECT_EQ(boot_message(count, bytes), 0);
  // The count drops before the status is read, so it goes from 4 to 3 although no byte went out.
  EXPECT_EQ(count, 3);
  // Bit 0 of 0xFF ends the wait after one read, and the reserved bits then refuse the byte, so no
  // write follows.
  EXPECT_EQ(trace.text(), "in 0x153 0xff\n");
}

// hello.btl with bytes after it: the toolset's network loader, which its
// stages end in, takes every further byte.
Bytes hello_and(std::size_t more) {
  std::ifstream in(std::string(KEL2_REALWORLD_DIR) + "/hello.btl", std::ios::binary);
  Bytes f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  f.resize(f.size() + more, 0x11);
  return f;
}

// The stall hits the byte at index 100, the 101st to be counted down, which leaves 32000 - 101 =
// 31899. The 40000 bytes added make sure that the first block is a full one.
TEST(Netboot, StallAtByte100OfTheFirstBlockLeaves31899) {
  sim::ScopedTestBoard tb;
  test::ScopedWorkDir dir;
  test::set_options(tb, {"link_stall_at=100"});
  write_file("t.btl", hello_and(40000));
  test::CapturedConsole con;
  EXPECT_EQ(net_boot("t.btl", LINK_IN_DATA, BootReport::report), 0);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(con.err(),
            "Booting transputer network ... \r                                   \r"
            "\nFailed to transmit boot file : t.btl, byte 31899\n");
}

TEST(Netboot, BlocksOf32000WithASpinnerStepEach) {
  sim::ScopedTestBoard tb;
  test::ScopedWorkDir dir;
  // Nine blocks need a total of 256001 to 288000 bytes. As 284883 are added here, hello.btl may
  // hold at most 3117 bytes before a tenth block, and a tenth spinner step, appears.
  const Bytes f = hello_and(32000 * 9 - 3112 - 5);
  write_file("t.btl", f);
  test::CapturedConsole con;
  EXPECT_EQ(net_boot("t.btl", LINK_IN_DATA, BootReport::report), 1);
  // Nine blocks: the spinner's eight characters, then the first again.
  EXPECT_EQ(con.err(),
            "Booting transputer network ... |\b/\b-\b\\\b|\b/\b-\b\\\b|\b\r                                   \r");
  // Equality with the whole size also shows that hello.btl begins with 0xF0, since the other
  // layout leaves out at least five bytes.
  EXPECT_EQ(tb.state().c012.live.bytes_out, f.size());
}

TEST(Netboot, TheSilentFormPrintsNothing) {
  NetbootBoard b;
  test::CapturedConsole con;
  EXPECT_EQ(net_boot("nosuch.btl", LINK_IN_DATA), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(con.err(), "");
  EXPECT_EQ(con.out(), "");
}

// The two failures files cannot make, through the seams.
BootBuffer no_memory(std::size_t) { return nullptr; }
// Takes load_code's own FilePtr by reference and empties it before reporting failure, so its
// destructor has nothing left to close.
bool close_fails(FilePtr& f) {
  f.reset();
  return false;
}

TEST(Netboot, NoBlockBufferIsCodeThirteenWithNothingSent) {
  NetbootBoard b;
  write_file("t.btl", {0xF0, 1, 2});
  auto saved = boot_alloc;
  boot_alloc = no_memory;
  test::CapturedConsole con;
  EXPECT_EQ(net_boot("t.btl", LINK_IN_DATA, BootReport::report), 0);
  // The seam is a global: left in place, it would make the later boots in the same process end
  // with code 13.
  boot_alloc = saved;
  EXPECT_EQ(result, 13);
  EXPECT_EQ(b.tb.state().c012.live.bytes_out, 0u);
  EXPECT_EQ(
      con.err(),
      "Booting transputer network ... \r                                   \r\nUnknown error in booting t.btl\n");
}

TEST(Netboot, AFailedCloseIsCodeFourAfterTheWholeStream) {
  NetbootBoard b;
  write_file("t.btl", {0xF0, 1, 2});
  auto saved = boot_close;
  boot_close = close_fails;
  test::CapturedConsole con;
  EXPECT_EQ(net_boot("t.btl", LINK_IN_DATA, BootReport::report), 0);
  boot_close = saved;
  EXPECT_EQ(result, 4);
  // The close comes after the transfer, so all three bytes are out although net_boot returns 0.
  EXPECT_EQ(b.tb.state().c012.live.bytes_out, 3u);
  EXPECT_NE(con.err().find("\nFailed to close boot file : t.btl\n"), std::string::npos);
}

// The empty file sets code 2 before the close is tried; load_code stores code 4 only while
// `result` is still 0.
TEST(Netboot, ACloseFailureDoesNotHideAnEarlierCode) {
  NetbootBoard b;
  write_file("t.btl", {});
  auto saved = boot_close;
  boot_close = close_fails;
  net_boot("t.btl", LINK_IN_DATA);
  boot_close = saved;
  EXPECT_EQ(result, 2);
}

TEST(NetbootPath, BtlOnlyWithoutAnExtension) {
  std::string p;
  EXPECT_TRUE(btl_path("C:\\KEL2\\capture", p));
  EXPECT_EQ(p, "C:\\KEL2\\capture.btl");
  EXPECT_TRUE(btl_path("boot.x", p));
  EXPECT_EQ(p, "boot.x");
  // The dot in the directory name must not pass for an extension, so .btl is still added.
  EXPECT_TRUE(btl_path("..\\dir.v2\\net", p));
  EXPECT_EQ(p, "..\\dir.v2\\net.btl");
  EXPECT_TRUE(btl_path(std::string(75, 'a'), p));  // 79 characters with .btl
  // 76 + 4 characters make 80, which leaves no room for the end byte.
  EXPECT_FALSE(btl_path(std::string(76, 'a'), p));
}

TEST(NetbootText, EveryCode) {
  EXPECT_EQ(boot_error_text(1, "f", 0), "\nFailed to open boot file : f\n");
  EXPECT_EQ(boot_error_text(2, "f", 0), "\nFailed to read from boot file : f\n");
  EXPECT_EQ(boot_error_text(3, "f", 12), "\nFailed to transmit boot file : f, byte 12\n");
  EXPECT_EQ(boot_error_text(4, "f", 0), "\nFailed to close boot file : f\n");
  // Code 13 takes the default text, as any code without a case does.
  EXPECT_EQ(boot_error_text(13, "f", 0), "\nUnknown error in booting f\n");
}

// The public boot files go whole to a network that boots from them.
TEST(NetbootRealWorld, PublicBootFilesBootTheNetwork) {
  for (const char* name : {"hello.btl", "prime.btl"}) {
    // A new board for each file lets bytes_out be compared with the file size directly, with no
    // earlier reading to subtract.
    sim::ScopedTestBoard tb;
    const std::string path = std::string(KEL2_REALWORLD_DIR) + "/" + name;
    // Opening at the end makes tellg give the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    EXPECT_EQ(net_boot(path, LINK_IN_DATA), 1) << name;
    EXPECT_EQ(tb.state().c012.live.bytes_out, size) << name;
    EXPECT_EQ(tb.state().c012.live.out_stuck, 0u) << name;
  }
}

}  // namespace
}  // namespace kel2
