// Tests of the dis56 command: record handling of load files as a table
// (where each record starts, what an instruction at a record's end takes as
// its extension word), the command line as a table, and real load files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/dis56/dis56cmd.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

namespace fs = std::filesystem;

using Captured = test::CapturedConsole;

// Runs each test in a fresh working directory.
class Dis56Dir : public ::testing::Test {
 protected:
  // Binary mode keeps the newlines as given. The temporary stream is closed at the end of the
  // statement, so the file is complete before a test runs the command on it.
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  // Calls dis56_main inside the test process with an argv built like a real one: the program name
  // first, a null pointer last. The null is not counted, since argc comes from args. The pointers
  // lead into args' own strings, so args must stay unchanged until the call returns.
  static int run(std::vector<std::string> args, std::string& out, std::string& err) {
    // Goes in before the loop takes any pointers: a later insert could move the strings and leave
    // argv pointing at their old places.
    args.insert(args.begin(), "dis56");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Built just before the call, so out and err hold what this one run printed.
    Captured cap;
    int rc = dis56_main(static_cast<int>(args.size()), argv.data());
    out = cap.out();
    err = cap.err();
    return rc;
  }
  test::ScopedWorkDir work_;
};

// ---- Records of a load file ----------------------------------------------

struct LodCase {
  // The tests are numbered, not named, so this text tells which row failed.
  const char* what;
  const char* lod;
  const char* out;
};

const LodCase kLods[] = {
    {"a two-word instruction at a record's end takes the first word of a record that continues there",
     "_DATA P 0000\n000000 0AF080\n_DATA P 0002\n000040\n",
     "0000: 000000\t\tnop\n"
     "0001: 0AF080 000040\tjmp\t>$0040\n"
     "0002: 000040\t\t???\n"},
    {"after a gap it is shown cut, and the next record starts at its own address",
     "_DATA P 0000\n0AF080\n_DATA P 0010\n000040\n",
     "0000: 0AF080\t\tjmp\t>$????\n"
     "0010: 000040\t\t???\n"},
    {"in the last record it is shown cut", "_DATA P 0100 0AF080",  //
     "0100: 0AF080\t\tjmp\t>$????\n"},
    {"a cut immediate and a cut loop end", "_DATA P 0100 000000 05F439\n_DATA P 0200 061080\n",
     "0100: 000000\t\tnop\n"
     "0101: 05F439\t\tmove\t#$??????,sr\n"
     "0200: 061080\t\tdo\t#16,$????\n"},
    {"a record that ends on a whole two-word instruction needs nothing after it",
     "_DATA P 0000 0AF080 000040 00000C\n_DATA P 0003 000000\n",
     "0000: 0AF080 000040\tjmp\t>$0040\n"
     "0002: 00000C\t\trts\n"
     "0003: 000000\t\tnop\n"},
    {"records of other spaces and P records without words are passed over",
     "_DATA P 0000 0AF080\n_DATA X 0001 000777\n_DATA P 0001\n_BLOCKDATA P 0 0 0\n"
     "_BLOCKDATA Y 0001 0002 000555\n_DATA P 0001 000123\n",
     "0000: 0AF080 000123\tjmp\t>$0123\n"
     "0001: 000123\t\t???\n"},
    {"a P fill record is disassembled word by word", "_BLOCKDATA P 0010 0003 00000C\n",
     "0010: 00000C\t\trts\n"
     "0011: 00000C\t\trts\n"
     "0012: 00000C\t\trts\n"},
    {"keywords and memory letters in lower case", "_data p 0020 00000c\n",  //
     "0020: 00000C\t\trts\n"},
    {"addresses wrap past P:FFFF, and a record at P:0000 continues there",
     "_DATA P FFFE 000000 0AF080\n_DATA P 0000 000040\n",
     "FFFE: 000000\t\tnop\n"
     "FFFF: 0AF080 000040\tjmp\t>$0040\n"
     "0000: 000040\t\t???\n"},
    {"END stops the listing", "_DATA P 0 00000C\n_END 0000\n_DATA P 1 00000C\n",  //
     "0000: 00000C\t\trts\n"},
    {"a file without P records lists nothing", "_START X 0 0\n_DATA X 0 0AF080 000040\n", ""},
};

// Dis56Dir already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LodRecords : public Dis56Dir, public ::testing::WithParamInterface<LodCase> {};

// Exit code 0 and an empty err are expected for each row, so neither a cut instruction nor a file
// without P records counts as an error.
TEST_P(LodRecords, ListsTheInstructions) {
  const LodCase& c = GetParam();
  write("prog.lod", c.lod);
  std::string out, err;
  EXPECT_EQ(run({"prog.lod"}, out, err), 0);
  EXPECT_EQ(out, c.out) << c.what;
  EXPECT_EQ(err, "");
}

// Tests get the row's index as their name, so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, LodRecords, ::testing::ValuesIn(kLods));

// ---- Command line ------------------------------------------------------------

const char kUsage[] =
    "usage: dis56 FILE[.lod]             disassemble the P records of a load file\n"
    "       dis56 -S FILE[.lod]          the whole file as source that a56 assembles again\n"
    "       dis56 [-a ADDR] -w WORD...   disassemble program words (hex) from P:ADDR (default 0)\n";

struct ArgCase {
  std::vector<std::string> args;
  int rc;
  std::string out;
  std::string err;
};

// Errors in the shape of the command line are followed by the usage text; a bad word, a bad
// address or a file that cannot be opened gives its message alone. The row with 00000C before
// 12345G expects no output, so the words must all be checked before the first is listed.
const ArgCase kArgs[] = {
    {{"-w", "200050", "0AC8A0"}, 0, "0000: 200050\t\tadd\ty0,a\n0001: 0AC8A0\t\tjcc \t(r0)+n0\n", ""},
    {{"-W", "c", "0bf080", "1bb"}, 0, "0000: 00000C\t\trts\n0001: 0BF080 0001bb\tjsr\t>$01bb\n", ""},
    {{"-a", "100", "-w", "0AF080"}, 0, "0100: 0AF080\t\tjmp\t>$????\n", ""},
    {{"-aFFFF", "-w", "000000", "00000C"}, 0, "FFFF: 000000\t\tnop\n0000: 00000C\t\trts\n", ""},
    {{"-h"}, 0, kUsage, ""},
    {{}, 1, "", std::string("dis56: a load file or -w words, please\n") + kUsage},
    {{"-w"}, 1, "", std::string("dis56: -w needs at least one word\n") + kUsage},
    {{"-w", "00000C", "12345G"}, 1, "", "dis56: bad word \"12345G\" (1 to 6 hex digits)\n"},
    {{"-w", "1234567"}, 1, "", "dis56: bad word \"1234567\" (1 to 6 hex digits)\n"},
    {{"-w", "0x12"}, 1, "", "dis56: bad word \"0x12\" (1 to 6 hex digits)\n"},
    {{"-w", ""}, 1, "", "dis56: bad word \"\" (1 to 6 hex digits)\n"},
    {{"-a", "10000", "-w", "0"}, 1, "", "dis56: bad address \"10000\" (1 to 4 hex digits)\n"},
    {{"-a"}, 1, "", std::string("dis56: -a needs an address\n") + kUsage},
    {{"-a", "10", "prog.lod"}, 1, "", std::string("dis56: -a goes with -w\n") + kUsage},
    {{"prog.lod", "-w", "0"}, 1, "", std::string("dis56: a load file or -w words, not both\n") + kUsage},
    {{"a.lod", "b.lod"}, 1, "", std::string("dis56: one load file at a time\n") + kUsage},
    {{"-x"}, 1, "", std::string("dis56: unknown option -x\n") + kUsage},
    {{"missing"}, 1, "", "dis56: cannot open missing.lod\n"},
    {{"missing.txt"}, 1, "", "dis56: cannot open missing.txt\n"},
};

// The rows with missing files rely on the fixture's fresh directory, where no such file exists.
class Arguments : public Dis56Dir, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(Arguments, ExitOutputAndMessages) {
  const ArgCase& c = GetParam();
  std::string out, err;
  EXPECT_EQ(run(c.args, out, err), c.rc);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, Arguments, ::testing::ValuesIn(kArgs));

using Files = Dis56Dir;

// Only prog.lod exists, so the run can succeed only if the extension is added to the bare name.
TEST_F(Files, NameWithoutExtensionGetsLod) {
  write("prog.lod", "_DATA P 0 00000C\n");
  std::string out, err;
  EXPECT_EQ(run({"prog"}, out, err), 0);
  EXPECT_EQ(out, "0000: 00000C\t\trts\n");
}

// Opening has to succeed and reading to fail, to get "cannot read" and not "cannot open". The link
// gives /proc/self/mem a .lod name; its offset 0 is address 0 of the process, normally not mapped.
// This needs Linux's /proc.
TEST_F(Files, FileThatCannotBeReadIsReported) {
  // A file that opens but whose first read fails (EIO).
  fs::create_symlink("/proc/self/mem", "bad.lod");
  std::string out, err;
  EXPECT_EQ(run({"bad.lod"}, out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "dis56: cannot read bad.lod\n");
}

// On Linux fopen for reading accepts a directory and only the read fails, yet the message expected
// here is the one for opening.
TEST_F(Files, DirectoryIsNotALoadFile) {
  fs::create_directory("dir.lod");
  std::string out, err;
  EXPECT_EQ(run({"dir.lod"}, out, err), 1);
  EXPECT_EQ(err, "dis56: cannot open dir.lod\n");
}

// The address zz is not hex, so that record is dropped with its word while the next is listed and
// the exit code stays 0. Only the file name and line number are looked for, leaving the rest of
// the note free to change.
TEST_F(Files, MalformedRecordIsSkippedWithTheReadersNote) {
  write("bad.lod", "_DATA P zz 00000C\n_DATA P 0004 000000\n");
  std::string out, err;
  EXPECT_EQ(run({"bad.lod"}, out, err), 0);
  EXPECT_EQ(out, "0004: 000000\t\tnop\n");
  EXPECT_NE(err.find("bad.lod line 1"), std::string::npos) << err;
}

// ---- Real load files ---------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::size_t start = 0;
  // Takes only lines that end in a newline: "a\n\nb" gives "a" and an empty line, and the
  // unfinished "b" is left out.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    v.push_back(text.substr(start, nl - start));
  return v;
}

TEST_F(Files, RealSloaderFile) {
  std::string out, err;
  ASSERT_EQ(run({std::string(KEL2_REALWORLD_DIR) + "/sloader.lod"}, out, err), 0);
  EXPECT_EQ(err, "");
  auto v = lines_of(out);
  // An ASSERT, because the checks below index the first two lines and would run past a shorter
  // listing.
  ASSERT_GE(v.size(), 3u);
  // Record P:0000 is one jump; record P:0480 follows it at its own address.
  EXPECT_EQ(v[0], "0000: 0AF080 000180\tjmp\t>$0180");
  EXPECT_EQ(v[1], "0480: 08F4B0 000302\tmovep\t#$000302,X:<<$fff0");
  // 97 words from P:0480 end at 0480 + 61 - 1 = 04E0 in hex, so the last line is a one-word
  // instruction at that address.
  EXPECT_EQ(v.back(), "04E0: 00000C\t\trts");
  // Every line is one instruction of the two records, stepping through
  // their 2 + 97 words.
  std::size_t words = 0;
  // The address, colon, space and first word fill columns 0 to 11. Column 12 is then a space
  // before a second word, or a tab when there is none.
  for (const auto& l : v) words += l[12] == ' ' ? 2 : 1;
  EXPECT_EQ(words, 99u);
}

}  // namespace
}  // namespace kel2
