// hylpm: an image saved over the link gives the analyser the same lines as
// the target itself; reads past the image are 0; commands that would change
// the target are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "programs/hylpm/hylpm.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"
#include "programs/lurk/tests/lurk_fixture.h"
#include "sim/hyl/hyl_system.h"

namespace kel2::hylpm {
namespace {

// Calls hylpm_main in this process, so LURK's globals and the loaded image carry over from one
// call to the next. The argv pointers refer to the strings in args, which must not change once
// they are taken. Error output is appended after normal output, whatever order they were printed
// in.
int run(std::vector<std::string> args, std::string* out = nullptr) {
  args.insert(args.begin(), "hylpm");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  kel2::test::CapturedConsole con;
  int code = hylpm_main(static_cast<int>(argv.size()), argv.data());
  if (out) *out = con.out() + con.err();
  return code;
}

// Puts a simulated HYL system behind the link and works in a scratch directory; each test makes
// its own image with save.
class Saved : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sys = sim::make_hyl_system("main", 1);
    std::string error;
    ASSERT_TRUE(board_.board().hyl().load(0, *sys, "main", 1, error));
  }
  lurk::test::LurkBoard board_;
  kel2::test::ScopedWorkDir dir_;
};

// Feeds the same analyser commands to the live target and to its image and expects the same text
// from both.
TEST_F(Saved, TheImageGivesTheTargetsLines) {
  kel2::test::ScopedEnv keys("KEL2_KEYS", std::string(40, ' '));
  std::string out;
  // The length is hex, so 8000 asks for 32768 bytes.
  ASSERT_EQ(run({"save", "main.img", "-l", "150", "8000"}, &out), 0) << out;
  EXPECT_EQ(out, "hylpm: 32768 bytes from 80000000 in main.img\n");
  EXPECT_EQ(std::filesystem::file_size("main.img"), 0x8000u);
  // The live analyser's lines.
  std::string live;
  {
    kel2::test::ScopedStdin in("ob\nt\nlm\nn\nx\n");
    kel2::test::CapturedConsole con;
    // Called directly, the analyser only hands the final x back and nobody acts on it, which is
    // why the live text lacks the closing line end.
    lurk::hyl_enter();
    live = con.out();
  }
  lurk::lurk_reset_state();
  // Tracing starts after the live run, so any link traffic it records belongs to the offline one.
  kel2::test::CapturedTrace trace;
  std::string offline;
  {
    kel2::test::ScopedStdin in("ob\nt\nlm\nn\nx\n");
    EXPECT_EQ(run({"main.img"}, &offline), 0);
  }
  EXPECT_EQ(offline, live + "\n");                // X ends hylpm with a line end, as it ends LURK
  EXPECT_EQ(lurk::test::sent(trace.text()), "");  // nothing on the link
}

TEST_F(Saved, ReadCommandsRunAndOthersAreRefused) {
  ASSERT_EQ(run({"save", "main.img", "-l", "150"}), 0);
  // The default length of 10000 hex ends the image at 8000ffff, so %20000 lies past it while %b4
  // lies inside. The w and res lines must be refused without ending the loop, or x would not be
  // reached.
  kel2::test::ScopedStdin in("rw %b4\nrw %20000\nw %100 5\nres\nx\n");
  std::string out;
  EXPECT_EQ(run({"main.img"}, &out), 0);
  EXPECT_NE(out.find("HYLmon> $800000b4:  ffffffff\n"), std::string::npos) << out;
  EXPECT_NE(out.find("HYLmon> $80020000:  00000000\n"), std::string::npos) << out;  // past the image
  EXPECT_NE(out.find("HYLmon> hylpm: w is not available on an image\n"), std::string::npos) << out;
  EXPECT_NE(out.find("HYLmon> hylpm: res is not available on an image\n"), std::string::npos) << out;
}

TEST(Hylpm, ResetsOfTheAnalyserAreAnsweredWithOneLine) {
  // An image whose object list address is not plausible: the first entry
  // asks for two resets.
  kel2::test::ScopedWorkDir dir;
  lurk::test::LurkBoard b;
  std::FILE* f = std::fopen("blank.img", "wb");
  std::vector<std::uint8_t> zeros(0x200);
  std::fwrite(zeros.data(), 1, zeros.size(), f);
  std::fclose(f);
  kel2::test::CapturedTrace trace;
  std::string out;
  // Nothing could be analysed: exit code 1.
  EXPECT_EQ(run({"blank.img"}, &out), 1);
  // Compares the whole output, so the order of the two resets around the analyser's own message is
  // checked as well.
  EXPECT_EQ(out,
            "(hylpm: no reset, the target is an image)\n! Corrupted information !\n"
            "(hylpm: no reset, the target is an image)\n"
            "hylpm: no HYL system the analyser can read in blank.img\n");
  EXPECT_EQ(trace.text(), "");
}

// Every case fails before a port is touched, so no simulated board is set up. The lengths sit just
// outside the accepted range of 1 to 800000 hex, route 14 fails on its 4, and -q is turned away
// before it can be taken for a file name.
TEST(Hylpm, BadCommandLinesAndFiles) {
  kel2::test::ScopedWorkDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* output_has;
  } cases[] = {{{}, "usage: hylpm"},
               {{"save"}, "usage: hylpm"},
               {{"save", "x.img", "0"}, "usage: hylpm"},
               {{"save", "x.img", "800001"}, "usage: hylpm"},
               {{"save", "x.img", "-x", "14"}, "a route is one to five link numbers 0-3"},
               {{"nothere.img"}, "hylpm: cannot open nothere.img"},
               {{"-q"}, "usage: hylpm"}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.args, &out), 1) << c.output_has;
    EXPECT_NE(out.find(c.output_has), std::string::npos) << out;
  }
}

TEST(Hylpm, ImageReadsBeyondTheEndAreZero) {
  set_image({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  EXPECT_EQ(image_peek(0x80000000u), 0x44332211u);
  EXPECT_EQ(image_peek(0x80000006u), 0x00006655u);
  EXPECT_EQ(image_peek(0x80000008u), 0u);
  // Below the base the subtraction wraps to offset FFFFFFFC, and the next address gives 7FFFFFFC;
  // both are far past six bytes.
  EXPECT_EQ(image_peek(0x7FFFFFFCu), 0u);
  EXPECT_EQ(image_peek(0xFFFFFFFCu), 0u);
  // The image is global and outlives the test, so it is emptied for whatever runs next.
  set_image({});
}

}  // namespace
}  // namespace kel2::hylpm
