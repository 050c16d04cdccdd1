// The board check: KELQRAM spellings, unswitchable and absent boards.
#include <gtest/gtest.h>

#include "board/board.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

using test::CapturedConsole;
using test::CapturedTrace;
using test::ScopedEnv;

// One KELQRAM value and its outcome. The result and the message are separate fields because a
// complaint does not always mean failure: "zz" gives a message and still returns 1, with no
// window.
struct KelqramCase {
  const char* value;  // nullptr: unset
  int result;
  std::uint16_t segment;  // 0: no window chosen
  bool message;
};

class KelqramSpelling : public ::testing::TestWithParam<KelqramCase> {};

// Runs both forms of KEL2present on one board, so the second call also shows that the first left
// the board fit to be probed again.
TEST_P(KelqramSpelling, ChoosesWindowOrComplains) {
  const auto& c = GetParam();
  sim::ScopedTestBoard tb;
  ScopedEnv env("KELQRAM", c.value ? std::optional<std::string>(c.value) : std::nullopt);
  CapturedConsole con;
  FarPtr far{};
  EXPECT_EQ(KEL2present(&far), c.result);
  EXPECT_EQ(far.seg, c.segment);
  EXPECT_EQ(far.off, 0);
  EXPECT_EQ(HWxmode, 1);  // the card's mode line reads the inverse of 0x164
  EXPECT_EQ(con.err(), c.message ? "Invalid KELQRAM environment setting\n" : "");
  EXPECT_EQ(con.out(), "");

  // KELINIT's form takes the same spellings and stores the linear address.
  std::uint32_t lin = 0;
  EXPECT_EQ(KEL2present(&lin), c.result);
  // A segment counts 16-byte steps, so the linear address is the segment times 16: 0xCC00 becomes
  // 0xCC000, and no window stays 0.
  EXPECT_EQ(lin, std::uint32_t{c.segment} << 4);
}

// The digits 0, 1 and 2 choose C800, CC00 and D000; otherwise two or four hex digits name the
// segment, in either case, after blanks or "0x". A number that names no window, such as "3" or
// "C8000", fails with result 0, as does an unset variable. Text with no leading hex digit, the
// empty string included, returns 1 without a window.
INSTANTIATE_TEST_SUITE_P(
    Board, KelqramSpelling,
    ::testing::Values(KelqramCase{"c8", 1, 0xC800, false}, KelqramCase{"CC00", 1, 0xCC00, false},
                      KelqramCase{"2", 1, 0xD000, false}, KelqramCase{"0", 1, 0xC800, false},
                      KelqramCase{"1", 1, 0xCC00, false}, KelqramCase{"d000", 1, 0xD000, false},
                      KelqramCase{"  cc", 1, 0xCC00, false}, KelqramCase{"0xCC", 1, 0xCC00, false},
                      KelqramCase{"CCzz", 1, 0xCC00, false},  // scanf stops at the first non-digit
                      KelqramCase{"C8000", 0, 0, true}, KelqramCase{"1C800", 0, 0, true},
                      KelqramCase{"3", 0, 0, true}, KelqramCase{"FFFFFFFFFF", 0, 0, true},
                      KelqramCase{nullptr, 0, 0, true}, KelqramCase{"", 1, 0, true}, KelqramCase{"zz", 1, 0, true},
                      KelqramCase{"window", 1, 0, true}));

// The line is written 0, 1, 0 and read back after each write. The replies 1, 0, 1 show that it
// follows the output inverted, and the last write leaves it at 0.
TEST(Kel2Present, ProbesTheModeLineInOrder) {
  sim::ScopedTestBoard tb;
  ScopedEnv env("KELQRAM", "cc");
  CapturedTrace trace;
  FarPtr far{};
  ASSERT_EQ(KEL2present(&far), 1);
  EXPECT_EQ(trace.text(),
            "out 0x164 0x00\nin 0x168 0x01\nout 0x164 0x01\nin 0x168 0x00\nout 0x164 0x00\nin 0x168 0x01\n");
}

// A mode line stuck at one level, and the HWxmode expected from it, which is that same level.
struct UnswitchableCase {
  const char* mode_line;
  int hwxmode;
};

class Unswitchable : public ::testing::TestWithParam<UnswitchableCase> {};

// A line that does not change when written means there is no window to choose, so the result is 1
// with a null pointer.
TEST_P(Unswitchable, UsableWithoutWindowAndWithoutReadingKelqram) {
  sim::ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {std::string("mode_line=") + GetParam().mode_line}, err));
  ScopedEnv env("KELQRAM", "nonsense");  // would give a message if it were read
  CapturedConsole con;
  FarPtr far{};
  EXPECT_EQ(KEL2present(&far), 1);
  EXPECT_TRUE(far.null());
  EXPECT_EQ(HWxmode, GetParam().hwxmode);
  EXPECT_EQ(con.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Board, Unswitchable,
                         ::testing::Values(UnswitchableCase{"fixed0", 0}, UnswitchableCase{"fixed1", 1}));

// Here the line reads back what was written instead of its inverse. It still switches, so KELQRAM
// is read and a window chosen; only HWxmode differs from the usual board.
TEST(Kel2Present, FollowingModeLineGivesHwxmodeZero) {
  sim::ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"mode_line=follows"}, err));
  ScopedEnv env("KELQRAM", "D0");
  FarPtr far{};
  EXPECT_EQ(KEL2present(&far), 1);
  EXPECT_EQ(far.seg, 0xD000);
  EXPECT_EQ(HWxmode, 0);
}

// With all ones on the bus the mode line looks stuck at 1, so the outcome matches the "fixed1"
// case. KELQRAM is unset and no message comes, so it was not consulted.
TEST(Kel2Present, AbsentBoardReadsAllOnesAndCountsAsUsable) {
  sim::ScopedTestBoard tb;
  std::string err;
  ASSERT_TRUE(tb.board().options().apply(tb.state(), {"board=absent"}, err));
  ScopedEnv env("KELQRAM", std::nullopt);
  CapturedConsole con;
  FarPtr far{};
  EXPECT_EQ(KEL2present(&far), 1);
  EXPECT_EQ(HWxmode, 1);
  EXPECT_TRUE(far.null());
  EXPECT_EQ(con.err(), "");
}

TEST(Pause, OffPrintsNothingAndReadsNoKey) {
  sim::ScopedTestBoard tb;
  CapturedConsole con;
  CapturedTrace trace;
  ispause = 0;
  PAUSE();
  EXPECT_EQ(con.out(), "");
  EXPECT_EQ(trace.text(), "");
}

TEST(Pause, OnPrintsAndConsumesOneKey) {
  // Set before the board is built, so that the script is in place when the platform starts.
  ScopedEnv keys("KEL2_KEYS", "xy");
  sim::ScopedTestBoard tb;
  CapturedConsole con;
  CapturedTrace trace;
  ispause = 1;
  PAUSE();
  // ispause is a global shared by the tests of this program; left on, it would make later PAUSE
  // calls wait for keys.
  ispause = 0;
  EXPECT_EQ(con.out(), "--Paused--\n");
  EXPECT_EQ(trace.text(), "getch 0x78\n");
  EXPECT_EQ(read_key(), 'y');  // only one key was taken
}

}  // namespace
}  // namespace kel2
