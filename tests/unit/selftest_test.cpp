// The QRAM, link adapter and transputer self-tests on the simulated board.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/board.h"
#include "board/link.h"
#include "board/selftest.h"
#include "sim/models/transputer.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

TEST(Memtest, SearchFindsTheJumperedWindowAndTestsIt) {
  sim::ScopedTestBoard tb;
  test::CapturedConsole con;
  std::uint32_t qram = 0;
  EXPECT_EQ(memtest(qram), 0);
  EXPECT_EQ(qram, 0xCC000u);
  EXPECT_EQ(con.out(), "Memory test says QRAM at 000cc000 *****");
}

TEST(Memtest, FailedCandidateGetsItsByteBackTheFoundOneDoesNot) {
  sim::ScopedTestBoard tb;
  test::CapturedConsole con;
  test::CapturedTrace trace;
  std::uint32_t qram = 0;
  ASSERT_EQ(memtest(qram), 0);
  std::string t = trace.text();
  // C800 answers nothing: its kept byte (0xff) is written back.
  EXPECT_NE(t.find("rd c800:0306 0xff\nout 0x306 0x55\nrd c800:0306 0xff\nwr c800:0306 0xff\n"), std::string::npos)
      << t;
  // CC00 answers (its byte already holds the 0x55 of the first probe, the
  // mirror works whatever the window): 0x55, then 0xAA, no write-back.
  EXPECT_NE(t.find("rd cc00:0306 0x55\nout 0x306 0x55\nrd cc00:0306 0x55\nout 0x306 0xaa\nrd cc00:0306 0xaa\n"
                   "wr cc00:0000 0xaa\n"),
            std::string::npos)
      << t;
}

TEST(Memtest, EnvironmentWindowIsTestedWithoutSearch) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"qram_probe=dead"});
  test::CapturedConsole con;
  std::uint32_t qram = 0xCC000;
  EXPECT_EQ(memtest(qram), 0);
  EXPECT_EQ(con.out(), "Environment says QRAM at 000cc000 *****");
  std::uint32_t none = 0;
  EXPECT_EQ(memtest(none), 1);  // the search cannot find it
  EXPECT_EQ(none, 0u);
}

TEST(Memtest, KeltestFormAlwaysSearchesAndPrintsTheFarPointer) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"qram_window=C800"});
  test::CapturedConsole con;
  FarPtr qram{0xD000, 0};  // as if KELQRAM had chosen another window
  EXPECT_EQ(memtest(qram), 0);
  EXPECT_EQ(qram.seg, 0xC800);
  EXPECT_EQ(con.out(), "Memory test says QRAM at c8000000 *****");
}

struct StuckCase {
  const char* stuck;  // qram_stuck value
  int kelinit_result, kelinit_stars;
  int keltest_result, keltest_stars;
};

class MemtestStuck : public ::testing::TestWithParam<StuckCase> {};

TEST_P(MemtestStuck, FirstWrongByteEndsTheTest) {
  const StuckCase& c = GetParam();
  {
    sim::ScopedTestBoard tb;
    test::set_options(tb, {std::string("qram_stuck=") + c.stuck});
    test::CapturedConsole con;
    std::uint32_t q = 0;
    EXPECT_EQ(memtest(q), c.kelinit_result);
    std::string out = con.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), '*'), c.kelinit_stars) << out;
  }
  {
    sim::ScopedTestBoard tb;
    test::set_options(tb, {std::string("qram_stuck=") + c.stuck});
    test::CapturedConsole con;
    FarPtr q{};
    EXPECT_EQ(memtest(q), c.keltest_result);
    std::string out = con.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), '*'), c.keltest_stars) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Board, MemtestStuck,
    ::testing::Values(StuckCase{"3ff:00", 1, 2, 1, 2},  // last tested byte, fails the first check
                      StuckCase{"400:00", 0, 5, 0, 5},  // beyond the tested kilobyte
                      StuckCase{"5:aa", 1, 3, 1, 3},    // passes the 0xAA check, fails the offsets
                      StuckCase{"aa:aa", 1, 4, 1, 4},   // its offset is 0xAA: fails only the third value
                      StuckCase{"107:ff", 1, 2, 1, 2}));

TEST(C012test, CorrectAdapterAfterReset) {
  sim::ScopedTestBoard tb;
  test::CapturedConsole con;
  EXPECT_EQ(C012test(), 0);
  EXPECT_EQ(con.out(), "C012: 00 ff 00 01");
}

TEST(C012test, AdapterReadingAllOnesFailsTheFirstCheck) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"c012=absent"});
  test::CapturedConsole con;
  EXPECT_EQ(C012test(false, true), 1);
  EXPECT_EQ(con.out(), "C012: ff ff ff ff\n");
}

TEST(C012test, ResetPulseIsAtLeast100ms) {
  sim::ScopedTestBoard tb;
  test::CapturedConsole con;
  test::CapturedTrace trace;
  C012test();
  EXPECT_EQ(trace.text().rfind("out 0x160 0x01\ndelay_ms 100\nout 0x160 0x00\nin 0x153 0x01\nin 0x152 0x00\n"
                               "in 0x151 0xff\nin 0x150 0x00\n",
                               0),
            0u);
}

TEST(C012test, LoopbackThroughAPlug) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"link=loopback"});
  test::CapturedConsole con;
  test::CapturedTrace trace;
  EXPECT_EQ(C012test(true, true), 0);
  EXPECT_EQ(con.out(), "C012: 00 ff 00 01\nC012 loopback test OK\n");
  // Each value: ready?, the byte, 1 ms for it to come back, then look.
  EXPECT_NE(trace.text().find("in 0x153 0x01\nout 0x151 0x7f\ndelay_ms 1\nin 0x152 0x01\nin 0x150 0x7f\n"),
            std::string::npos);
}

TEST(C012test, LoopbackMismatchIsDistinctAndSilent) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"link=loopback-bad"});
  test::CapturedConsole con;
  EXPECT_EQ(C012test(true, true), kC012LoopbackMismatch);
  EXPECT_EQ(con.out(), "C012: 00 ff 00 01\n");
}

TEST(C012test, LoopbackWithNothingComingBackSkipsEveryValue) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"link=dead"});
  test::CapturedConsole con;
  EXPECT_EQ(C012test(true, true), 0);
  EXPECT_EQ(con.out(), "C012: 00 ff 00 01\nC012 loopback test OK\n");
}

struct TtestCase {
  const char* option;
  int result;
};

class Ttest : public ::testing::TestWithParam<TtestCase> {};

TEST_P(Ttest, PokesAndPeeksTwoWords) {
  sim::ScopedTestBoard tb;
  if (*GetParam().option) test::set_options(tb, {GetParam().option});
  test::CapturedConsole con;
  ASSERT_EQ(C012test(), 0);  // the reset the transputer test relies on
  EXPECT_EQ(T_test(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Board, Ttest,
                         ::testing::Values(TtestCase{"", 0}, TtestCase{"transputer=absent", 1},
                                           TtestCase{"transputer=wrong-data", 1}, TtestCase{"link=dead", 1},
                                           TtestCase{"t_ext_kb=0", 0}));

TEST(Ttest, WordsLandInOnChipMemory) {
  sim::ScopedTestBoard tb;
  test::CapturedConsole con;
  C012test();
  ASSERT_EQ(T_test(), 0);
  EXPECT_EQ(tb.board().t425().mem_word(0x80000080u), 0x55AA5AA5u);
  EXPECT_EQ(tb.board().t425().mem_word(0x80000800u), 0xAA334679u);
}

}  // namespace
}  // namespace kel2

namespace kel2 {
namespace {

TEST(T425Boot, BootFileFromAnotherToolIsTakenAndRecorded) {
  // A transputer boot file: its first byte is the length of the primary
  // bootstrap that follows; the transputer takes exactly that much and runs it.
  std::FILE* f = std::fopen(KEL2_REALWORLD_DIR "/hello.btl", "rb");
  ASSERT_TRUE(f) << "no " KEL2_REALWORLD_DIR "/hello.btl";
  std::vector<std::uint8_t> file;
  for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  ASSERT_GT(file.size(), 242u);
  ASSERT_EQ(file[0], 0xF0);

  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "stage 1 with a changed byte" : "the file as it is");
    sim::ScopedTestBoard tb;
    test::CapturedConsole con;
    ASSERT_EQ(C012test(), 0);
    if (damaged) file[2] ^= 0x01;  // outside the information record: no longer the toolset's stage 1
    test::CapturedTrace trace;
    for (std::size_t i = 0; i <= file[0]; ++i) wr1link(file[i]);
    const auto& t = tb.state().t425.live.node[0];
    EXPECT_EQ(t.boots, 1u);
    EXPECT_EQ(t.boot_len, 0xF0u);
    EXPECT_TRUE(std::equal(file.begin() + 1, file.begin() + 1 + 0xF0, t.boot_head.begin()));
    EXPECT_EQ(tb.board().t425().mem_byte(0x80000070u), file[1]);  // stored at MemStart
    EXPECT_NE(tb.board().status().find("boot program of 240 bytes"), std::string::npos);

    // The toolset's stage 1 takes the next stage; unknown code takes nothing.
    wr1link(file[0xF1]);
    wr1link(file[0xF2]);
    std::string tr = trace.text();
    std::size_t writes = 0;
    for (std::size_t at = 0; (at = tr.find("out 0x151", at)) != std::string::npos; ++at) ++writes;
    EXPECT_EQ(writes, damaged ? 0xF1u + 1 : 0xF1u + 2);
    if (damaged) file[2] ^= 0x01;
  }
}

}  // namespace
}  // namespace kel2
