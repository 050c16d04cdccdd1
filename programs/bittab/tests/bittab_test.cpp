// BITTAB: the table layout, the record rules, the command line and the
// output file, and the build's own table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/bittab/bittab.h"
#include "sim/design/fpga_format.h"
#include "sim/design/intel_hex.h"

namespace {

// The table for `input`; `bad_line` gets bittab_convert's result.
std::string convert(const std::string& input, unsigned* bad_line = nullptr) {
  // The stream reads straight from the string's own storage, so `input` has to outlive it. The
  // const_cast is only for fmemopen's signature; mode "r" never writes.
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  unsigned bad = kel2::bittab_convert(in, out);
  if (bad_line) *bad_line = bad;
  std::fclose(in);
  // open_memstream brings `buf` and `size` up to date only at a flush or close, so the text may be
  // copied only after this line.
  std::fclose(out);
  std::string s(buf, size);
  // The buffer was allocated by open_memstream and belongs to the caller.
  std::free(buf);
  return s;
}

// A data record of `n` bytes 0x00, 0x01, ... (checksum not computed: BITTAB
// does not look at it), ended by `eol`.
std::string record(int n, int first = 0, const char* eol = "\n") {
  char b[8];
  std::string r = ":";
  std::snprintf(b, sizeof b, "%02X", n);
  r += b;
  // Address 0000 and type 00. With ':', the count, the data and the checksum the record has 11 + 2
  // * n characters.
  r += "000000";
  for (int i = 0; i < n; ++i) {
    // The values wrap after 0xFF: first = 0x80 and n = 255 end with 0x7E.
    std::snprintf(b, sizeof b, "%02X", (first + i) & 0xFF);
    r += b;
  }
  return r + "00" + eol;
}

// The tab at the end indents the first line of entries, so it is there even when no entry follows.
const char kHead[] = "unsigned char FPGABITS[] = \n{\n\t";

// The break "\n\t" comes right after the twelfth entry. The thirteenth then stands on an
// unfinished line, which needs a newline of its own before the brace.
TEST(BittabLayout, ThirteenBytesMakeAFullLineAndOne) {
  EXPECT_EQ(convert(record(13) + ":00000001FF\n"),
            std::string(kHead) +
                "0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,\n\t"
                "0x0c,\n"
                "};\n");
}

// Entries are counted across records, so 16 + 8 bytes fill two lines exactly. The break after
// entry 24 has already started a new line, and the brace follows its tab with no further newline.
TEST(BittabLayout, TwentyFourBytesEndWithATabBeforeTheBrace) {
  EXPECT_EQ(convert(record(16) + record(8, 16) + ":00000001FF\n"),
            std::string(kHead) +
                "0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,\n\t"
                "0x0c,0x0d,0x0e,0x0f,0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17,\n\t"
                "};\n");
}

// With no entry there is no line to end, so the brace directly follows the tab of the head.
TEST(BittabLayout, NoDataGivesAnEmptyTable) { EXPECT_EQ(convert(":00000001FF\n"), std::string(kHead) + "};\n"); }

// A case has to give one to eleven entries, since the test expects them on a single line that is
// ended by a newline.
struct RecordCase {
  const char* name;
  const char* input;
  const char* table;  // the entries, as BITTAB writes them on one line
};

// The digit rule takes '0' from the character and a further 7 if the result is above 15. 'G' gives
// 23 - 7 = 16, so "GG" is 16 * 16 + 16 = 272, cut to a byte 0x10. ':' gives 10 and stays, so "0:"
// is 0x0a.
const RecordCase kRecords[] = {
    {"type 02 is skipped", ":020000021000EC\n:02000000ABCD86\n:00000001FF\n", "0xab,0xcd,"},
    {"type 04 is taken as data", ":020000040001F9\n:01000000EE11\n:00000001FF\n", "0x00,0x01,0xee,"},
    {"type 03 and 05 are data too", ":0400000312345678E3\n:00000001FF\n", "0x12,0x34,0x56,0x78,"},
    {"lower-case digits", ":02000000abcd86\n:00000001ff\n", "0xab,0xcd,"},
    {"lines after the end record are not read", ":0100000011EE\n:00000001FF\n:0100000022DD\n", "0x11,"},
    {"end of the file without an end record", ":0100000011EE\n:0100000022DD", "0x11,0x22,"},
    {"lines not starting with ':' are skipped", "garbage\n 0100000011EE\n:0100000033CC\n", "0x33,"},
    {"DOS line ends", ":02000000ABCD86\r\n:00000001FF\r\n", "0xab,0xcd,"},
    {"addresses and checksums are not looked at", ":02FFFF00ABCD00\n", "0xab,0xcd,"},
    {"non-digits are converted by the digit rule", ":02000000GG0:00\n", "0x10,0x0a,"},
    {"spaces and tabs after the checksum", ":0100000011EE \t\n:00000001FF\n", "0x11,"},
    {"CR alone ends a line", ":0100000011EE\r:0100000022DD\r:00000001FF\r", "0x11,0x22,"},
    {"mixed line ends", ":0100000011EE\r\n:0100000022DD\r:0100000033CC\n", "0x11,0x22,0x33,"},
};

class BittabRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(BittabRecords, Table) {
  const RecordCase& c = GetParam();
  // Starts at a value no case expects, so the 0 checked below must come from the conversion.
  unsigned bad = 99;
  std::string out = convert(c.input, &bad);
  std::string want = std::string(kHead) + c.table + "\n};\n";
  EXPECT_EQ(out, want) << c.name;
  EXPECT_EQ(bad, 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, BittabRecords, testing::ValuesIn(kRecords));

// Every byte of a record is in the table, however long its line (a record
// holds up to 255 bytes: 521 characters) and whichever line end it has.
TEST(BittabRecords, LongRecordsKeepEveryByteWithEveryLineEnd) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    // These counts make lines of 129, 131, 139 and 521 characters before the line end.
    for (int n : {59, 60, 64, 255}) {
      unsigned bad = 99;
      std::string out = convert(record(n, 0, eol) + record(n, 0x80, eol) + ":00000001FF" + eol, &bad);
      EXPECT_EQ(bad, 0u);
      int entries = 0;
      // The head holds no "0x", so each hit is one entry.
      for (std::size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 1)) ++entries;
      // eol[1] is the terminating zero for a lone CR, which tells it from CRLF.
      EXPECT_EQ(entries, 2 * n) << n << " bytes, line end " << (eol[0] == '\r' ? eol[1] ? "CRLF" : "CR" : "LF");
      char last[8];
      // The last byte of the second record: 0xba for n = 59, and wrapped to 0x7e for n = 255.
      std::snprintf(last, sizeof last, "0x%02x,", (0x80 + n - 1) & 0xFF);
      EXPECT_NE(out.find(last), std::string::npos) << n;
    }
  }
}

// A record whose length field disagrees with its line is refused; the
// result names the line (counted from 1, every line of the file).
struct BadRecordCase {
  const char* name;
  const char* input;
  unsigned line;
};

class BittabBadRecords : public testing::TestWithParam<BadRecordCase> {};

TEST_P(BittabBadRecords, NamedByTheirLine) {
  unsigned bad = 0;
  // The table written up to the bad record is dropped here; only the line number counts.
  convert(GetParam().input, &bad);
  EXPECT_EQ(bad, GetParam().line) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BittabBadRecords,
    testing::Values(BadRecordCase{"a count beyond the line", ":05000000AABB\n", 1},
                    BadRecordCase{"a line too short for its type", ":0100\n:01000000CC33\n", 1},
                    BadRecordCase{"a line longer than its count", ":0100000011EE00\n", 1},
                    BadRecordCase{"a type 02 record is checked too", ":020000021000\n", 1},
                    BadRecordCase{"other lines count", "garbage\n\n:0100000011EE\r\n:0200000011EE\n", 4},
                    BadRecordCase{"only ':'", ":\n", 1}));

// Where two long texts first differ, with some context; "" when equal (a
// plain comparison of texts this long would print them whole).
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  // If one text is the start of the other, the loop ends at the shorter one's size and that is the
  // place reported.
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // `from` is never beyond the end of either text, so both substr calls below are valid.
  const std::size_t from = i < 40 ? 0 : i - 40;
  return "differ at byte " + std::to_string(i) + " (sizes " + std::to_string(got.size()) + ", " +
         std::to_string(want.size()) + "):\n got: " + got.substr(from, 80) + "\nwant: " + want.substr(from, 80);
}

// The converter in its printf form (getc, toupper, a printf per byte), which
// the table's text and the bad line must equal.
std::string printf_convert(const std::string& input, unsigned* bad_line) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  // Expects upper-case letters: 'A' is 17 above '0', less 7 gives 10. The characters ':' to '?'
  // give 10 to 15 without the step, and those below '0' give negative values, which the callers
  // mask to a byte.
  auto digit = [](char c) {
    int v = c - '0';
    return v > 15 ? v - 7 : v;
  };
  // Gives true for an empty line that has a line end, so blank lines are counted too. A last line
  // without a line end is still delivered; false means nothing was left.
  auto read_line = [&](std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(in)) != EOF) {
      if (c == '\n') return true;
      if (c == '\r') {
        int next = std::getc(in);
        // Only an LF belongs to the CR before it. Any other character starts the next line and has
        // to go back, or that line would lose its ':'.
        if (next != '\n' && next != EOF) std::ungetc(next, in);
        return true;
      }
      line.push_back(static_cast<char>(c));
    }
    return !line.empty();
  };
  std::string Line;
  std::fputs("unsigned char FPGABITS[] = \n{\n\t", out);
  int col = 0;
  unsigned number = 0, bad = 0;
  while (read_line(Line)) {
    ++number;
    if (Line.empty() || Line[0] != ':') continue;
    // Must come before any call of digit: 'a' would otherwise give 49 - 7 = 42 instead of 10.
    for (char& ch : Line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Blanks at the end do not count towards the length. The ':' at index 0 is always found, so
    // `len` is at least 1.
    std::size_t len = Line.find_last_not_of(" \t") + 1;
    // A line too short to hold a count gets -1. The mask keeps every other count in 0 to 255, so
    // -1 cannot come from odd characters.
    int n = len >= 3 ? (digit(Line[1]) * 16 + digit(Line[2])) & 0xFF : -1;
    // 11 is ':' plus two digits of count, four of address, two of type and two of checksum. Once
    // this has passed, Line[8] and all data digits exist, so the code below needs no bounds
    // checks.
    if (n < 0 || len != 11 + 2 * static_cast<std::size_t>(n)) {
      bad = number;
      break;
    }
    // Only the second digit of the type is looked at. The test comes after the length check, so a
    // type 2 record of the wrong length is refused as well.
    if (Line[8] == '2') continue;
    if (Line[8] == '1') break;
    for (int i = 0; i < n; ++i) {
      // Data starts at index 9, after ':' and eight digits: byte 0 is at 9 and 10, byte 1 at 11
      // and 12.
      std::size_t at = 9 + 2 * static_cast<std::size_t>(i);
      std::fprintf(out, "0x%02x,", static_cast<unsigned>((digit(Line[at]) * 16 + digit(Line[at + 1])) & 0xFF));
      // `col` lives outside the record loop, so lines fill up across records.
      if (++col == 12) {
        std::fputs("\n\t", out);
        col = 0;
      }
    }
  }
  // `col` is 0 both after a full line and when there was no data; in either case a tab was written
  // last and no newline is due. A bad record also comes through here, so the table is closed after
  // it too.
  if (col != 0) std::fputs("\n", out);
  std::fputs("};\n", out);
  std::fclose(in);
  std::fclose(out);
  std::string s(buf, size);
  std::free(buf);
  *bad_line = bad;
  return s;
}

// Large random PROM files (every byte value, both letter cases, every line
// end, trailing blanks, type 2 records, junk lines, any character where a
// digit should be, a bad length somewhere) give the same table and the same
// bad line as the printf form.
TEST(BittabRecords, SameTextAsPrintfOnRandomInput) {
  // The fixed seed builds the same files on every run, so a failing file number can be reproduced.
  std::mt19937 rng(0xB17);
  const char chars[] = "0123456789abcdefABCDEFxyz:;. \t";
  const char* eols[] = {"\n", "\r\n", "\r"};
  for (int file = 0; file < 12; ++file) {
    std::string input;
    for (int line = 0; line < 6000; ++line) {
      // Kinds 0 to 6 each pick one peculiarity, and 7 to 15 give plain records of 16 to 32 bytes.
      unsigned kind = rng() % 16;
      if (kind == 0) {  // junk, not a record
        input += "x";
        // The - 1 keeps the string's terminating zero out of the choice.
        for (unsigned i = rng() % 40; i-- > 0;) input += chars[rng() % (sizeof chars - 1)];
        input += eols[rng() % 3];
        continue;
      }
      char b[8];
      unsigned n = kind == 1 ? rng() % 256 : 16 + rng() % 17;
      std::snprintf(b, sizeof b, kind == 2 ? "%02x" : "%02X", n);
      std::string rec = std::string(":") + b + (kind == 3 ? "000002" : "000000");
      for (unsigned i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, (rng() & 1) ? "%02x" : "%02X", static_cast<unsigned>(rng() & 0xFF));
        rec += b;
      }
      rec += "00";
      if (kind == 4) rec[9 + rng() % (2 * n + 2)] = chars[rng() % 22];  // any character where a digit should be
      if (kind == 5) rec += (rng() & 1) ? " \t" : " ";
      if (kind == 6 && file % 3 == 0 && line > 3000) rec.pop_back();  // a bad length, late in some files
      input += rec + eols[rng() % 3];
    }
    // The record after the end record must not show up in the table.
    if (file % 2) input += ":00000001FF\n" + record(12);
    unsigned bad = 0, want_bad = 0;
    const std::string got = convert(input, &bad), want = printf_convert(input, &want_bad);
    // The text is compared first, so a failure shows where the tables part before the line numbers
    // are looked at.
    ASSERT_EQ(first_difference(got, want), "") << "file " << file;
    ASSERT_EQ(bad, want_bad) << "file " << file;
  }
}

// Runs bittab_main in a fresh directory; returns its exit code.
class BittabProgram : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/bittab_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    // The program writes fpgabits.i to the current directory, so each test works in its own.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Goes back first, so that the process does not stay in a directory that is being removed.
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // The arguments come without the program name, which is put in front as argv[0]. Normal and
  // error output land together in output_.
  int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    args.insert(args.begin(), "BITTAB");
    // The pointers are taken after the insert, which may move the strings; `args` must not change
    // again before the call is over.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buf, &size);
    kel2::con_redirect(out, out);
    int code = kel2::bittab_main(static_cast<int>(args.size()), argv.data());
    // The redirection ends before the stream is closed, so the console is not left with a closed
    // stream.
    kel2::con_redirect(nullptr, nullptr);
    std::fclose(out);
    output_.assign(buf, size);
    std::free(buf);
    return code;
  }
  // The temporary stream closes at the end of the statement, so the file is complete when run
  // starts.
  static void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  // A file that cannot be opened reads as "".
  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

  std::string dir_, old_cwd_, output_;
};

TEST_F(BittabProgram, WithoutArgumentPrintsUse) {
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(output_, "Use: BITTAB <file>.mcs\n");
  EXPECT_FALSE(exists("fpgabits.i"));
}

// The message shows the name after .hex was replaced, which is the file really looked for.
TEST_F(BittabProgram, MissingInputNamesTheCompletedFile) {
  EXPECT_EQ(run({"absent.hex"}), 1);
  EXPECT_EQ(output_, "No file absent.mcs\n");
  EXPECT_FALSE(exists("fpgabits.i"));
}

// The two files differ in their byte, so 0x42 in the table proves that the .mcs file was read.
TEST_F(BittabProgram, BitNameReadsTheMcsFile) {
  write("design.mcs", ":0100000042BD\n:00000001FF\n");
  write("design.bit", ":0100000099BD\n:00000001FF\n");
  EXPECT_EQ(run({"design.bit"}), 0);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(read("fpgabits.i"), std::string(kHead) + "0x42,\n};\n");
}

TEST_F(BittabProgram, NameWithoutExtensionGetsMcs) {
  write("design.mcs", ":0100000042BD\n:00000001FF\n");
  EXPECT_EQ(run({"design"}), 0);
  EXPECT_EQ(read("fpgabits.i"), std::string(kHead) + "0x42,\n};\n");
}

// A directory of that name stands in the way of the output file.
TEST_F(BittabProgram, OutputThatCannotBeCreatedIsReported) {
  write("design.mcs", ":0100000042BD\n:00000001FF\n");
  ASSERT_EQ(mkdir("fpgabits.i", 0755), 0);
  EXPECT_EQ(run({"design"}), 1);
  EXPECT_EQ(output_, "Cannot create fpgabits.i\n");
}

TEST_F(BittabProgram, ABadRecordLeavesNoTable) {
  write("fpgabits.i", "old\n");
  write("d.mcs", ":0100000011EE\n:0400000011EE\n:00000001FF\n");
  EXPECT_EQ(run({"d"}), 1);
  EXPECT_EQ(output_, "Bad record length in line 2 of d.mcs\n");
  EXPECT_EQ(read("fpgabits.i"), "old\n");
}

// The old file is far longer than the new table, so any rest of it would show after the brace.
TEST_F(BittabProgram, OutputIsCreatedAnew) {
  write("fpgabits.i", std::string(10000, 'x'));
  write("d.mcs", ":0100000011EE\n:00000001FF\n");
  EXPECT_EQ(run({"d"}), 0);
  EXPECT_EQ(read("fpgabits.i"), std::string(kHead) + "0x11,\n};\n");
}

// A type 02 record is skipped, so no byte is left. bittab_convert writes an empty table for such
// input; refusing it is up to bittab_main.
TEST_F(BittabProgram, AFileWithoutDataBytesLeavesNoTable) {
  write("fpgabits.i", "old\n");
  write("d.mcs", ":020000021000EC\n:00000001FF\n");
  EXPECT_EQ(run({"d"}), 1);
  EXPECT_EQ(output_, "No data in d.mcs\n");
  EXPECT_EQ(read("fpgabits.i"), "old\n");
}

TEST_F(BittabProgram, TheDesignPromFileGivesTheStreamInPromOrder) {
  namespace ff = kel2::sim::fpga_format;
  // Read from the build directory, so the file has to be there before the test runs.
  std::string mcs = std::string(KEL2_BINARY_DIR) + "/boardfiles/KEL2/kel2x.mcs";
  ASSERT_TRUE(exists(mcs)) << mcs;
  EXPECT_EQ(run({mcs}), 0);
  std::vector<std::uint8_t> want = ff::to_prom_order(ff::build_stream(ff::kel2x_design()));
  std::string table = read("fpgabits.i");
  std::vector<std::uint8_t> got;
  // Turns the text back into bytes: two digits after each "0x", and the search goes on behind
  // them.
  for (std::size_t at = table.find("0x"); at != std::string::npos; at = table.find("0x", at + 4))
    got.push_back(static_cast<std::uint8_t>(std::stoul(table.substr(at + 2, 2), nullptr, 16)));
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), ff::kStreamBytes);
}

}  // namespace
