// Tests of TABGEN: the name rules as a table, the table layout as a table of
// load files and their whole output, the program's failure paths, and real
// load files made by other tools.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/tabgen/tabgen.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

namespace fs = std::filesystem;

using CapturedOut = test::CapturedConsole;

// Runs each test in a fresh working directory.
class TabgenDir : public ::testing::Test {
 protected:
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  // A file that is missing reads as "", so tests that need a file to be absent ask fs::exists
  // instead.
  static std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Runs the program with these arguments; its standard output in `out`.
  static int run(std::vector<std::string> args, std::string* out = nullptr) {
    // The name goes in before the pointers are taken, because an insertion moves the strings and
    // would leave earlier pointers dangling.
    args.insert(args.begin(), "tabgen");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    CapturedOut cap;
    // args.size() counts the program name but not the closing null, so run({"prog"}) passes argc
    // 2.
    int rc = tabgen_main(static_cast<int>(args.size()), argv.data());
    if (out) *out = cap.out();
    return rc;
  }
  test::ScopedWorkDir work_;
};

// ---- Name rules -------------------------------------------------------------

struct NameCase {
  const char* source;  // argument 1
  const char* dest;    // argument 2 or nullptr
  const char* tab;     // argument 3 or nullptr
  const char* sourc;
  const char* destc;
  const char* tabnam;
};

// Each row is one command line. "a.b.c" is cut at its first dot to "a" and becomes "a.lod";
// ".hidden" has nothing before its dot and becomes ".lod"; in "C:\DSP.V2\prog" the dot belongs to
// the directory and is kept.
const NameCase kNames[] = {
    {"prog", nullptr, nullptr, "prog.lod", "prog.i", "DSPTAB"},
    {"prog.x", "out.y", "tab1", "prog.lod", "out.i", "TAB1"},
    {"prog.lod", nullptr, nullptr, "prog.lod", "prog.i", "DSPTAB"},
    {"PROG.LOD", "Out", "Mixed_Case9", "PROG.lod", "Out.i", "MIXED_CASE9"},
    {"a.b.c", "d.e.f", nullptr, "a.lod", "d.i", "DSPTAB"},
    {"prog.", nullptr, nullptr, "prog.lod", "prog.i", "DSPTAB"},
    {".hidden", nullptr, nullptr, ".lod", ".i", "DSPTAB"},
    {"..\\lod\\prog.x", nullptr, nullptr, "..\\lod\\prog.lod", "..\\lod\\prog.i", "DSPTAB"},
    {"C:\\DSP.V2\\prog", "..\\out.tab", nullptr, "C:\\DSP.V2\\prog.lod", "..\\out.i", "DSPTAB"},
    {"dir.x/prog", nullptr, nullptr, "dir.x/prog.lod", "dir.x/prog.i", "DSPTAB"},
};

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, FormsTheThreeNames) {
  const NameCase& c = GetParam();
  // The names are globals, so without the reset a row with no third argument would find an earlier
  // row's array name instead of DSPTAB.
  tabgen_reset();
  ASSERT_EQ(formsource(c.source), 0);
  // formdest_from_source reads sourc, so formsource must have run first, as in tabgen_main.
  ASSERT_EQ(c.dest ? formdest(c.dest) : formdest_from_source(), 0);
  if (c.tab) {
    ASSERT_EQ(formtabname(c.tab), 0);
  }
  EXPECT_STREQ(sourc.data(), c.sourc);
  EXPECT_STREQ(destc.data(), c.destc);
  EXPECT_STREQ(tabnam.data(), c.tabnam);
}

INSTANTIATE_TEST_SUITE_P(Table, NameRules, ::testing::ValuesIn(kNames));

TEST(NameLimits, DefaultsWithoutArguments) {
  tabgen_reset();
  EXPECT_STREQ(sourc.data(), "vesp56.lod");
  EXPECT_STREQ(destc.data(), "vesp56.i");
  EXPECT_STREQ(tabnam.data(), "DSPTAB");
}

// Each name with its extension must fit 80 bytes with its terminating zero;
// a refused name leaves the buffer as it was.
TEST(NameLimits, LongestNamesFitAndOneMoreIsRefused) {
  tabgen_reset();
  // 75 characters plus ".lod" make 79, which with the zero fill the 80 bytes exactly; the ".x" is
  // cut off and does not count. The 76 in the next call make 80 and are refused.
  EXPECT_EQ(formsource(std::string(75, 's') + ".x"), 0);
  EXPECT_EQ(std::string(sourc.data()), std::string(75, 's') + ".lod");
  EXPECT_EQ(formsource(std::string(76, 't')), 1);
  EXPECT_EQ(std::string(sourc.data()), std::string(75, 's') + ".lod");

  // ".i" is two characters shorter than ".lod", so here 77 fit and 78 do not.
  EXPECT_EQ(formdest(std::string(77, 'd')), 0);
  EXPECT_EQ(std::string(destc.data()), std::string(77, 'd') + ".i");
  EXPECT_EQ(formdest(std::string(78, 'e') + ".i"), 1);
  EXPECT_EQ(std::string(destc.data()), std::string(77, 'd') + ".i");
  EXPECT_EQ(formdest_from_source(), 0);
  EXPECT_EQ(std::string(destc.data()), std::string(75, 's') + ".i");

  EXPECT_EQ(formtabname(std::string(79, 'n')), 0);
  EXPECT_EQ(std::string(tabnam.data()), std::string(79, 'N'));
  EXPECT_EQ(formtabname(std::string(80, 'm')), 1);
  EXPECT_EQ(std::string(tabnam.data()), std::string(79, 'N'));
}

// ---- Layout -----------------------------------------------------------------

struct LayoutCase {
  const char* what;
  const char* lod;
  const char* table;  // the output between "\t{\n" and its end
};

// twfeed ends a line as soon as its fourth word is written, without knowing whether more follow,
// so the two spaces after that line end come before either the next line's tab or the closing one.
const LayoutCase kLayouts[] = {
    {"empty file", "", "\t};\n\n"},
    {"one word", "_DATA P 0000 0000AB",  //
     "\t  0x00,0x00,0xab,\t};\n\n"},
    {"five words: a full line, then one word and the brace after its comma",
     "_DATA P 0000 010203 040506 070809 0A0B0C 0D0E0F",
     "\t  0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c,\n"
     "  \t  0x0d,0x0e,0x0f,\t};\n\n"},
    {"four words: the closing line is two spaces, a tab and the brace", "_DATA P 0000 FFFFFF 800000 00FF00 0000FF",
     "\t  0xff,0xff,0xff,0x80,0x00,0x00,0x00,0xff,0x00,0x00,0x00,0xff,\n"
     "  \t};\n\n"},
    {"eight words: two full lines", "_DATA P 0 1 2 3 4 5 6 7 8",
     "\t  0x00,0x00,0x01,0x00,0x00,0x02,0x00,0x00,0x03,0x00,0x00,0x04,\n"
     "  \t  0x00,0x00,0x05,0x00,0x00,0x06,0x00,0x00,0x07,0x00,0x00,0x08,\n"
     "  \t};\n\n"},
    {"a fill record writes its value count times", "_BLOCKDATA P 0100 0002 123456",
     "\t  0x12,0x34,0x56,0x12,0x34,0x56,\t};\n\n"},
    {"two records of two words share one line", "_DATA P 0000 000001 000002\n_DATA P 0040 000003 000004\n",
     "\t  0x00,0x00,0x01,0x00,0x00,0x02,0x00,0x00,0x03,0x00,0x00,0x04,\n"
     "  \t};\n\n"},
    {"the line position runs on across records of every space",
     "_DATA X 0010 A00001 A00002 A00003\n_BLOCKDATA Y 0 3 B00000\n_DATA L 0 C00001\n",
     "\t  0xa0,0x00,0x01,0xa0,0x00,0x02,0xa0,0x00,0x03,0xb0,0x00,0x00,\n"
     "  \t  0xb0,0x00,0x00,0xb0,0x00,0x00,0xc0,0x00,0x01,\t};\n\n"},
    {"records without words write nothing", "_DATA P 0100\n_BLOCKDATA P 0 0 123456\n_DATA P 0 000007\n",
     "\t  0x00,0x00,0x07,\t};\n\n"},
    {"END stops the table", "_DATA P 0 000001\n_END 0000\n_DATA P 1 000002\n", "\t  0x00,0x00,0x01,\t};\n\n"},
    {"a long hex token is split into a 6-digit and a 2-digit word", "_data p 0 12345678",
     "\t  0x12,0x34,0x56,0x00,0x00,0x78,\t};\n\n"},
};

// TabgenDir already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class Layout : public TabgenDir, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, WholeOutputFile) {
  const LayoutCase& c = GetParam();
  write("prog.lod", c.lod);
  std::string out;
  ASSERT_EQ(run({"prog"}, &out), 0);
  EXPECT_EQ(out, "Loading DSP file prog.lod...Ok\n");
  EXPECT_EQ(read("prog.i"), std::string("\nchar DSPTAB[] =\n\t{\n") + c.table) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Layout, ::testing::ValuesIn(kLayouts));

// The writer never reads past the words it is handed, whatever the count.
TEST(Twfeed, ReadsNoMoreThanTheWordsGiven) {
  char* buf = nullptr;
  std::size_t size = 0;
  tabout = open_memstream(&buf, &size);
  ASSERT_NE(tabout, nullptr);
  // Starting at 3 makes the first word end a line, so it has no line start before it, and the
  // second word opens the next line and leaves lpos at 1. The count of 5 exceeds the two words
  // given, and twfeed takes the smaller.
  lpos = 3;
  const std::uint32_t words[2] = {0x123456, 0xABCDEF};
  EXPECT_EQ(twfeed(0, 5, std::span<const std::uint32_t>(words, 2)), 1);
  // Closing the stream brings buf and size up to date; the buffer then belongs to the test, which
  // frees it.
  std::fclose(tabout);
  tabout = nullptr;
  EXPECT_EQ(std::string(buf, size), "0x12,0x34,0x56,\n  \t  0xab,0xcd,0xef,");
  EXPECT_EQ(lpos, 1);
  std::free(buf);
}

// Where two long texts first differ, with some context; "" when equal (a
// plain comparison of texts this long would print them whole).
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // Shows up to 40 bytes before the difference: at byte 100 both excerpts start at 60. Below 40
  // they start at 0, as the unsigned subtraction would wrap.
  const std::size_t from = i < 40 ? 0 : i - 40;
  return "differ at byte " + std::to_string(i) + " (sizes " + std::to_string(got.size()) + ", " +
         std::to_string(want.size()) + "):\n got: " + got.substr(from, 80) + "\nwant: " + want.substr(from, 80);
}

// The printf form the writer's text must equal, word by word.
std::string printf_feed(int& pos, std::span<const std::uint32_t> words) {
  // pos belongs to the caller and is carried from one record to the next, in step with lpos.
  std::string out;
  char text[32];
  for (std::uint32_t w : words) {
    if (pos == 0) out += "\t  ";
    // The masks drop the bits above 24, as twfeed does: 0xFF123456 gives "0x12,0x34,0x56,".
    std::snprintf(text, sizeof text, "0x%02x,0x%02x,0x%02x,", (w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF);
    out += text;
    if (++pos == 4) {
      pos = 0;
      out += "\n  ";
    }
  }
  return out;
}

// Random records of every length up to a full buffer, words with bits above
// the 24 set, and each byte value at the edges: the same text as printf's.
TEST(Twfeed, SameTextAsPrintfOnRandomRecords) {
  std::mt19937 rng(17);
  std::vector<std::uint32_t> words(kLodWriterWords);
  char* buf = nullptr;
  std::size_t size = 0;
  tabout = open_memstream(&buf, &size);
  ASSERT_NE(tabout, nullptr);
  lpos = 0;
  int pos = 0;
  std::string expected;
  for (int rec = 0; rec < 200; ++rec) {
    // The first three records have fixed lengths: empty, one word and the full buffer. The full
    // one makes more than 120,000 bytes of text, so twfeed has to write its 32 KB block several
    // times within one call. The + 1 lets the random lengths reach the full buffer too.
    std::size_t n = rec < 3 ? std::vector<std::size_t>{0, 1, kLodWriterWords}[rec] : rng() % (kLodWriterWords + 1);
    for (std::size_t i = 0; i < n; ++i) {
      words[i] = static_cast<std::uint32_t>(rng());
      if (rec == 3) words[i] = (i & 1) ? 0xFFFFFF : 0;
    }
    std::span<const std::uint32_t> given(words.data(), n);
    EXPECT_EQ(twfeed(0, static_cast<std::uint16_t>(n), given), 1);
    expected += printf_feed(pos, given);
    ASSERT_EQ(lpos, pos);
  }
  std::fclose(tabout);
  tabout = nullptr;
  EXPECT_EQ(first_difference(std::string(buf, size), expected), "");
  std::free(buf);
}

// ---- The program's paths -----------------------------------------------------

using Program = TabgenDir;

TEST_F(Program, ArgumentsNameSourceDestAndArray) {
  write("prog.lod", "_DATA P 0 000001\n");
  std::string out;
  ASSERT_EQ(run({"prog.x", "out.y", "tab1"}, &out), 0);
  EXPECT_EQ(out, "Loading DSP file prog.lod...Ok\n");
  EXPECT_EQ(read("out.i"), "\nchar TAB1[] =\n\t{\n\t  0x00,0x00,0x01,\t};\n\n");
  EXPECT_FALSE(fs::exists("prog.i"));
}

TEST_F(Program, MissingSourceIsReportedAndNoOutputIsMade) {
  std::string out;
  EXPECT_EQ(run({"gone.x", "out"}, &out), 1);
  EXPECT_EQ(out, "Where is gone.lod?\n");
  EXPECT_FALSE(fs::exists("out.i"));
  EXPECT_FALSE(fs::exists("gone.i"));
}

// A directory can be opened for reading on Linux but not read, so this case reaches the ferror
// test in source_readable rather than a failed open.
TEST_F(Program, SourceThatCannotBeReadIsReported) {
  fs::create_directory("dir.lod");
  std::string out;
  EXPECT_EQ(run({"dir"}, &out), 1);
  EXPECT_EQ(out, "Where is dir.lod?\n");
  EXPECT_FALSE(fs::exists("dir.i"));
}

// Without arguments tabgen_main skips source_readable and ignores what load56 returns, so the
// table's first and last lines are written around nothing.
TEST_F(Program, MissingDefaultSourceGivesAnEmptyTable) {
  std::string out;
  EXPECT_EQ(run({}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read("vesp56.i"), "\nchar DSPTAB[] =\n\t{\n\t};\n\n");
}

TEST_F(Program, DefaultSourceWithoutArguments) {
  write("vesp56.lod", "_BLOCKDATA P 0 1 ABCDEF\n");
  std::string out;
  EXPECT_EQ(run({}, &out), 0);
  EXPECT_EQ(out, "Loading DSP file vesp56.lod...Ok\n");
  EXPECT_EQ(read("vesp56.i"), "\nchar DSPTAB[] =\n\t{\n\t  0xab,0xcd,0xef,\t};\n\n");
}

TEST_F(Program, TooLongNamesAreRefusedBeforeAnythingIsWritten) {
  std::string s76(76, 's');
  // The long source exists, so the refusal comes from its length: 76 plus ".lod" is 80, one too
  // many. The later cases need a source that exists, because it is checked before the other names.
  write(s76 + ".lod", "_DATA P 0 1\n");
  write("prog.lod", "_DATA P 0 1\n");
  std::string out;
  EXPECT_EQ(run({s76}, &out), 1);
  EXPECT_EQ(out, "Name too long: " + s76 + "\n");

  std::string d78(78, 'd');
  EXPECT_EQ(run({"prog", d78}, &out), 1);
  EXPECT_EQ(out, "Name too long: " + d78 + "\n");

  std::string t80(80, 't');
  EXPECT_EQ(run({"prog", "out", t80}, &out), 1);
  EXPECT_EQ(out, "Name too long: " + t80 + "\n");
  EXPECT_FALSE(fs::exists("out.i"));
  EXPECT_FALSE(fs::exists("prog.i"));
  EXPECT_FALSE(fs::exists(d78 + ".i"));
}

TEST_F(Program, OutputThatCannotBeCreatedIsReported) {
  write("prog.lod", "_DATA P 0 1\n");
  std::string out;
  EXPECT_EQ(run({"prog", "nodir/out"}, &out), 1);
  EXPECT_EQ(out, "Cannot create nodir/out.i\n");
}

// A write the file system refuses (here a file size limit of 4 KB) is the
// exit code EOF, and no cut-off table is left in place of the old one.
TEST_F(Program, FailedWriteIsTheExitCode) {
  // 2000 words give 30,000 bytes of entries, far above the limit. The load file itself, about 14
  // KB, is written before the limit applies.
  std::string words = "_DATA P 0000\n";
  for (int i = 0; i < 2000; ++i) words += "0AF080\n";
  write("prog.lod", words);
  write("out.i", "old\n");
  // The death test runs this in a child process, so the ignored signal and the size limit do not
  // reach the tests that follow.
  auto limited = [] {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
    // program can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string out;
    int code = run({"prog", "out"}, &out);
    // _Exit skips destructors and exit handlers in the child, which reports through its status: 0
    // for the right code and messages, 1 otherwise.
    std::_Exit(code == EOF && out == "Loading DSP file prog.lod...Ok\nError writing out.i\n" ? 0 : 1);
  };
  EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read("out.i"), "old\n");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(".")) files += e.is_regular_file();
  EXPECT_EQ(files, 2u) << "the temporary is gone";
}

// ---- Real load files ---------------------------------------------------------

TEST_F(Program, RealSloaderFile) {
  fs::copy_file(std::string(KEL2_REALWORLD_DIR) + "/sloader.lod", "sloader.lod");
  std::string out;
  ASSERT_EQ(run({"sloader"}, &out), 0);
  EXPECT_EQ(out, "Loading DSP file sloader.lod...Ok\n");
  std::string t = read("sloader.i");
  // 2 + 97 words: 24 full lines and a last line of three words.
  const std::string head =
      "\nchar DSPTAB[] =\n\t{\n"
      "\t  0x0a,0xf0,0x80,0x00,0x01,0x80,0x08,0xf4,0xb0,0x00,0x03,0x02,\n"
      "  \t  0x08,0xf4,0xb2,0x00,0x00,0x2a,0x08,0xf4,0xa1,0x00,0x00,0x07,\n";
  EXPECT_EQ(t.substr(0, head.size()), head);
  const std::string tail = "  \t  0x20,0x00,0x23,0x20,0x00,0x18,0x00,0x00,0x0c,\t};\n\n";
  ASSERT_GE(t.size(), tail.size());
  EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
  std::size_t bytes = 0, lines = 0;
  // Each byte entry has one "0x"; the step of 2 moves past it so the next search does not find it
  // again.
  for (std::size_t i = 0; (i = t.find("0x", i)) != std::string::npos; i += 2) ++bytes;
  for (char ch : t) lines += ch == '\n';
  EXPECT_EQ(bytes, 99u * 3);
  // Three line ends before the first word, one for each of the 24 full lines, and two after the
  // closing brace; 24 * 4 + 3 = 99 words.
  EXPECT_EQ(lines, 3u + 24 + 2);
}

}  // namespace
}  // namespace kel2
