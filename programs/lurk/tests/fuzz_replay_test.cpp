// The input fuzz target's inputs, replayed as the target runs them: each
// must end after a modest number of port accesses, however its counts are
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "programs/lurk/fuzz/lurk_input_replay.h"
#include "programs/lurk/tests/lurk_fixture.h"
#include "tests/unit/test_support.h"

namespace kel2::lurk::test {
namespace {

// What an input may use here: the fuzz target's own budget and one more
// command of the longest kind.  A range of 2 GB walked word by word needs
// billions of port accesses.
constexpr std::uint64_t kLimit = 5'000'000;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs one input as the fuzz target does; false when the budget ran out.
bool replays_within_budget(const std::string& input, std::uint64_t& used) {
  kel2::test::ScopedWorkDir dir;
  kel2::test::ScopedEnv transputer("TRANSPUTER", std::nullopt), hi("LURKHI", std::nullopt),
      prn("KEL2_PRN", std::nullopt);
  fuzz::FuzzBoard board;
  fuzz::PortCounter limit(kLimit);
  bool ended = true;
  try {
    fuzz::run_input(input);
  } catch (const fuzz::PortCounter::Spent&) {
    ended = false;
    lurk_reset_state();
  }
  used = limit.used();
  return ended;
}

std::string repeated(const std::string& first, const std::string& line, int times) {
  std::string s = first + "\n";
  for (int i = 0; i < times; ++i) s += line + "\n";
  return s;
}

// Every seed, among them the input on which the fuzz target once ran for
// hours: "l 1234 %0 %0 200" searched from 0x80000000 for 0x80000000 bytes.
TEST(LurkFuzzReplay, EverySeedEndsWithinItsBudget) {
  const std::filesystem::path corpus = std::filesystem::path(KEL2_SOURCE_DIR) / "programs/lurk/fuzz/corpus";
  std::vector<std::filesystem::path> seeds;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) seeds.push_back(e.path());
  ASSERT_FALSE(seeds.empty());
  ASSERT_TRUE(std::filesystem::exists(corpus / "locate_marked_length"));
  for (const auto& seed : seeds) {
    std::uint64_t used = 0;
    EXPECT_TRUE(replays_within_budget(read_all(seed), used))
        << seed.filename() << " still running after " << used << " port accesses";
  }
}

// Inputs that are slow however their counts are written: a five-hop route
// that the root echoes back (its link 0 is the host's) costs 33 bytes for
// every byte of a message, so 39 displays of 0xFFF bytes need tens of
// millions of port accesses; the display of option -3 reads 16 words for every
// unit of the step of -u, a million with -uffff (or -u-1).
TEST(LurkFuzzReplay, SlowInputsEndWithinTheirBudget) {
  const std::string inputs[] = {
      repeated("-x00000", "d 0 fff", 39), repeated("-x10101", "l 1 %100 fff", 39),
      "-3 -i0 -uffff -x0\nd\n",           "-3 -i0 -u-1 -x1\nd\n",
      "-3 -i2 /U0xffff -x10\nd\n",
  };
  for (const auto& input : inputs) {
    std::uint64_t used = 0;
    EXPECT_TRUE(replays_within_budget(input, used))
        << input.substr(0, input.find('\n')) << " still running after " << used << " port accesses";
  }
}

// A length or count that a mark would make large, in each place a count
// stands: what reaches the command is a plain number of at most three
// digits, read without touching the link.
TEST(LurkFuzzReplay, CountsAreShortPlainNumbers) {
  LurkBoard b({"tnet_boot_0=rom"});
  kel2::test::CapturedTrace trace;
  for (const char* line :
       {"l 1234 %0 %0", "d 0 @%0", "f 0 @@0 1", "u 0 %%fff", "l 1 2 @%@0", "rf f 0 %7fffffff", "d 0 ffffffff"}) {
    set_line(fuzz::bounded_line(line).c_str());
    nexttoken();  // the first argument keeps its marks
    for (nexttoken(); tokbuf[0]; nexttoken()) {
      std::uint32_t v = parsehex(tokbuf.data());
      EXPECT_LE(v, 0xFFFu) << line << ": " << tokbuf.data();
    }
  }
  EXPECT_EQ(sent(trace.text()), "") << "no count was read from the target";
}

}  // namespace
}  // namespace kel2::lurk::test
