// The transputer decoder and the U command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "programs/lurk/tdisasm.h"
#include "programs/lurk/tests/lurk_fixture.h"

namespace kel2::lurk {
namespace {

using test::commands;
using test::LurkBoard;

// Lists `bytes` from `at` until they are used up.
std::string listing(const std::vector<std::uint8_t>& bytes, std::uint32_t at = 0x80000070u) {
  // One state serves the whole listing, since the cycle total and a pending ldc value carry over
  // from line to line.
  tdis::ListState st;
  std::string out;
  const std::uint32_t start = at;
  // Returns -1 past the last byte. The unsigned subtraction also turns an address below start into
  // a large offset, so one comparison covers both ends.
  tdis::Fetch fetch = [&](std::uint32_t a) { return a - start < bytes.size() ? bytes[a - start] : -1; };
  while (at - start < bytes.size()) {
    // decode moves `at` past the instruction, so the line's own address is saved first.
    // format_line needs both, as jump targets count from the next instruction.
    std::uint32_t here = at;
    tdis::Decoded d = tdis::decode(at, fetch);
    tdis::format_line(here, d, at, st, out);
  }
  return out;
}

struct LineCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* text;
};
class Lines : public ::testing::TestWithParam<LineCase> {};
TEST_P(Lines, DecodeAndFormat) { EXPECT_EQ(listing(GetParam().bytes), GetParam().text) << GetParam().name; }
// The number in brackets is a running cycle total. In the first case 60 BD builds the operand
// FFFFFFFD, shown as -3, and 21 0A is a jump of 1A from the next address: 80000076 + 1A =
// 80000090. ldpi adds the pending ldc value to the next address: 8 + 80000073 = 8000007B. With an
// adc between them the value is 4 + 2 = 6, giving 8000007A. fpentry looks up the pending value as
// a name if it is below A0, and prints <nd> otherwise.
INSTANTIATE_TEST_SUITE_P(
    Lurk, Lines,
    ::testing::Values(
        LineCase{"ajw, mint, j",
                 {0x60, 0xBD, 0x24, 0xF2, 0x21, 0x0A},
                 "80000070:  60bd         (   2)      ajw\t-3\n80000072:  24f2         (   4)     mint\n"
                 "80000074:  210a         (   8)        j\t80000090\n"},
        LineCase{"ldc 0 and lb are two lines",
                 {0x40, 0xF1},
                 "80000070:  40           (   1)      ldc\t0\n80000071:  f1           (   6)       lb\n"},
        LineCase{"two prefixes", {0x2A, 0x2B, 0x4C}, "80000070:  2a2b4c       (   3)      ldc\t0xabc\n"},
        LineCase{
            "ldc 8 then ldpi",
            {0x48, 0x21, 0xFB},
            "80000070:  48           (   1)      ldc\t8\n80000071:  21fb         (   4)     ldpi\t[8000007B]\n"},
        LineCase{
            "ldc 9C then fpentry",
            {0x29, 0x4C, 0x2A, 0xFB},
            "80000070:  294c         (   2)      ldc\t0x9c\n80000072:  2afb         (   3)  fpentry:fpuclrerr\n"},
        LineCase{"ldc A0 then fpentry",
                 {0x2A, 0x40, 0x2A, 0xFB},
                 "80000070:  2a40         (   2)      ldc\t0xa0\n80000072:  2afb         (   3)  fpentry:<nd>\n"},
        LineCase{"ldc -1 then fpentry: below 0xA0 is unsigned",
                 {0x60, 0x4F, 0x2A, 0xFB},
                 "80000070:  604f         (   2)      ldc\t-1\n80000072:  2afb         (   3)  fpentry:<nd>\n"},
        LineCase{"ret draws the separator and restarts the count",
                 {0x22, 0xF0, 0x40},
                 "80000070:  22f0         (   6)      ret\n--------------------\n"
                 "80000072:  40           (   1)      ldc\t0\n"},
        LineCase{"more than six bytes show six",
                 {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x47},
                 "80000070:  212223242526 (   7)      ldc\t0x1234567\n"},
        LineCase{"negative opr is undefined and restarts the count",
                 {0x40, 0x60, 0xF0},
                 "80000070:  40           (   1)      ldc\t0\n80000071:  60f0         (   0)    --undef--\n"},
        LineCase{"ldc 0x80000000",
                 {0x28, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x40},
                 "80000070:  282020202020 (   8)      ldc\t0x80000000\n"},
        LineCase{"adc adds to the ldc for ldpi",
                 {0x44, 0x82, 0x21, 0xFB},
                 "80000070:  44           (   1)      ldc\t4\n80000071:  82           (   2)      adc\t2\n"
                 "80000072:  21fb         (   5)     ldpi\t[8000007A]\n"},
        LineCase{"call and cj targets",
                 {0x93, 0xA0},
                 "80000070:  93           (   7)     call\t80000074\n"
                 "80000071:  a0           (  10)       cj\t80000072\n"},
        LineCase{"no fixed time restarts the count",
                 {0x40, 0x22, 0xFB},
                 "80000070:  40           (   1)      ldc\t0\n80000071:  22fb         (   0)      tin\n"},
        LineCase{
            "ldc at the edges of the decimal form",
            {0x4F, 0x21, 0x40, 0x60, 0x41, 0x60, 0x40},
            "80000070:  4f           (   1)      ldc\t15\n80000071:  2140         (   3)      ldc\t0x10\n"
            "80000073:  6041         (   5)      ldc\t-15\n80000075:  6040         (   7)      ldc\t0xfffffff0\n"},
        LineCase{"opr above 0xBF", {0x2C, 0xF0}, "80000070:  2cf0         (   0)    --undef--\n"}));

TEST(LurkDisasm, PrefixRunIsCutAtSixtyFourBytes) {
  std::vector<std::uint8_t> spaces(100, 0x20);
  std::string out = listing(spaces);
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "80000070:  202020202020 (  63)     pfix\t0x0\n");
  // The cut line used 64 bytes, so the next starts at 80000070 + 40 = 800000B0, and the remaining
  // 36 prefixes are not lost.
  EXPECT_EQ(out.substr(out.find('\n') + 1, 9), "800000B0:");
  std::vector<std::uint8_t> nfix(64, 0x6F);
  EXPECT_EQ(listing(nfix), "80000070:  6f6f6f6f6f6f (  63)     nfix\t0xf0f0f0f0\n");
}

TEST(LurkDisasm, NameAndCycleTablesHaveTheirSizes) {
  EXPECT_STREQ(tdis::secondary[0x42], "mint");
  EXPECT_STREQ(tdis::secondary[0xBF], "stconf");
  EXPECT_STREQ(tdis::secondary[0x11], "???");
  // The first 16 entries belong to the direct functions, so operation n is found at 16 + n; B4 is
  // the last one the formatter looks up.
  EXPECT_EQ(tdis::cycletab[16 + 0xB4], 2);
  // -99 marks an operation without a fixed time; 2B is the tin that restarts the count in the
  // table above.
  EXPECT_EQ(tdis::cycletab[16 + 0x2B], -99);
  EXPECT_STREQ(tdis::fpentry_name(0x2C), "ldshadow");
  EXPECT_STREQ(tdis::fpentry_name(0x10), "???");
}

TEST(LurkDisasm, UListsSixteenLinesAndAnEmptyLineContinuesTheCount) {
  LurkBoard b({"tnet_boot_0=rom"});
  for (std::uint32_t i = 0; i < 64; ++i) b.board().t425().set_mem_byte(0x80000070u + i, 0x41);  // ldc 1
  std::string first = commands({"u"});
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 16);
  EXPECT_EQ(first.substr(0, first.find('\n')), "80000070:  41           (   1)      ldc\t1");
  std::string next = commands({""});
  // Each ldc 1 takes one cycle, so the first sixteen lines end at 16 and the continued listing
  // goes on with 17.
  EXPECT_EQ(next.substr(0, next.find('\n')), "80000080:  41           (  17)      ldc\t1");
  EXPECT_EQ(unasmaddr, 0x80000090u);
}

TEST(LurkDisasm, AZeroWordEndsTheListingAfterItsInstruction) {
  LurkBoard b({"tnet_boot_0=rom"});
  b.board().t425().set_mem_word(0x80000100u, 0x41414141u);
  b.board().t425().set_mem_word(0x80000104u, stopword);
  std::string out = commands({"u %100 20"});
  // The word before gives four one-byte instructions, and the stop word's first instruction is
  // still listed as the fifth line, although 20 hex lines were asked for.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5);
}

TEST(LurkDisasm, WithSixteenBitLinksOnlyAZeroHalfwordStops) {
  LurkBoard b({"tnet_node_1=t2", "tnet_boot_1=rom", "adapter2=200", "adapter2_node=1.0"}, 0x200);
  linkwidth = 2;
  b.board().t425().set_mem_word(0x8100, 0x01CB, 1);
  b.board().t425().set_mem_word(0x8102, 0x01CB, 1);
  b.board().t425().set_mem_word(0x8104, 0x4141, 1);
  std::string out = commands({"u 8100 6"});
  // The bytes CB 01 CB 01 41 41 are six one-byte instructions, so the full count is listed.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);  // 01CB01CB is not a stop on a 16-bit link
  // The halfword at 8106 was not written and is zero, so the listing ends after one line.
  out = commands({"u 8106 6"});
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(LurkDisasm, TheWindowIsKeptAndNotRefreshedByWrites) {
  LurkBoard b({"tnet_boot_0=rom"});
  for (std::uint32_t i = 0; i < 32; ++i) b.board().t425().set_mem_byte(0x80000100u + i, 0x41);
  commands({"u %100 1"});
  // Changes memory under the window the first u has read. The listing below must still show the
  // old 41, and the trace, opened after this write, must hold no peek.
  commands({"w %104 42424242"});
  kel2::test::CapturedTrace trace;
  std::string out = commands({"u %104 1"});
  EXPECT_EQ(out.substr(0, out.find('\n')), "80000104:  41           (   1)      ldc\t1");
  EXPECT_TRUE(test::peeked(trace.text()).empty());
}

TEST(LurkDisasm, BadLineCountIsReported) {
  LurkBoard b({"tnet_boot_0=rom"});
  EXPECT_EQ(commands({"u %100 1z"}), " !!! Error: Illegal hex value in nlines\n !!! Error\n");
}

// The listing formatter as it was before it wrote into a line buffer
// (appending to the string piece by piece), kept to compare the two.
namespace reference {

// Writes at least one digit, padded with zeros to `digits`; 0 means no padding. Digits are
// gathered lowest first and written out backwards.
void hex(std::string& out, std::uint32_t v, int digits, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char b[8];
  int n = 0;
  do {
    b[n++] = d[v & 0xF];
    v >>= 4;
  } while (v && n < 8);
  for (int i = n; i < digits; ++i) out += '0';
  while (n) out += b[--n];
}
void dec(std::string& out, long v, int width) {
  char b[24];
  int n = 0;
  // Negating as unsigned is defined even for the smallest long, whose positive value does not fit
  // in a long.
  unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    b[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  // The sign goes into the buffer before padding, so it counts towards the width: -3 at width 4
  // becomes two blanks and -3.
  if (v < 0) b[n++] = '-';
  for (int i = n; i < width; ++i) out += ' ';
  while (n) out += b[--n];
}
void name8(std::string& out, const char* name) {
  std::size_t len = std::strlen(name);
  // Right-aligns in eight columns: mint gets four blanks, and a name of eight or more characters
  // gets none and is written whole.
  for (std::size_t i = len; i < 8; ++i) out += ' ';
  out += name;
}

// `next` is the address after the instruction. The cycle total is updated before it is printed, so
// a line includes its own time. `st` must be the same object for consecutive lines.
void format_line(std::uint32_t at, const tdis::Decoded& d, std::uint32_t next, tdis::ListState& st,
                 std::string& out) {
  hex(out, at, 8, true);
  out += ":  ";
  std::int32_t idx = d.function < 15 ? d.function : -1;
  // The operand is unsigned, so a negative one such as FFFFFFF0 is far above B4 and leaves idx at
  // -1, which restarts the count.
  if (d.function == 15 && d.operand <= 0xB4) idx = 16 + static_cast<std::int32_t>(d.operand);
  if (idx < 0 || tdis::cycletab[static_cast<std::size_t>(idx)] == -99) {
    st.cycletotal = 0;
  } else {
    // Each byte before the last adds one cycle: 2A 2B 4C is 1 for ldc plus 2, giving 3. The sum is
    // narrowed to 16 bits, so a total past 32767 turns negative.
    st.cycletotal = static_cast<std::int16_t>(
        st.cycletotal + std::abs(tdis::cycletab[static_cast<std::size_t>(idx)]) + d.bytecount - 1);
  }
  out += d.field.data();
  out += " (";
  dec(out, st.cycletotal, 4);
  out += ") ";
  const char* name = tdis::mnemonics[static_cast<std::size_t>(d.function)];
  const long sop = static_cast<std::int32_t>(d.operand);
  // A cut run of prefixes has no final instruction, so the operand gathered so far is printed in
  // hex and a pending ldc is left alone.
  if (d.cut) {
    name8(out, name);
    out += "\t0x";
    hex(out, d.operand, 0, false);
  } else {
    switch (d.function) {
      case 0:
      case 9:
      case 10:
        name8(out, name);
        out += '\t';
        // The sum wraps at 32 bits, which lets a negative operand reach backwards. For the byte 93
        // at 80000070 it is 3 + 80000071 = 80000074.
        hex(out, d.operand + next, 8, true);
        break;
      case 4:
        name8(out, name);
        out += '\t';
        // Values from -15 to 15 are decimal; others are printed as unsigned hex, so -16 becomes
        // 0xfffffff0.
        if (sop > 15 || sop < -15) {
          out += "0x";
          hex(out, d.operand, 0, false);
        } else {
          dec(out, sop, 0);
        }
        // Kept for a later ldpi or fpentry, which take their meaning from the constant loaded
        // before them.
        st.ldcvalue = d.operand;
        st.ldcpending = true;
        break;
      case 15: {
        // Just noted here, because the separator must follow this line's newline; it is written at
        // the end of the function.
        if (d.operand == 0x20) st.separator = true;
        if (d.operand < 0xC0) name8(out, tdis::secondary[d.operand]);
        else out += "   --undef--";
        // Without a pending ldc the target is unknown, and ldpi is printed with its name alone.
        if (d.operand == 0x1B && st.ldcpending) {
          out += "\t[";
          hex(out, st.ldcvalue + next, 8, true);
          out += ']';
          st.ldcpending = false;
        } else if (d.operand == 0xAB) {
          out += ':';
          // The comparison is unsigned, so a loaded -1 is not below A0 and gives <nd>.
          out += st.ldcpending && st.ldcvalue < 0xA0 ? tdis::fpentry_name(st.ldcvalue) : "<nd>";
          st.ldcpending = false;
        }
        break;
      }
      default:
        name8(out, name);
        out += '\t';
        dec(out, sop, 0);
        // adc adjusts the pending constant, and functions 11 and 12 leave it valid. The other
        // functions that reach this default case drop it, so that a later ldpi does not use a
        // stale value.
        if (d.function == 8) {
          if (st.ldcpending) st.ldcvalue += d.operand;
        } else if (d.function != 11 && d.function != 12) {
          st.ldcpending = false;
        }
        break;
    }
  }
  out += '\n';
  // Zeroing the total after the line is written keeps ret's own time visible and starts the next
  // line from zero.
  if (st.separator) {
    out += "--------------------\n";
    st.cycletotal = 0;
    st.separator = false;
  }
}

}  // namespace reference

// Where two long texts first differ: that line of each ("" when equal), so
// that a failure shows one line and not a diff of megabytes.
std::string first_difference(const std::string& made, const std::string& expected) {
  if (made == expected) return "";
  std::size_t at = 0;
  while (at < made.size() && at < expected.size() && made[at] == expected[at]) ++at;
  // Searching from at - 1 finds the start of the line even when the difference is the newline
  // itself. The texts agree up to `at`, so the same start holds for both.
  std::size_t from = made.rfind('\n', at == 0 ? 0 : at - 1);
  from = from == std::string::npos ? 0 : from + 1;
  auto line = [&](const std::string& s) {
    // When no newline follows, find returns npos and the difference is huge; the limit of 160 then
    // applies.
    return s.substr(from, std::min<std::size_t>(s.find('\n', from) - from, 160));
  };
  return "made \"" + line(made) + "\", expected \"" + line(expected) + "\"";
}

// Random code: bytes of every kind, runs of prefixes (some past the cut at
// 64), ldc before ldpi and fpentry with small values, ret, and operations
// beyond the table; listed by the formatter and by the reference from
// random addresses and cycle counts near the int16 edges.
TEST(LurkDisasm, TheLineBufferFormatterWritesWhatThePieceByPieceOneDid) {
  // The fixed seed gives the same code on each run, so a failing line can be found again.
  std::mt19937 rng(13);
  std::vector<std::uint8_t> code;
  while (code.size() < (1u << 18)) {
    switch (rng() % 8) {
      case 0: code.insert(code.end(), rng() % 80, static_cast<std::uint8_t>(rng() % 2 ? 0x20 : 0x6F)); break;
      case 1: code.insert(code.end(), {static_cast<std::uint8_t>(0x40 | rng() % 16), 0x21, 0xFB}); break;
      case 2:
        code.insert(code.end(),
                    {static_cast<std::uint8_t>(0x20 | rng() % 10), static_cast<std::uint8_t>(rng()), 0x2A, 0xFB});
        break;
      case 3: code.insert(code.end(), {0x22, 0xF0}); break;
      // 2C followed by F0 to FF gives operations C0 to CF, just past the last named one, BF.
      case 4: code.insert(code.end(), {0x2C, static_cast<std::uint8_t>(0xF0 | rng() % 16)}); break;
      default: code.push_back(static_cast<std::uint8_t>(rng())); break;
    }
  }
  const std::uint32_t start = 0x80000000u + (rng() & 0x7FFFFFFF);
  // Offsets are taken by unsigned subtraction, so the code may run over the top of the address
  // space and go on at zero.
  auto fetch = [&](std::uint32_t a) { return a - start < code.size() ? code[a - start] : -1; };
  tdis::ListState now, then;
  // Close to 32767, so the 16-bit wrap of the total is reached within a few lines.
  now.cycletotal = then.cycletotal = 32700;
  std::string made, expected;
  std::size_t lines = 0;
  for (std::uint32_t at = start; at - start < code.size(); ++lines) {
    // Each decoder moves its own cursor, and the checks below require both to use the same bytes
    // before the lines are compared.
    std::uint32_t here = at, also = at;
    tdis::Decoded d = tdis::decode_with(at, fetch);
    tdis::Decoded e = tdis::decode(also, tdis::Fetch(fetch));
    ASSERT_EQ(also, at);
    ASSERT_EQ(std::string(d.field.data()), std::string(e.field.data()));
    tdis::format_line(here, d, at, now, made);
    reference::format_line(here, e, at, then, expected);
    // Comparing in batches keeps the strings short. The new random total goes to both states,
    // since different starts would make every count differ until the next restart.
    if (lines % 4096 == 0) {
      ASSERT_EQ(first_difference(made, expected), "");
      made.clear();
      expected.clear();
      now.cycletotal = then.cycletotal = static_cast<std::int16_t>(rng());
    }
  }
  EXPECT_EQ(first_difference(made, expected), "");
  // Guards against a decoder that swallows the code in a few lines, which would make the
  // comparison pass with little tested.
  EXPECT_GT(lines, 25000u);
}

}  // namespace
}  // namespace kel2::lurk
