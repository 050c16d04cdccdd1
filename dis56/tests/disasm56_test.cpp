// Tests of the DSP56000 disassembler: whole output lines for known words,
// stepping through memory, bounds of the text buffer and of the register
// tables, random words, and real assembled code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dis56/disasm56.h"
#include "dis56/tests/printf_form.h"

namespace kel2 {
namespace {

// Words served to the decoder by WordsFetch, and what it was asked.
struct FetchLog {
  std::array<uint32_t, 2> words{};
  uint16_t addr = 0;
  int asked1 = 0;          // calls with index 1
  bool wrongAddr = false;  // a call for another address than addr
} gFetch;

uint32_t WordsFetch(uint16_t a, int n) {
  if (a != gFetch.addr) gFetch.wrongAddr = true;
  if (n != 0) ++gFetch.asked1;
  return gFetch.words[n != 0 ? 1 : 0];
}

// Runs disasm56 on an output stream in memory and returns what it wrote.
std::string Disassemble(uint16_t a, Fetch56 F, int* len) {
  char* text = nullptr;
  size_t size = 0;
  FILE* fd = open_memstream(&text, &size);
  if (fd == nullptr) return "open_memstream failed";
  *len = disasm56(a, F, fd);
  std::fclose(fd);
  std::string out(text, size);
  std::free(text);
  return out;
}

struct Row {
  uint16_t addr;
  std::vector<uint32_t> words;  // instruction word, extension word if any
  const char* line;             // without the line end
  int len;
};

// Second word served to one-word instructions: never part of their line.
constexpr uint32_t kUnused = 0xABCDEF;

const Row kRows[] = {
    // Instructions without a parallel move.
    {0, {0x000000}, "0000: 000000\t\tnop", 1},
    {0, {0x000200}, "0000: 000200\t\tdebug", 1},
    {0, {0x00030A}, "0000: 00030A\t\tdebugeq", 1},
    {0, {0x0003B9}, "0000: 0003B9\t\tandi\t#$0003,ccr", 1},
    {0, {0x00FFFA}, "0000: 00FFFA\t\tori\t#$00ff,omr", 1},
    {0, {0x0105C0}, "0000: 0105C0\t\tmpy\ty1,#5,a", 1},
    {0, {0x018040}, "0000: 018040\t\tdiv\tx0,a", 1},
    {0, {0x01D815}, "0000: 01D815\t\tnorm\tr0,a", 1},
    {0, {0x020010}, "0000: 020010\t\ttcc\tb,a", 1},
    {0, {0x03A041}, "0000: 03A041\t\tteq\tx0,a\tr0,r1", 1},
    {0, {0x045813}, "0000: 045813\t\tlua\t(r0)+,r3", 1},
    {0, {0x04C4B9}, "0000: 04C4B9\t\tmove\tx0,sr", 1},
    {0, {0x0505B9}, "0000: 0505B9\t\tmove\t#$05,sr", 1},
    {0, {0x050339}, "0000: 050339\t\tmove\tsr,X:<03", 1},
    {0, {0x05F439, 0x001234}, "0000: 05F439 001234\tmove\t#$001234,sr", 2},
    {0, {0x0600A3}, "0000: 0600A3\t\trep\t#768", 1},
    {0, {0x061080, 0x000100}, "0000: 061080 000100\tdo\t#16,$0100", 2},
    {0, {0x070084}, "0000: 070084\t\tmovem\t???", 1},
    {0, {0x075884}, "0000: 075884\t\tmovem\tx0,P:(r0)+", 1},
    {0, {0x0A0005}, "0000: 0A0005\t\tbclr\t#5,X:<$00", 1},
    {0, {0x0A4064}, "0000: 0A4064\t\tbset\t#4,Y:(r0)-n0", 1},
    {0, {0x0A8580, 0x001234}, "0000: 0A8580 001234\tjclr\t#0,x:<<$ffc5,$1234", 2},
    {0, {0x0AC423, 0x001234}, "0000: 0AC423 001234\tjset\t#3,x0,$1234", 2},
    {0, {0x0AF080, 0x000040}, "0000: 0AF080 000040\tjmp\t>$0040", 2},
    {0, {0x0AD880}, "0000: 0AD880\t\tjmp\t(r0)+", 1},
    {0, {0x0AF0AA, 0x001234}, "0000: 0AF0AA 001234\tjeq \t$1234", 2},
    {0, {0x0BF0A3, 0x001234}, "0000: 0BF0A3 001234\tjspl \t$1234", 2},
    {0, {0x0C0043}, "0000: 0C0043\t\tjmp\t<$43", 1},
    {0, {0x0E3123}, "0000: 0E3123\t\tjpl\t<$123", 1},
    // Parallel moves and data ALU operations.
    {0, {0x200013}, "0000: 200013\t\tclr\ta", 1},
    {0, {0x200001}, "0000: 200001\t\ttfr\tb,a", 1},
    {0, {0x20000D}, "0000: 20000D\t\tcmp\ta,b", 1},
    {0, {0x200004}, "0000: 200004\t\t???\ta", 1},
    {0, {0x200020}, "0000: 200020\t\tadd\tX,a", 1},
    {0, {0x200022}, "0000: 200022\t\tasr\ta", 1},
    {0, {0x200032}, "0000: 200032\t\tasl\ta", 1},
    {0, {0x20004E}, "0000: 20004E\t\tand\tx0,b", 1},
    {0, {0x2000B8}, "0000: 2000B8\t\tmpy\ty1,y0,b", 1},
    {0, {0x2000C7}, "0000: 2000C7\t\tmacr\t-x0,y1,a", 1},
    {0, {0x21EE00}, "0000: 21EE00\t\tmove\tb,a", 1},
    {0, {0x204800}, "0000: 204800\t\tmove\t(r0)+n0", 1},
    {0, {0x2C0500}, "0000: 2C0500\t\tmove\t#$05,a1", 1},
    {0, {0x44F400, 0x1F000A}, "0000: 44F400 1f000a\tmove\t#$1f000a,x0", 2},
    {0, {0x445800}, "0000: 445800\t\tmove\tx0,X:(r0)+", 1},
    {0, {0x4C5800}, "0000: 4C5800\t\tmove\tx0,Y:(r0)+", 1},
    {0, {0x460500}, "0000: 460500\t\tmove\ty0,X:<$05", 1},
    {0, {0x4E8000}, "0000: 4E8000\t\tmove\tY:<$00,y0", 1},
    {0, {0x400500}, "0000: 400500\t\tmove\ta10,L:<$05", 1},
    {0, {0x485800}, "0000: 485800\t\tmove\ta,L:(r0)+", 1},
    {0, {0x10C000}, "0000: 10C000\t\tmove\ta,x0\tY:(r0)-n0,y0", 1},
    {0, {0x1C8000}, "0000: 1C8000\t\tmove\tX:(r0)-n0,b\ta,y0", 1},
    {0, {0xF09800}, "0000: F09800\t\tmove\tX:(r0)+,x0\tY:(r4)+,y0", 1},
    {0, {0xC0D8C4}, "0000: C0D8C4\t\tmpy\t-x0,y1,a\tX:(r0)+,x0\tY:(r6),y0", 1},
    {0, {0x088000}, "0000: 088000\t\tmove\ty0,a\ta,Y:(r0)-n0", 1},
    {0, {0x083D00}, "0000: 083D00\t\tmove\ta,X:-(r5)\tx0,a", 1},
    {0, {0x08C43D}, "0000: 08C43D\t\tmovep\tx0,X:<<$fffd", 1},
    {0, {0x08D87C}, "0000: 08D87C\t\tmovep\tP:(r0)+,X:<<$fffc", 1},
    {0, {0x084E3D}, "0000: 084E3D\t\tmovep\tX:<<$fffd,a", 1},
    // Source field JJJ: 101 is y0, 110 is x1.
    {0, {0x200050}, "0000: 200050\t\tadd\ty0,a", 1},
    {0, {0x200060}, "0000: 200060\t\tadd\tx1,a", 1},
    {0, {0x020050}, "0000: 020050\t\ttcc\ty0,a", 1},
    // Conditional jumps through an effective address are one word unless
    // the address is absolute.
    {0, {0x0AC8A0}, "0000: 0AC8A0\t\tjcc \t(r0)+n0", 1},
    {0, {0x0BD9A0}, "0000: 0BD9A0\t\tjscc \t(r1)+", 1},
    // Double moves: bit 15 directs the X move, bit 22 the Y move; mode 00
    // is (Rn).
    {0, {0x908800}, "0000: 908800\t\tmove\tX:(r0)+n0,x0\ty0,Y:(r4)+n4", 1},
    {0, {0xD00800}, "0000: D00800\t\tmove\tx0,X:(r0)+n0\tY:(r4)+n4,y0", 1},
    {0, {0x900000}, "0000: 900000\t\tmove\tx0,X:(r0)\ty0,Y:(r4)+n4", 1},
    // X register r4 to r7: Y uses r0 to r3.
    {0, {0xF09C00}, "0000: F09C00\t\tmove\tX:(r4)+,x0\tY:(r0)+,y0", 1},
    // Absolute address with a space letter keeps the prefix.
    {0, {0x45F000, 0x001234}, "0000: 45F000 001234\tmove\tX:>$1234,x1", 2},
    // Loop counts 0 and 4095.
    {0, {0x060080, 0x000010}, "0000: 060080 000010\tdo\t#0,$0010", 2},
    {0, {0x06FF8F, 0x000100}, "0000: 06FF8F 000100\tdo\t#4095,$0100", 2},
    // Top byte 0x20 with no move and no operation.
    {0, {0x200000}, "0000: 200000\t\tmove", 1},
    // Address in upper case; bits above the 24 of a word are ignored.
    {0xABCD, {0x000000}, "ABCD: 000000\t\tnop", 1},
    {0x1F2E, {0x7F05F439, 0xFF001234}, "1F2E: 05F439 001234\tmove\t#$001234,sr", 2},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.line; }

class Disasm56Rows : public ::testing::TestWithParam<Row> {};

TEST_P(Disasm56Rows, WritesLineAndReturnsLength) {
  const Row& row = GetParam();
  gFetch = FetchLog{};
  gFetch.addr = row.addr;
  gFetch.words = {row.words[0], row.words.size() > 1 ? row.words[1] : kUnused};
  int len = 0;
  const std::string out = Disassemble(row.addr, WordsFetch, &len);
  EXPECT_EQ(out, std::string(row.line) + "\n");
  EXPECT_EQ(len, row.len);
  EXPECT_EQ(gFetch.asked1 > 0, row.len == 2);
  EXPECT_FALSE(gFetch.wrongAddr);
}

INSTANTIATE_TEST_SUITE_P(Lines, Disasm56Rows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "w%06X_%zu",
                                         static_cast<unsigned>(info.param.words[0] & 0xFFFFFF), info.index);
                           return std::string(name);
                         });

// A program in memory at 0x0000, for stepping with the returned length.
std::vector<uint32_t> gProgram;

uint32_t ProgramFetch(uint16_t a, int n) {
  const size_t i = static_cast<size_t>(a) + (n != 0 ? 1 : 0);
  return i < gProgram.size() ? gProgram[i] : 0;
}

TEST(Disasm56, SteppingByLengthVisitsEachInstruction) {
  gProgram = {0x05F439, 0x001234, 0x000000, 0x061080, 0x000100, 0x0C0043};
  std::string all;
  for (uint16_t a = 0; a < gProgram.size();) {
    int len = 0;
    all += Disassemble(a, ProgramFetch, &len);
    a = static_cast<uint16_t>(a + len);
  }
  EXPECT_EQ(all,
            "0000: 05F439 001234\tmove\t#$001234,sr\n"
            "0002: 000000\t\tnop\n"
            "0003: 061080 000100\tdo\t#16,$0100\n"
            "0005: 0C0043\t\tjmp\t<$43\n");
}

TEST(Disasm56, RegisterFieldsFollowTheSixBitNumbering) {
  const std::array<const char*, 64> expected = {
      "???", "???", "???", "???", "x0",  "x1",  "y0",  "y1",  "a0",  "b0",  "a2",  "b2",  "a1",
      "b1",  "a",   "b",   "r0",  "r1",  "r2",  "r3",  "r4",  "r5",  "r6",  "r7",  "n0",  "n1",
      "n2",  "n3",  "n4",  "n5",  "n6",  "n7",  "m0",  "m1",  "m2",  "m3",  "m4",  "m5",  "m6",
      "m7",  "???", "???", "???", "???", "???", "???", "???", "???", "???", "???", "???", "???",
      "???", "???", "???", "???", "???", "sr",  "omr", "sp",  "ssh", "ssl", "la",  "lc"};
  for (int d = 0; d < 64; ++d) {
    EXPECT_STREQ(D6enc(d), expected[static_cast<size_t>(d)]) << d;
    if (d < 32) {
      EXPECT_STREQ(D5enc(d), expected[static_cast<size_t>(d)]) << d;
    }
  }
  // Fields outside the tables name no register.
  for (int d : {32, 40, 63, 1000, -1}) EXPECT_STREQ(D5enc(d), "???") << d;
  for (int d : {64, 100, -1}) EXPECT_STREQ(D6enc(d), "???") << d;
}

TEST(Disasm56, TextStopsAtTheEndOfTheBuffer) {
  Dis56 d;
  const std::string chunk(100, 'x');
  d.put(chunk);
  EXPECT_EQ(d.Dp, 100);
  d.put(chunk);
  EXPECT_EQ(d.Dp, static_cast<int>(d.DABUF.size()) - 1);
  d.put("more");
  d.put('c');
  d.hex(0xABC, 6);
  d.dec(4095);
  EXPECT_EQ(d.Dp, static_cast<int>(d.DABUF.size()) - 1);
  EXPECT_EQ(d.text(), std::string(100, 'x') + std::string(27, 'x'));
  // The next instruction starts from an empty text.
  gFetch = FetchLog{};
  gFetch.words = {0x200013, kUnused};
  int len = 0;
  EXPECT_EQ(Disassemble(0, WordsFetch, &len), "0000: 200013\t\tclr\ta\n");
}

// Hex and decimal fields at their widths, zero and maximal values.
TEST(Disasm56, NumberFieldsAsPrintfGivesThem) {
  struct Case {
    std::uint32_t v;
    int digits;
    const char* text;
  };
  for (const Case& c :
       {Case{0, 0, "0"}, Case{0, 2, "00"}, Case{0, 4, "0000"}, Case{0, 6, "000000"}, Case{0xF, 2, "0f"},
        Case{0xFF, 2, "ff"}, Case{0x1FF, 2, "1ff"}, Case{0xFFF, 0, "fff"}, Case{0xABCDEF, 4, "abcdef"},
        Case{0xFFFFFF, 6, "ffffff"}, Case{0x10, 6, "000010"}, Case{0xFFFFFFFF, 0, "ffffffff"}}) {
    Dis56 d;
    d.hex(c.v, c.digits);
    EXPECT_EQ(d.text(), c.text) << c.v << " " << c.digits;
  }
  for (unsigned v : {0u, 9u, 10u, 31u, 4095u, 4294967295u}) {
    Dis56 d;
    d.dec(v);
    EXPECT_EQ(d.text(), std::to_string(v));
  }
}

// Words served by the context fetch: the words of a run, and false past it.
struct WordRun {
  std::vector<uint32_t> words;
  uint16_t start = 0;
  int asked1 = 0;
};

bool RunFetch(void* ctx, uint16_t a, int n, uint32_t& w) {
  auto* r = static_cast<WordRun*>(ctx);
  const size_t i = static_cast<uint16_t>(a - r->start) + static_cast<size_t>(n != 0);
  if (n != 0) ++r->asked1;
  if (i >= r->words.size()) return false;
  w = r->words[i];
  return true;
}

std::string Line(WordRun& run, uint16_t a, int* len) {
  Dis56 d;
  *len = disasm56(d, a, RunFetch, &run);
  char line[kDis56LineChars];
  return std::string(line, dis56_line(d, line));
}

// A two-word instruction whose second word is missing shows the word there
// is and marks the operand; every class that takes an extension word.
TEST(Disasm56, CutInstructionShowsNoInventedWord) {
  struct Cut {
    uint32_t word;
    const char* line;
  };
  const Cut cuts[] = {
      {0x0AF080, "0000: 0AF080\t\tjmp\t>$????\n"},       {0x05F439, "0000: 05F439\t\tmove\t#$??????,sr\n"},
      {0x44F400, "0000: 44F400\t\tmove\t#$??????,x0\n"}, {0x45F000, "0000: 45F000\t\tmove\tX:>$????,x1\n"},
      {0x061080, "0000: 061080\t\tdo\t#16,$????\n"},     {0x0A8580, "0000: 0A8580\t\tjclr\t#0,x:<<$ffc5,$????\n"},
      {0x0AF0AA, "0000: 0AF0AA\t\tjeq \t$????\n"},       {0x08F4B0, "0000: 08F4B0\t\tmovep\t#$??????,X:<<$fff0\n"},
  };
  for (const Cut& c : cuts) {
    WordRun run{{c.word}, 0, 0};
    int len = 0;
    EXPECT_EQ(Line(run, 0, &len), c.line);
    EXPECT_EQ(len, 1) << c.line;
    EXPECT_GT(run.asked1, 0) << c.line;
    Dis56 d;
    disasm56(d, 0, RunFetch, &run);
    EXPECT_TRUE(d.cut) << c.line;
  }
  // With the word there, the same instruction is whole.
  WordRun whole{{0x0AF080, 0x000040}, 0, 0};
  int len = 0;
  EXPECT_EQ(Line(whole, 0, &len), "0000: 0AF080 000040\tjmp\t>$0040\n");
  EXPECT_EQ(len, 2);
  // A one-word instruction at the end is not cut, and asks for nothing more.
  WordRun last{{0x00000C}, 0, 0};
  EXPECT_EQ(Line(last, 0, &len), "0000: 00000C\t\trts\n");
  EXPECT_EQ(last.asked1, 0);
}

// The table-built text against the printf form: every top byte with many
// random low parts, extension words 0, FFFFFF and random; the same lines,
// lengths and fetches.
TEST(Disasm56, SameLinesAsThePrintfForm) {
  std::mt19937 rng(0x17);
  char* text = nullptr;
  size_t size = 0;
  FILE* fd = open_memstream(&text, &size);
  ASSERT_NE(fd, nullptr);
  char* ref = nullptr;
  size_t refSize = 0;
  FILE* rf = open_memstream(&ref, &refSize);
  ASSERT_NE(rf, nullptr);
  for (uint32_t top = 0; top < 256; ++top) {
    for (int i = 0; i < 2000; ++i) {
      gFetch = FetchLog{};
      gFetch.addr = static_cast<uint16_t>(rng());
      const uint32_t ext = i % 3 == 0 ? 0 : i % 3 == 1 ? 0xFFFFFF : static_cast<uint32_t>(rng());
      gFetch.words = {top << 16 | (static_cast<uint32_t>(rng()) & 0xFFFF), ext};
      const int len = disasm56(gFetch.addr, WordsFetch, fd);
      const int asked = gFetch.asked1;
      gFetch.asked1 = 0;
      const int refLen = printf_form::disasm56(gFetch.addr, WordsFetch, rf);
      ASSERT_EQ(len, refLen) << std::hex << gFetch.words[0];
      ASSERT_EQ(asked > 0, gFetch.asked1 > 0) << std::hex << gFetch.words[0];
    }
  }
  std::fclose(fd);
  std::fclose(rf);
  const std::string expected(ref, refSize);
  std::free(ref);
  // Compared line by line, so a difference names its instruction.
  std::istringstream got(std::string(text, size)), want(expected);
  std::string g, w;
  while (std::getline(want, w)) {
    ASSERT_TRUE(std::getline(got, g));
    ASSERT_EQ(g, w);
  }
  EXPECT_FALSE(std::getline(got, g));
  std::free(text);
}

TEST(Disasm56, RandomWordsGiveOneWellFormedLine) {
  std::mt19937 rng(0x56000);
  char* text = nullptr;
  size_t size = 0;
  FILE* fd = open_memstream(&text, &size);
  ASSERT_NE(fd, nullptr);
  size_t start = 0;
  for (int i = 0; i < 300000; ++i) {
    gFetch = FetchLog{};
    gFetch.addr = static_cast<uint16_t>(rng());
    // Also words with bits above the 24 set.
    gFetch.words = {static_cast<uint32_t>(rng()) >> (i % 2 ? 0 : 8), static_cast<uint32_t>(rng())};
    const int len = disasm56(gFetch.addr, WordsFetch, fd);
    std::fflush(fd);
    const std::string line(text + start, size - start);
    start = size;
    ASSERT_TRUE(len == 1 || len == 2) << line;
    ASSERT_EQ(gFetch.asked1 > 0, len == 2) << line;
    ASSERT_FALSE(gFetch.wrongAddr) << line;
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    ASSERT_EQ(line.find('\0'), std::string::npos) << line;
    char head[32];
    std::snprintf(head, sizeof head, "%04X: %06X", static_cast<unsigned>(gFetch.addr),
                  static_cast<unsigned>(gFetch.words[0] & 0xFFFFFF));
    if (len == 2)
      std::snprintf(head + 12, sizeof head - 12, " %06x\t", static_cast<unsigned>(gFetch.words[1] & 0xFFFFFF));
    else std::snprintf(head + 12, sizeof head - 12, "\t\t");
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  }
  std::fclose(fd);
  std::free(text);
}

// P memory blocks of a load file: "_DATA P addr" then lines of hex words.
std::vector<std::pair<uint16_t, std::vector<uint32_t>>> ReadPBlocks(const std::string& path) {
  std::vector<std::pair<uint16_t, std::vector<uint32_t>>> blocks;
  std::ifstream in(path);
  std::string line;
  bool inP = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) continue;
    if (first[0] == '_') {
      std::string space, addr;
      inP = first == "_DATA" && (fields >> space >> addr) && space == "P";
      if (inP) blocks.push_back({static_cast<uint16_t>(std::stoul(addr, nullptr, 16)), {}});
      continue;
    }
    if (!inP) continue;
    for (std::string w = first;;) {
      blocks.back().second.push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
      if (!(fields >> w)) break;
    }
  }
  return blocks;
}

// Code from the chip maker's assembler decodes without "???", instruction
// boundaries fall on the block ends, and known instructions read right.
TEST(Disasm56, RealAssembledCode) {
  struct Expect {
    const char* file;
    std::vector<std::string> lines;
  };
  const Expect files[] = {
      {"mono.lod",
       {"00E0: 448000\t\tmove\tX:<$00,x0\n", "00E1: 568100\t\tmove\tX:<$01,a\n",
        "0370: 0A01EC 000376\tjset\t#12,Y:<$01,$0376\n", "0374: 0A0064\t\tbset\t#4,Y:<$00\n",
        "037A: 5F0100\t\tmove\tb,Y:<$01\n", "037C: 408000\t\tmove\tL:<$00,a10\n"}},
      {"sloader.lod",
       {"0000: 0AF080 000180\tjmp\t>$0180\n", "0480: 08F4B0 000302\tmovep\t#$000302,X:<<$fff0\n",
        "0486: 0BF080 0001bb\tjsr\t>$01bb\n", "049C: 0AE080\t\tjmp\t(r0)\n", "04A4: 218600\t\tmove\ta1,y0\n",
        "04A9: 2E5955\t\tcmp\ty0,a\t#$59,a\n", "04AA: 0AF0AA 0001b3\tjeq \t$01b3\n",
        "04B1: 07588D\t\tmovem\tb1,P:(r0)+\n", "04BB: 0AB182 0001bb\tjclr\t#2,x:<<$fff1,$01bb\n",
        "04BD: 084E36\t\tmovep\tX:<<$fff6,a\n", "04C8: 06C400 0001df\tdo\tx0,$01df\n"}},
  };
  const std::string dir = KEL2_REALWORLD_DIR;
  ASSERT_TRUE(std::ifstream(dir + "/README.md")) << "real-world files not found in " << dir;
  for (const Expect& f : files) {
    const auto blocks = ReadPBlocks(dir + "/" + f.file);
    ASSERT_FALSE(blocks.empty()) << f.file;
    std::string all;
    for (const auto& [start, words] : blocks) {
      gProgram.assign(start, 0);
      gProgram.insert(gProgram.end(), words.begin(), words.end());
      uint16_t a = start;
      while (a < gProgram.size()) {
        int len = 0;
        const std::string line = Disassemble(a, ProgramFetch, &len);
        EXPECT_EQ(line.find("???"), std::string::npos) << f.file << ": " << line;
        all += line;
        a = static_cast<uint16_t>(a + len);
      }
      EXPECT_EQ(a, gProgram.size()) << f.file << " block at " << start;
    }
    for (const std::string& line : f.lines)
      EXPECT_NE(all.find(line), std::string::npos) << f.file << ": " << line << all;
  }
}

}  // namespace
}  // namespace kel2
