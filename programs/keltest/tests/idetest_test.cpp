// The IDE test on the in-memory board: the printed identification, the
// failure paths and the port sequence of each.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/keltest/idetest.h"
#include "sim/models/ide.h"
#include "sim/sim_board.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

const std::string kDashes = "--------------------------------------------------------\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The last line of the trace that starts with prefix ("" when none).
std::string last_of(const std::vector<std::string>& lines, const std::string& prefix) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return *it;
  return "";
}

struct IdeTestFixture : ::testing::Test {
  sim::ScopedTestBoard tb;
  test::CapturedConsole con;
  void set(const std::vector<std::string>& a) { test::set_options(tb, a); }
};

// The block the built-in drive gives, line by line.
TEST_F(IdeTestFixture, HealthyDrivePrintsItsIdentification) {
  EXPECT_EQ(IDEtest(), 0);
  EXPECT_EQ(con.out(), "\n" + kDashes +
                           "Disk 0  id=0c5a   type=3\n"
                           " Serial=KS3401A00017           Firmware=1.07    \n"
                           " Model= KEL2SIM KS-340A                         \n"
                           " Fixed cyls=1010  Rem.cyls=0  Heads=12\n"
                           " Unf.bytes/trk=31680  Unf.bytes/sect=576  Phys.sect/trk=55\n"
                           "\n" +
                           kDashes);
}

// A drive's own identification from a file, 512 bytes as it sends them.
TEST_F(IdeTestFixture, IdentificationFromAFileIsPrintedAsTheDriveSendsIt) {
  test::TempDir dir;
  std::vector<std::uint16_t> w(256, 0);
  w[0] = 0x848A, w[1] = 980, w[2] = 7, w[3] = 10, w[4] = 0x7000, w[5] = 600, w[6] = 17, w[20] = 1;
  auto text = [&w](int first, int words, const std::string& s) {
    for (int i = 0; i < words; ++i) {
      auto c = [&s](std::size_t k) { return static_cast<std::uint8_t>(k < s.size() ? s[k] : ' '); };
      w[static_cast<std::size_t>(first + i)] =
          static_cast<std::uint16_t>(c(2u * static_cast<unsigned>(i)) << 8 | c(2u * static_cast<unsigned>(i) + 1));
    }
  };
  text(10, 10, "SN-9");
  text(23, 4, "FW12345");
  text(27, 20, "ACME CF 64MB");
  std::string path = dir.path() + "/ident.bin";
  {
    std::ofstream f(path, std::ios::binary);
    for (std::uint16_t v : w) f.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
  }
  set({"ide_identify=" + path});
  EXPECT_EQ(IDEtest(), 0);
  EXPECT_EQ(con.out(), "\n" + kDashes +
                           "Disk 0  id=848a   type=1\n"
                           " Serial=SN-9                   Firmware=FW12345 \n"
                           " Model= ACME CF 64MB                            \n"
                           " Fixed cyls=980  Rem.cyls=7  Heads=10\n"
                           " Unf.bytes/trk=28672  Unf.bytes/sect=600  Phys.sect/trk=17\n"
                           "\n" +
                           kDashes);
}

struct PatchCase {
  std::string words;
  std::string line;  // the line the patch shows in
};

class IdePatch : public IdeTestFixture, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(IdePatch, PatchedWordsShowInTheirLine) {
  set({"ide_words=" + GetParam().words});
  EXPECT_EQ(IDEtest(), 0);
  std::vector<std::string> out = lines_of(con.out());
  EXPECT_EQ(count_of(out, GetParam().line), 1u) << con.out();
}

INSTANTIATE_TEST_SUITE_P(
    Words, IdePatch,
    ::testing::Values(
        PatchCase{"10:3132,11:3334,12:2020,13:2020,14:2020,15:2020,16:2020,17:2020,18:2020,19:2020",
                  " Serial=1234                   Firmware=1.07    "},
        PatchCase{"1:ffff", " Fixed cyls=-1  Rem.cyls=0  Heads=12"},
        PatchCase{"0:848a", "Disk 0  id=848a   type=3"}, PatchCase{"20:ffff", "Disk 0  id=0c5a   type=-1"},
        PatchCase{"2:8000,3:7fff", " Fixed cyls=1010  Rem.cyls=-32768  Heads=32767"},
        PatchCase{"4:ffff,5:fffe,6:8001", " Unf.bytes/trk=-1  Unf.bytes/sect=-2  Phys.sect/trk=-32767"},
        PatchCase{"23:3132,24:3334,25:3536,26:3738", " Serial=KS3401A00017           Firmware=12345678"},
        PatchCase{"27:4142,46:595a", " Model= ABL2SIM KS-340A" + std::string(23, ' ') + "YZ"}));

// The port sequence of a healthy identification: presence check with the
// value kept and written back, interrupts off, drive 0, the command, the
// polls, 256 words and interrupts on again.
TEST_F(IdeTestFixture, HealthyPortSequence) {
  std::string trace;
  {
    test::CapturedTrace t;
    ASSERT_EQ(IDEtest(), 0);
    trace = t.text();
  }
  std::vector<std::string> l = lines_of(trace);
  std::vector<std::string> head(l.begin(), l.begin() + std::min<std::size_t>(l.size(), 15));
  EXPECT_EQ(head, (std::vector<std::string>{"in 0x174 0x00", "out 0x174 0x55", "in 0x174 0x55", "out 0x174 0x00",
                                            "out 0x376 0x02", "out 0x176 0x00", "out 0x177 0xec", "delay_ms 4",
                                            "in 0x177 0x80", "delay_ms 4", "in 0x177 0x80", "delay_ms 4",
                                            "in 0x177 0x58", "in 0x171 0x01", "inw 0x170 0x0c5a"}));
  EXPECT_EQ(count_of(l, "inw 0x170 "), 256u);
  EXPECT_EQ(l.back(), "out 0x376 0x00");
  // The drive has sent everything: DRQ is clear again.
  EXPECT_EQ(port_in(IDE_LAST) & sim::kIdeDrq, 0);
}

// Not busy at the first poll: the identification is read at once, whatever
// the error register holds.
TEST_F(IdeTestFixture, ReadyAtTheFirstPollReadsAtOnceWhateverTheErrorRegisterSays) {
  set({"ide_busy_ms=0", "ide_error=04"});
  std::string trace;
  {
    test::CapturedTrace t;
    ASSERT_EQ(IDEtest(), 0);
    trace = t.text();
  }
  std::size_t at = trace.find("out 0x177 0xec\n");
  ASSERT_NE(at, std::string::npos) << trace;
  const std::string expected = "out 0x177 0xec\ndelay_ms 4\nin 0x177 0x58\nin 0x171 0x04\ninw 0x170 0x0c5a\n";
  EXPECT_EQ(trace.substr(at, expected.size()), expected) << trace;
  EXPECT_NE(con.out().find("Disk 0  id=0c5a"), std::string::npos);
}

struct FailCase {
  std::vector<std::string> options;
  std::size_t status_polls;  // reads of 0x177 after the command
  const char* last_376;      // the last write to 0x376 ("" for none)
  bool restored_cyl_lo;      // the presence check wrote the kept value back
  std::size_t error_reads;   // reads of the error register
};

class IdeFail : public IdeTestFixture, public ::testing::WithParamInterface<FailCase> {};

TEST_P(IdeFail, FailsWithNothingPrinted) {
  const FailCase& c = GetParam();
  set(c.options);
  std::string trace;
  {
    test::CapturedTrace t;
    EXPECT_EQ(IDEtest(), 1);
    trace = t.text();
  }
  EXPECT_EQ(con.out(), "");
  std::vector<std::string> l = lines_of(trace);
  EXPECT_EQ(count_of(l, "in 0x177 "), c.status_polls) << trace;
  EXPECT_EQ(last_of(l, "out 0x376 "), c.last_376) << trace;
  EXPECT_EQ(count_of(l, "out 0x174 "), c.restored_cyl_lo ? 2u : 1u) << trace;
  EXPECT_EQ(count_of(l, "inw 0x170"), 0u) << trace;
  EXPECT_EQ(count_of(l, "in 0x171 "), c.error_reads) << trace;
}

INSTANTIATE_TEST_SUITE_P(Faults, IdeFail,
                         ::testing::Values(FailCase{{"ide=absent"}, 0, "", false, 0},
                                           // Busy past the 400 ms of the wait: 99 polls, 0x376 left at 2.
                                           FailCase{{"ide_busy_ms=500"}, 99, "out 0x376 0x02", true, 0},
                                           FailCase{{"ide_busy_ms=never"}, 99, "out 0x376 0x02", true, 0},
                                           // A packet device refuses IDENTIFY: ready, ERR, no DRQ.
                                           FailCase{{"ide_drive=atapi"}, 3, "out 0x376 0x02", true, 1}));

// The longest busy time the wait accepts: the 99th poll, at 396 ms, sees
// the drive ready.
TEST_F(IdeTestFixture, BusyJustInsideTheWaitPasses) {
  set({"ide_busy_ms=395"});
  EXPECT_EQ(IDEtest(), 0);
  EXPECT_EQ(win_status & 0x88, 0x08);
}

TEST_F(IdeTestFixture, BusyPastTheLastPollFails) {
  set({"ide_busy_ms=397"});
  EXPECT_EQ(IDEtest(), 1);
  EXPECT_EQ(win_status & 0x80, 0x80);
}

TEST(IdeWaitIRQ, ReturnsTheErrorRegisterOrMinusOne) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"ide_error=5a", "ide_busy_ms=0"});
  EXPECT_EQ(win_waitIRQ(100), 0x5a);
  EXPECT_EQ(win_waitIRQ(1), -1);
  EXPECT_EQ(win_waitIRQ(0), -1);  // below 1: one wait, no poll
  test::set_options(tb, {"ide_busy_ms=never"});
  EXPECT_EQ(win_command(0xEC), -1);
}

TEST(IdeSfield, SwapsTheCharactersOfEachWordAndTerminates) {
  const char in[] = "BADCFE";
  EXPECT_STREQ(sfield(in, 6).data(), "ABCDEF");
  EXPECT_STREQ(sfield(in, 4).data(), "ABCD");
  EXPECT_STREQ(sfield(in, 5).data(), "ABCD");  // odd: the last byte has no partner
  EXPECT_STREQ(sfield(in, 0).data(), "");
  char longer[64];
  for (std::size_t i = 0; i < sizeof longer; ++i) longer[i] = 'a';
  EXPECT_EQ(std::string(sfield(longer, 64).data()).size(), 40u);  // cut at the longest member
}

}  // namespace
}  // namespace kel2
