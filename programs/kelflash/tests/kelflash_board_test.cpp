/*
 * Checks KEL2present and resetall on a simulated board built afresh for each case. The
 * parameterised test sets the mode line and KELQRAM before the call, then compares result, window
 * segment and console text. The other two cover an absent board and the exact port writes of the
 * reset.
 */
#include <gtest/gtest.h>

#include "programs/kelflash/kelflash_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

struct Case {
  const char* mode_line;
  const char* kelqram;  // nullptr: unset
  int result;
  std::uint16_t segment;
  bool message;
};

class KelflashPresent : public ::testing::TestWithParam<Case> {};

TEST_P(KelflashPresent, ResultWindowAndMessageOnStdout) {
  const Case& c = GetParam();
  sim::ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {std::string("mode_line=") + c.mode_line}, err));
  test::ScopedEnv env("KELQRAM", c.kelqram ? std::optional<std::string>(c.kelqram) : std::nullopt);
  test::CapturedConsole con;
  // Starts non-null, so the cases expecting segment 0 prove that KEL2present clears the window
  // itself.
  FarPtr far{0x1234, 0};
  EXPECT_EQ(kelflash::KEL2present(&far), c.result);
  EXPECT_EQ(far.seg, c.segment);
  EXPECT_EQ(con.out(), c.message ? "Invalid KELQRAM environment setting\n" : "");
  EXPECT_EQ(con.err(), "");
}

// Result and message are independent: on an inverted line "zz" gives 1 and "C8000" gives 0, both
// with the message, and only "cc" yields a window.
INSTANTIATE_TEST_SUITE_P(Board, KelflashPresent,
                         ::testing::Values(Case{"inverted", "cc", 1, 0xCC00, false},
                                           Case{"inverted", "zz", 1, 0, true},
                                           Case{"inverted", "C8000", 0, 0, true},
                                           Case{"inverted", nullptr, 0, 0, true},
                                           // a mode line that does not follow: never usable, always the message
                                           Case{"fixed0", "cc", 0, 0, true}, Case{"fixed1", "zz", 0, 0, true}));

TEST(KelflashPresent, AllOnesBoardPrintsTheMessageAndFails) {
  sim::ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"board=absent"}, err));
  test::ScopedEnv env("KELQRAM", "CC00");
  test::CapturedConsole con;
  FarPtr far{};
  EXPECT_EQ(kelflash::KEL2present(&far), 0);
  // The sampled mode is stored even though the check fails; the absent board reads as 1.
  EXPECT_EQ(HWxmode, 1);
  EXPECT_EQ(con.out(), "Invalid KELQRAM environment setting\n");
}

TEST(KelflashReset, FourWritesAndNoWait) {
  sim::ScopedTestBoard tb;
  test::CapturedTrace trace;
  kelflash::resetall();
  // The whole trace is compared, so an extra traced access or a different order fails too.
  EXPECT_EQ(trace.text(), "out 0x162 0x01\nout 0x163 0x00\nout 0x165 0x00\nout 0x166 0x00\n");
}

}  // namespace
}  // namespace kel2
