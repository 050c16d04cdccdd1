// BITTAB: the table layout, the record rules, the command line and the
// output file, and the build's own table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/bittab/bittab.h"
#include "sim/design/fpga_format.h"
#include "sim/design/intel_hex.h"

namespace {

std::string convert(const std::string& input) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  kel2::bittab_convert(in, out);
  std::fclose(in);
  std::fclose(out);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

// A data record of `n` bytes 0x00, 0x01, ... (checksum not computed: BITTAB
// does not look at it).
std::string record(int n, int first = 0) {
  char b[8];
  std::string r = ":";
  std::snprintf(b, sizeof b, "%02X", n);
  r += b;
  r += "000000";
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", (first + i) & 0xFF);
    r += b;
  }
  return r + "00\n";
}

const char kHead[] = "unsigned char FPGABITS[] = \n{\n\t";

TEST(BittabLayout, ThirteenBytesMakeAFullLineAndOne) {
  EXPECT_EQ(convert(record(13) + ":00000001FF\n"),
            std::string(kHead) +
                "0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,\n\t"
                "0x0c,\n"
                "};\n");
}

TEST(BittabLayout, TwentyFourBytesEndWithATabBeforeTheBrace) {
  EXPECT_EQ(convert(record(16) + record(8, 16) + ":00000001FF\n"),
            std::string(kHead) +
                "0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,\n\t"
                "0x0c,0x0d,0x0e,0x0f,0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17,\n\t"
                "};\n");
}

TEST(BittabLayout, NoDataGivesAnEmptyTable) { EXPECT_EQ(convert(":00000001FF\n"), std::string(kHead) + "};\n"); }

struct RecordCase {
  const char* name;
  const char* input;
  const char* table;  // the entries, as BITTAB writes them on one line
};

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
    {"a count beyond the line takes what the line holds", ":05000000AABB\n", "0xaa,0xbb,"},
    {"a line too short for its type gives nothing", ":0100\n:01000000CC33\n", "0xcc,"},
    {"non-digits are converted by the digit rule", ":02000000GG0:00\n", "0x10,0x0a,"},
};

class BittabRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(BittabRecords, Table) {
  const RecordCase& c = GetParam();
  std::string out = convert(c.input);
  std::string want = std::string(kHead) + c.table + "\n};\n";
  EXPECT_EQ(out, want) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, BittabRecords, testing::ValuesIn(kRecords));

TEST(BittabRecords, LongLinesAreReadIn127CharacterPieces) {
  // 64 data bytes: 9 + 128 + 2 characters; the first read holds the first
  // 59 bytes, the rest of the line does not start with ':' and is skipped.
  std::string out = convert(record(64) + ":00000001FF\n");
  EXPECT_NE(out.find("0x3a,"), std::string::npos);
  EXPECT_EQ(out.find("0x3b,"), std::string::npos);
}

// Where two long texts first differ, with some context; "" when equal (a
// plain comparison of texts this long would print them whole).
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  const std::size_t from = i < 40 ? 0 : i - 40;
  return "differ at byte " + std::to_string(i) + " (sizes " + std::to_string(got.size()) + ", " +
         std::to_string(want.size()) + "):\n got: " + got.substr(from, 80) + "\nwant: " + want.substr(from, 80);
}

// The printf form of the converter, which the table's text must equal.
std::string printf_convert(const std::string& input) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  auto digit = [](char c) {
    int v = c - '0';
    return v > 15 ? v - 7 : v;
  };
  std::array<char, 128> Line{};
  std::fputs("unsigned char FPGABITS[] = \n{\n\t", out);
  int col = 0;
  while (std::fgets(Line.data(), static_cast<int>(Line.size()), in)) {
    if (Line[0] != ':') continue;
    std::size_t len = std::strcspn(Line.data(), "\r\n");
    for (std::size_t i = 0; i < len; ++i)
      Line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(Line[i])));
    if (len < 9) continue;
    int n = (digit(Line[1]) * 16 + digit(Line[2])) & 0xFF;
    if (Line[8] == '2') continue;
    if (Line[8] == '1') break;
    for (int i = 0; i < n; ++i) {
      std::size_t at = 9 + 2 * static_cast<std::size_t>(i);
      if (at + 1 >= len) break;
      std::fprintf(out, "0x%02x,", static_cast<unsigned>((digit(Line[at]) * 16 + digit(Line[at + 1])) & 0xFF));
      if (++col == 12) {
        std::fputs("\n\t", out);
        col = 0;
      }
    }
  }
  if (col != 0) std::fputs("\n", out);
  std::fputs("};\n", out);
  std::fclose(in);
  std::fclose(out);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

// A large random PROM file (every byte value, both letter cases, odd and
// cut lines, type 2 records, junk lines, any characters as digits) gives the
// same table as the printf form; so do its first lines up to each end.
TEST(BittabRecords, SameTextAsPrintfOnRandomInput) {
  std::mt19937 rng(0xB17);
  const char chars[] = "0123456789abcdefABCDEFxyz:;. \t\r";
  std::string input;
  std::vector<std::size_t> line_starts;
  for (int line = 0; line < 40000; ++line) {
    line_starts.push_back(input.size());
    unsigned kind = rng() % 16;
    if (kind == 0) {  // junk
      for (unsigned i = rng() % 40; i-- > 0;) input += chars[rng() % (sizeof chars - 1)];
      input += '\n';
      continue;
    }
    char b[8];
    unsigned n = kind == 1 ? rng() % 256 : 16 + rng() % 17;
    std::snprintf(b, sizeof b, kind == 2 ? "%02x" : "%02X", n);
    input += ':';
    input += b;
    input += kind == 3 ? "000002" : "000000";
    unsigned bytes = kind == 4 ? rng() % n : n;
    for (unsigned i = 0; i < bytes; ++i) {
      std::snprintf(b, sizeof b, (rng() & 1) ? "%02x" : "%02X", static_cast<unsigned>(rng() & 0xFF));
      input += b;
    }
    if (kind == 5) input += chars[rng() % (sizeof chars - 1)];
    if (kind == 6 && bytes > 0)  // any character where a digit should be
      input[input.size() - 1 - rng() % (2 * bytes)] = chars[rng() % (sizeof chars - 1)];
    input += (rng() & 1) ? "00\r\n" : "00\n";
  }
  ASSERT_EQ(first_difference(convert(input), printf_convert(input)), "");
  std::string ended = input + ":00000001FF\n" + record(12);
  EXPECT_EQ(first_difference(convert(ended), printf_convert(ended)), "");
  for (int i = 0; i < 20; ++i) {
    std::string part = input.substr(0, line_starts[rng() % line_starts.size()]);
    ASSERT_EQ(first_difference(convert(part), printf_convert(part)), "");
  }
}

// Runs bittab_main in a fresh directory; returns its exit code.
class BittabProgram : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bittab_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    args.insert(args.begin(), "BITTAB");
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buf, &size);
    kel2::con_redirect(out, out);
    int code = kel2::bittab_main(static_cast<int>(args.size()), argv.data());
    kel2::con_redirect(nullptr, nullptr);
    std::fclose(out);
    output_.assign(buf, size);
    std::free(buf);
    return code;
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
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

TEST_F(BittabProgram, MissingInputNamesTheCompletedFile) {
  EXPECT_EQ(run({"absent.hex"}), 1);
  EXPECT_EQ(output_, "No file absent.mcs\n");
  EXPECT_FALSE(exists("fpgabits.i"));
}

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

TEST_F(BittabProgram, OutputThatCannotBeCreatedIsReported) {
  write("design.mcs", ":0100000042BD\n:00000001FF\n");
  ASSERT_EQ(mkdir("fpgabits.i", 0755), 0);
  EXPECT_EQ(run({"design"}), 1);
  EXPECT_EQ(output_, "Cannot create fpgabits.i\n");
}

TEST_F(BittabProgram, OutputIsCreatedAnew) {
  write("fpgabits.i", std::string(10000, 'x'));
  write("d.mcs", ":00000001FF\n");
  EXPECT_EQ(run({"d"}), 0);
  EXPECT_EQ(read("fpgabits.i"), std::string(kHead) + "};\n");
}

TEST_F(BittabProgram, TheDesignPromFileGivesTheStreamInPromOrder) {
  namespace ff = kel2::sim::fpga_format;
  std::string mcs = std::string(KEL2_BINARY_DIR) + "/boardfiles/KEL2/kel2x.mcs";
  ASSERT_TRUE(exists(mcs)) << mcs;
  EXPECT_EQ(run({mcs}), 0);
  std::vector<std::uint8_t> want = ff::to_prom_order(ff::build_stream(ff::kel2x_design()));
  std::string table = read("fpgabits.i");
  std::vector<std::uint8_t> got;
  for (std::size_t at = table.find("0x"); at != std::string::npos; at = table.find("0x", at + 4))
    got.push_back(static_cast<std::uint8_t>(std::stoul(table.substr(at + 2, 2), nullptr, 16)));
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), ff::kStreamBytes);
}

}  // namespace
