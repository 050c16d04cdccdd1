/*
 * Checks scripted keyboard input, from the text of KEL2_KEYS to the keys a program receives. The
 * first tests call the parser alone; the rest set the variable, build a simulated board and then
 * poll or read keys while the simulated clock moves. The environment has to be set before the
 * board, since key times count from the platform's start. Tests that run out of keys expect the
 * program to end, so they run in a child process.
 */
#include <gtest/gtest.h>

#include "board/keyboard.h"
#include "board/platform.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

struct ScriptCase {
  const char* script;
  // Kept in script order, which need not be the order of the due times.
  std::vector<std::pair<int, std::uint64_t>> keys;  // key, due in us
};

class KeyScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(KeyScript, Parses) {
  std::string err;
  auto keys = parse_key_script(GetParam().script, err);
  ASSERT_TRUE(keys) << err;
  ASSERT_EQ(keys->size(), GetParam().keys.size());
  for (std::size_t i = 0; i < keys->size(); ++i) {
    EXPECT_EQ((*keys)[i].key, GetParam().keys[i].first) << i;
    EXPECT_EQ((*keys)[i].due_us, GetParam().keys[i].second) << i;
  }
}

// A time applies to the one key after it and counts from the start, not from the key before: in
// "x@1500:y@20:z" z is due at 20000 us, not at 1520000. A key without a time is due at 0.
INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyScript,
    ::testing::Values(ScriptCase{"ab", {{'a', 0}, {'b', 0}}}, ScriptCase{"", {}},
                      ScriptCase{"\\n\\r\\e\\\\\\@\\x41\\t",
                                 {{'\n', 0}, {'\r', 0}, {0x1b, 0}, {'\\', 0}, {'@', 0}, {'A', 0}, {'\t', 0}}},
                      ScriptCase{"x@1500:y@20:z", {{'x', 0}, {'y', 1500000}, {'z', 20000}}}));

// Each script stops inside a construct: a time without digits, colon or key, or an escape that is
// cut short, unknown or not hexadecimal. The parser must return nothing and also say why.
TEST(KeyScript, SyntaxErrorsAreReported) {
  for (const char* bad : {"@", "@12", "@x:", "\\", "\\q", "\\x4", "\\xZZ"}) {
    std::string err;
    EXPECT_FALSE(parse_key_script(bad, err)) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

TEST(KeyScript, HeldBackKeyIsNotAvailableUntilDueAndReadWaitsForIt) {
  test::ScopedEnv keys("KEL2_KEYS", "@500:k");
  sim::ScopedTestBoard tb;
  std::uint64_t t0 = platform().now_us();
  EXPECT_FALSE(key_available());
  // 100 ms is well short of the 500 ms at which the key falls due, so the second test must still
  // say no.
  delay_ms(100);
  EXPECT_FALSE(key_available());
  EXPECT_EQ(read_key(), 'k');  // blocks: the clock runs on to the key
  EXPECT_GE(platform().now_us() - t0, 500000u);
}

TEST(KeyScript, PureKeyLoopReachesATimedKey) {
  // Each key test takes time, so a loop doing nothing else still gets there.
  test::ScopedEnv keys("KEL2_KEYS", "@100:x");
  sim::ScopedTestBoard tb;
  std::uint64_t t0 = platform().now_us();
  while (!key_available()) {
  }
  EXPECT_EQ(read_key(), 'x');
  EXPECT_GE(platform().now_us() - t0, 100000u);
}

TEST(KeyScript, KeyTimesCountFromTheProgramStartNotTheFirstKeyTest) {
  test::ScopedEnv keys("KEL2_KEYS", "@1000:x");
  sim::ScopedTestBoard tb;
  // No key test happens before 1500 ms have gone by. If the count began at the first test, the key
  // would be another second away.
  delay_ms(1500);
  EXPECT_TRUE(key_available());
}

TEST(KeyScript, ABoardWithALongPastDoesNotMakeKeysDueAtOnce) {
  test::ScopedEnv keys("KEL2_KEYS", "@1000:x");
  test::ScopedEnv idle("KEL2_KEYS_IDLE", "5");
  sim::ScopedTestBoard tb;
  // The clock is moved before the new platform is installed, so that platform starts at 20 s. Its
  // key is due 1000 ms after that start, and the 20 s must not count towards the 5 s idle limit
  // either.
  tb.board().advance_ns(20'000'000'000ull);  // earlier programs ran for 20 s
  auto prev = platform_install(sim::make_sim_platform(tb.board()));
  EXPECT_FALSE(key_available());
  port_in(0x168);
  EXPECT_FALSE(key_available());
  delay_ms(1000);
  EXPECT_TRUE(key_available());
  // Puts the earlier platform back before the board goes out of scope, since the one installed
  // here refers to that board.
  platform_install(std::move(prev));
}

TEST(KeyScript, PureKeyLoopIsEndedAfterTheIdleTime) {
  EXPECT_EXIT(
      {
        test::ScopedEnv keys("KEL2_KEYS", "");
        test::ScopedEnv idle("KEL2_KEYS_IDLE", "1");
        sim::ScopedTestBoard tb;
        while (!key_available()) {
        }
      },
      ::testing::ExitedWithCode(1), "no key left");
}

// A blocking read with an empty script could never return, so it ends the program at once, with
// wording that differs from the idle limit's "no key left".
TEST(KeyScript, ReadingPastTheScriptEndsTheProgramWithAMessage) {
  EXPECT_EXIT(
      {
        test::ScopedEnv keys("KEL2_KEYS", "");
        sim::ScopedTestBoard tb;
        read_key();
      },
      ::testing::ExitedWithCode(1), "no key is left");
}

TEST(KeyScript, WaitingForeverForAKeyIsEndedAfterTheIdleTime) {
  EXPECT_EXIT(
      {
        test::ScopedEnv keys("KEL2_KEYS", "");
        test::ScopedEnv idle("KEL2_KEYS_IDLE", "2");
        sim::ScopedTestBoard tb;
        for (;;) {
          if (key_available()) break;
          // Unlike the bare polling loop above, this one lets time pass by delays as well, and the
          // idle limit must still be reached.
          delay_ms(10);
        }
      },
      ::testing::ExitedWithCode(1), "no key left");
}

}  // namespace
}  // namespace kel2
