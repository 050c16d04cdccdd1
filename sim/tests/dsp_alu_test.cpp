// The data ALU against the family manual's definitions: tables of
// operations with hand-worked operands and every condition code bit, the
// manual's own examples, reference computations with wide integers for
// carries, overflow and division, the data shifter/limiter in each scaling
// mode, the 16 conditions, and the decoding of every ALU byte and every
// data ALU word outside the parallel-move class against the disassembler.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dis56/disasm56.h"
#include "sim/models/dsp_alu.h"
#include "sim/tests/a56_assemble.h"

namespace kel2::sim {
namespace {

// A 56-bit accumulator from its three parts, sign-extended as DataAlu holds it.
constexpr std::int64_t acc(std::uint32_t a2, std::uint32_t a1, std::uint32_t a0) {
  const std::uint64_t bits = (std::uint64_t{a2 & 0xFF} << 48) | (std::uint64_t{a1} << 24) | a0;
  return static_cast<std::int64_t>(bits << 8) >> 8;
}

std::string hex56(std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "$%02X:%06X:%06X", static_cast<unsigned>((u >> 48) & 0xFF),
                static_cast<unsigned>((u >> 24) & 0xFFFFFF), static_cast<unsigned>(u & 0xFFFFFF));
  return buf;
}

constexpr std::uint32_t C = kSrC, V = kSrV, Z = kSrZ, N = kSrN, U = kSrU, E = kSrE, L = kSrL, S = kSrS;
constexpr std::uint32_t kDown = kSrS0, kUp = kSrS1;

struct Case {
  const char* what;
  std::uint8_t alu;  // the ALU byte
  std::int64_t a, b;
  std::uint32_t x0, x1, y0, y1;
  std::uint32_t sr;  // before
  std::int64_t want_a, want_b;
  std::uint32_t want_sr;
};

// Expected values worked by hand from the manual's definitions (see the
// header for the bit rules).  "keeps" notes mark bits set beforehand that
// the operation must leave alone.
const Case kCases[] = {
    // ADD / SUB and their carries and overflow.
    {"add x0,a", 0x40, 0, 0, 0x400000, 0, 0, 0, 0, acc(0, 0x400000, 0), 0, 0},
    {"add x0,a into the extension", 0x40, acc(0, 0x400000, 0), 0, 0x400000, 0, 0, 0, 0, acc(0, 0x800000, 0), 0, E},
    {"add x0,a overflows", 0x40, acc(0x7F, 0xFFFFFF, 0xFFFFFF), 0, 0x000001, 0, 0, 0, 0, acc(0x80, 0, 0xFFFFFF), 0,
     L | E | U | N | V},
    {"add x0,a carries to zero", 0x40, acc(0xFF, 0xFFFFFF, 0), 0, 0x000001, 0, 0, 0, 0, 0, 0, U | Z | C},
    {"add y0,b", 0x58, 0, acc(0, 0x100000, 5), 0, 0, 0x100000, 0, 0, 0, acc(0, 0x200000, 5), U},
    {"add x1,a", 0x60, 0, 0, 0, 0x200000, 0, 0, 0, acc(0, 0x200000, 0), 0, U},
    {"add y1,a", 0x70, 0, 0, 0, 0, 0, 0xE00000, 0, acc(0xFF, 0xE00000, 0), 0, U | N},
    {"add b,a", 0x10, acc(0, 1, 2), acc(0, 3, 4), 0, 0, 0, 0, 0, acc(0, 4, 6), acc(0, 3, 4), U},
    {"add a,b", 0x18, acc(0, 1, 2), acc(0, 3, 4), 0, 0, 0, 0, 0, acc(0, 1, 2), acc(0, 4, 6), U},
    {"add X,a (48-bit, sign-extended)", 0x20, 0, 0, 0x000001, 0xFFFFFF, 0, 0, 0, acc(0xFF, 0xFFFFFF, 1), 0, U | N},
    {"add Y,a", 0x30, acc(0, 0, 1), 0, 0, 0, 0xFFFFFF, 0x000000, 0, acc(0, 1, 0), 0, U},
    {"sub x0,a borrows", 0x44, 0, 0, 0x000001, 0, 0, 0, 0, acc(0xFF, 0xFFFFFF, 0), 0, U | N | C},
    {"sub x0,a overflows", 0x44, acc(0x80, 0, 0), 0, 0x000001, 0, 0, 0, 0, acc(0x7F, 0xFFFFFF, 0), 0,
     L | E | U | V},
    {"sub b,a", 0x14, acc(0, 5, 0), acc(0, 5, 0), 0, 0, 0, 0, C | V, 0, acc(0, 5, 0), U | Z},
    {"sub X,a", 0x24, acc(0, 0, 0x10), 0, 0x000001, 0, 0, 0, 0, acc(0, 0, 0xF), 0, U},
    {"adc X,a adds the carry", 0x21, acc(0, 0, 0xFFFFFF), 0, 0, 0, 0, 0, C, acc(0, 1, 0), 0, U},
    {"adc Y,b", 0x39, 0, acc(0, 0, 1), 0, 0, 1, 0, C, 0, acc(0, 0, 3), U},
    {"sbc X,a takes the carry", 0x25, 0, 0, 0, 0, 0, 0, C, acc(0xFF, 0xFFFFFF, 0xFFFFFF), 0, U | N | C},
    {"sbc Y,a without carry", 0x35, acc(0, 0, 9), 0, 0, 0, 2, 0, 0, acc(0, 0, 7), 0, U},
    // ADDR, SUBR, ADDL, SUBL.
    {"addr b,a", 0x02, acc(0, 0x400000, 0), acc(0, 0x100000, 0), 0, 0, 0, 0, 0, acc(0, 0x300000, 0),
     acc(0, 0x100000, 0), U},
    {"addr b,a halves a negative a", 0x02, acc(0xFF, 0xFFFFFF, 0xFFFFFE), 0, 0, 0, 0, 0, 0,
     acc(0xFF, 0xFFFFFF, 0xFFFFFF), 0, U | N},
    {"subr b,a", 0x06, acc(0, 0x400000, 0), acc(0, 0x200000, 0), 0, 0, 0, 0, 0, 0, acc(0, 0x200000, 0), U | Z},
    {"addl b,a", 0x12, acc(0, 0x100000, 0), acc(0, 1, 0), 0, 0, 0, 0, 0, acc(0, 0x200001, 0), acc(0, 1, 0), U},
    {"addl b,a: the shift changes bit 55", 0x12, acc(0x40, 0, 0), 0, 0, 0, 0, 0, 0, acc(0x80, 0, 0), 0,
     L | E | U | N | V},
    {"subl b,a", 0x16, acc(0, 0x100000, 0), acc(0, 0x200000, 0), 0, 0, 0, 0, 0, 0, acc(0, 0x200000, 0), U | Z},
    {"subl a,b (manual example)", 0x1E, acc(0, 0x004000, 0), acc(0, 0x005000, 0), 0, 0, 0, 0, 0,
     acc(0, 0x004000, 0), acc(0, 0x006000, 0), U},
    {"subl a,b borrows", 0x1E, acc(0, 0, 1), 0, 0, 0, 0, 0, 0, acc(0, 0, 1), acc(0xFF, 0xFFFFFF, 0xFFFFFF),
     U | N | C},
    // Compare, test, transfer, clear.
    {"cmp b,a", 0x05, acc(0, 0x100000, 0), acc(0, 0x200000, 0), 0, 0, 0, 0, 0, acc(0, 0x100000, 0),
     acc(0, 0x200000, 0), U | N | C},
    {"cmp x0,b equal", 0x4D, 0, acc(0, 0x123456, 0), 0x123456, 0, 0, 0, N | V, 0, acc(0, 0x123456, 0), U | Z},
    {"cmpm b,a equal magnitudes", 0x07, acc(0xFF, 0xC00000, 0), acc(0, 0x400000, 0), 0, 0, 0, 0, 0,
     acc(0xFF, 0xC00000, 0), acc(0, 0x400000, 0), U | Z},
    {"cmpm y1,a |a| < |y1|", 0x77, acc(0, 0x100000, 0), 0, 0, 0, 0, 0xE00000, 0, acc(0, 0x100000, 0), 0,
     U | N | C},
    {"tst a (manual example)", 0x03, acc(0x01, 0x020304, 0), 0, 0, 0, 0, 0, 0, acc(0x01, 0x020304, 0), 0, E | U},
    {"tst b zero: V cleared, C kept", 0x0B, 0, 0, 0, 0, 0, 0, V | C, 0, 0, U | Z | C},
    {"tfr b,a: all 56 bits, no CCR", 0x01, 0, acc(0x12, 0x345678, 0x9ABCDE), 0, 0, 0, 0, C | Z,
     acc(0x12, 0x345678, 0x9ABCDE), acc(0x12, 0x345678, 0x9ABCDE), C | Z},
    {"tfr x0,a sign-extends, clears a0", 0x41, acc(0, 0, 0x123456), 0, 0x812345, 0, 0, 0, 0,
     acc(0xFF, 0x812345, 0), 0, 0},
    {"tfr y1,b", 0x79, 0, 0, 0, 0, 0, 0x7FFFFF, 0, 0, acc(0, 0x7FFFFF, 0), 0},
    {"clr a keeps C and L", 0x13, acc(0x12, 0x345678, 0x9ABCDE), 0, 0, 0, 0, 0, C | V | N | E | L, 0, 0,
     L | U | Z | C},
    // Rounding: convergent, at the scaling mode's rounding bit.
    {"rnd a tie, even", 0x11, acc(0, 0x123456, 0x800000), 0, 0, 0, 0, 0, 0, acc(0, 0x123456, 0), 0, U},
    {"rnd a tie, odd", 0x11, acc(0, 0x123457, 0x800000), 0, 0, 0, 0, 0, 0, acc(0, 0x123458, 0), 0, U},
    {"rnd a above half", 0x11, acc(0, 0x123456, 0x800001), 0, 0, 0, 0, 0, 0, acc(0, 0x123457, 0), 0, U},
    {"rnd a below half", 0x11, acc(0, 0x123456, 0x7FFFFF), 0, 0, 0, 0, 0, 0, acc(0, 0x123456, 0), 0, U},
    {"rnd b negative tie", 0x19, 0, acc(0xFF, 0xFFFFFF, 0x800000), 0, 0, 0, 0, 0, 0, 0, U | Z},
    {"rnd a overflows", 0x11, acc(0x7F, 0xFFFFFF, 0x800000), 0, 0, 0, 0, 0, 0, acc(0x80, 0, 0), 0,
     L | E | U | N | V},
    {"rnd a scale down tie, even", 0x11, acc(0, 1, 0), 0, 0, 0, 0, 0, kDown, 0, 0, kDown | U | Z},
    {"rnd a scale down tie, odd", 0x11, acc(0, 3, 0), 0, 0, 0, 0, 0, kDown, acc(0, 4, 0), 0, kDown | U},
    {"rnd a scale down above half", 0x11, acc(0, 1, 1), 0, 0, 0, 0, 0, kDown, acc(0, 2, 0), 0, kDown | U},
    {"rnd a scale up tie, odd", 0x11, acc(0, 0, 0xC00000), 0, 0, 0, 0, 0, kUp, acc(0, 1, 0), 0, kUp | U},
    {"rnd a scale up tie, even", 0x11, acc(0, 0, 0x400000), 0, 0, 0, 0, 0, kUp, 0, 0, kUp | U | Z},
    {"rnd a scale up above half", 0x11, acc(0, 0, 0x400001), 0, 0, 0, 0, 0, kUp, acc(0, 0, 0x800000), 0, kUp | U},
    // Shifts and rotates.
    {"asl a", 0x32, acc(0, 0xC00000, 0), 0, 0, 0, 0, 0, 0, acc(1, 0x800000, 0), 0, E},
    {"asl a out of bit 55", 0x32, acc(0x80, 0, 1), 0, 0, 0, 0, 0, 0, acc(0, 0, 2), 0, L | U | V | C},
    {"asr a", 0x22, acc(0xFF, 0x800000, 1), 0, 0, 0, 0, 0, V, acc(0xFF, 0xC00000, 0), 0, U | N | C},
    {"lsl b (manual example)", 0x3B, 0, acc(0, 0xF01234, 0x13579B), 0, 0, 0, 0, 0, 0, acc(0, 0xE02468, 0x13579B),
     N | C},
    {"lsl a keeps E and U", 0x33, acc(0x12, 0x400000, 7), 0, 0, 0, 0, 0, E | U | V, acc(0x12, 0x800000, 7), 0,
     E | U | N},
    {"lsr a", 0x23, acc(0xFF, 0x800001, 0x123456), 0, 0, 0, 0, 0, N, acc(0xFF, 0x400000, 0x123456), 0, C},
    {"rol a through carry", 0x37, acc(0, 0x800000, 0), 0, 0, 0, 0, 0, 0, 0, 0, Z | C},
    {"rol a takes the carry in", 0x37, acc(0, 0x000001, 0), 0, 0, 0, 0, 0, C, acc(0, 0x000003, 0), 0, 0},
    {"ror a takes the carry in", 0x27, acc(0, 0x000001, 0), 0, 0, 0, 0, 0, C, acc(0, 0x800000, 0), 0, N | C},
    {"ror b", 0x2F, 0, acc(0x55, 0x000002, 0xABCDEF), 0, 0, 0, 0, 0, 0, acc(0x55, 0x000001, 0xABCDEF), 0},
    // ABS, NEG: C unchanged.
    {"abs a", 0x26, acc(0xFF, 0xC00000, 0), 0, 0, 0, 0, 0, C, acc(0, 0x400000, 0), 0, C},
    {"abs a (manual example)", 0x26, acc(0xFF, 0xFFFFFF, 0xFFFFF2), 0, 0, 0, 0, 0, 0, acc(0, 0, 0x00000E), 0, U},
    {"abs a of the most negative", 0x26, acc(0x80, 0, 0), 0, 0, 0, 0, 0, 0, acc(0x80, 0, 0), 0, L | E | U | N | V},
    {"neg a", 0x36, acc(0, 0x400000, 0), 0, 0, 0, 0, 0, C, acc(0xFF, 0xC00000, 0), 0, U | N | C},
    {"neg b zero", 0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 0, U | Z},
    {"neg a of the most negative", 0x36, acc(0x80, 0, 0), 0, 0, 0, 0, 0, 0, acc(0x80, 0, 0), 0, L | E | U | N | V},
    // Logical operations on bits 47-24.
    {"not a", 0x17, acc(0x12, 0xF0F0F0, 0xABCDEF), 0, 0, 0, 0, 0, E | V | C, acc(0x12, 0x0F0F0F, 0xABCDEF), 0,
     E | C},
    {"or x0,a", 0x42, acc(0, 0x0F0000, 0xFFFFFF), 0, 0x800001, 0, 0, 0, 0, acc(0, 0x8F0001, 0xFFFFFF), 0, N},
    {"eor x0,a", 0x43, acc(0, 0x123456, 0), 0, 0x123456, 0, 0, 0, 0, 0, 0, Z},
    {"and x0,a keeps E and U", 0x46, acc(0xFF, 0xFFFFFF, 0xFFFFFF), 0, 0x00FF00, 0, 0, 0, E | U,
     acc(0xFF, 0x00FF00, 0xFFFFFF), 0, E | U},
    {"and y0,b", 0x5E, 0, acc(0, 0xFFFFFF, 0), 0, 0, 0x0000F0, 0, 0, 0, acc(0, 0x0000F0, 0), 0},
    {"or x1,a", 0x62, 0, 0, 0, 0x000100, 0, 0, 0, acc(0, 0x000100, 0), 0, 0},
    {"eor y1,a", 0x73, acc(0, 0xFFFFFF, 0), 0, 0, 0, 0, 0x0F0F0F, 0, acc(0, 0xF0F0F0, 0), 0, N},
    // Multiplies.
    {"mpy x0,x0,a", 0x80, acc(0x12, 3, 4), 0, 0x400000, 0, 0, 0, 0, acc(0, 0x200000, 0), 0, U},
    {"mpy -y1,x1,a (manual example)", 0xF4, 0, 0, 0, 0x800000, 0, 0xC00000, 0, acc(0xFF, 0xC00000, 0), 0, U | N},
    {"mpy y0,y0,a: -1 times -1", 0x90, 0, 0, 0, 0, 0x800000, 0, C, acc(0, 0x800000, 0), 0, E | C},
    {"mpy x1,x0,b", 0xA8, 0, 0, 0x000002, 0x000003, 0, 0, 0, 0, acc(0, 0, 12), U},
    {"mac x0,y1,a", 0xC2, acc(0, 0x100000, 0), 0, 0x400000, 0, 0, 0x400000, 0, acc(0, 0x300000, 0), 0, U},
    {"mac x0,y1,a overflows", 0xC2, acc(0x7F, 0xFFFFFF, 0), 0, 0x400000, 0, 0, 0x400000, 0, acc(0x80, 0x1FFFFF, 0),
     0, L | E | U | N | V},
    {"mac -x1,y0,b", 0xEE, 0, acc(0, 0, 10), 0, 0x000001, 3, 0, 0, 0, acc(0, 0, 4), U},
    {"macr x0,y1,a tie rounds odd up", 0xC3, 0, 0, 0x000003, 0, 0, 0x400000, 0, acc(0, 2, 0), 0, U},
    {"mpyr x0,y1,a tie rounds even down", 0xC1, acc(0, 9, 9), 0, 0x000001, 0, 0, 0x400000, 0, 0, 0, U | Z},
    {"macr -x0,y1,a tie", 0xC7, acc(0, 2, 0), 0, 0x000001, 0, 0, 0x400000, 0, acc(0, 2, 0), 0, U},
    {"mpyr y1,y0,a scale down tie", 0xB1, 0, 0, 0, 0, 0x400000, 0x000002, kDown, 0, 0, kDown | U | Z},
    {"macr y0,x0,b scale up", 0xDB, 0, acc(0, 0, 0x400000), 0x400000, 0, 0x000001, 0, kUp, 0, acc(0, 1, 0),
     kUp | U},
    // The move byte changes nothing.
    {"move", 0x00, acc(1, 2, 3), acc(4, 5, 6), 1, 2, 3, 4, 0xFF, acc(1, 2, 3), acc(4, 5, 6), 0xFF},
};

TEST(DspAlu, OperationTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DataAlu d{c.a, c.b, c.x0, c.x1, c.y0, c.y1, c.sr};
    ASSERT_TRUE(execute_parallel_alu(d, c.alu));
    EXPECT_EQ(hex56(d.a), hex56(c.want_a));
    EXPECT_EQ(hex56(d.b), hex56(c.want_b));
    EXPECT_EQ(d.sr, c.want_sr) << std::hex << "sr " << d.sr << " want " << c.want_sr;
    EXPECT_EQ(d.x0, c.x0);
    EXPECT_EQ(d.y1, c.y1);
  }
}

TEST(DspAlu, UndefinedBytesChangeNothing) {
  for (std::uint8_t byte : {std::uint8_t{0x04}, std::uint8_t{0x0C}, std::uint8_t{0x15}, std::uint8_t{0x1D}}) {
    DataAlu d{acc(1, 2, 3), acc(4, 5, 6), 7, 8, 9, 10, C | N};
    EXPECT_FALSE(execute_parallel_alu(d, byte)) << int{byte};
    EXPECT_EQ(d.a, acc(1, 2, 3));
    EXPECT_EQ(d.b, acc(4, 5, 6));
    EXPECT_EQ(d.sr, C | N);
  }
}

// The manual's multiple-precision example: ADD X,A then ADC Y,B.
TEST(DspAlu, AdcCarriesAcrossWords) {
  DataAlu d{acc(0xFF, 0x800000, 0), acc(0, 0, 1), 0x000000, 0x800000, 0x000001, 0x000000, 0};
  ASSERT_TRUE(execute_parallel_alu(d, 0x20));  // add X,a
  EXPECT_EQ(hex56(d.a), hex56(acc(0xFF, 0, 0)));
  EXPECT_TRUE(d.sr & C);
  ASSERT_TRUE(execute_parallel_alu(d, 0x39));  // adc Y,b
  EXPECT_EQ(hex56(d.b), hex56(acc(0, 0, 3)));
  EXPECT_FALSE(d.sr & C);
}

// E, U, N, Z as the manual defines them, bit by bit.
std::uint32_t reference_euzn(std::int64_t r, std::uint32_t sr) {
  const unsigned mode = (sr >> 10) & 3;
  const int low = mode == 1 ? 48 : mode == 2 ? 46 : 47;
  auto at = [&](int n) { return ((static_cast<std::uint64_t>(r) >> n) & 1) != 0; };
  bool same = true;
  for (int i = low; i <= 55; ++i) same = same && at(i) == at(55);
  std::uint32_t f = 0;
  if (!same) f |= E;
  if (at(low) == at(low - 1)) f |= U;
  if (at(55)) f |= N;
  if ((static_cast<std::uint64_t>(r) & ((std::uint64_t{1} << 56) - 1)) == 0) f |= Z;
  return f;
}

std::uint32_t reg24_of(const DataAlu& d, AluReg r) {
  return r == AluReg::x0 ? d.x0 : r == AluReg::x1 ? d.x1 : r == AluReg::y0 ? d.y0 : d.y1;
}

// ADD, SUB, CMP of random 56-bit values against the textbook carry and
// overflow equations on the sign bits.
TEST(DspAlu, AddSubCarryOverflowMatchSignBitEquations) {
  std::mt19937_64 rng(20);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t x = static_cast<std::int64_t>(rng() << 8) >> 8;
    const std::int64_t y = static_cast<std::int64_t>(rng() << 8) >> 8;
    const std::uint32_t mode = (i % 3 == 1) ? kDown : (i % 3 == 2) ? kUp : 0;
    for (std::uint8_t byte :
         {std::uint8_t{0x10}, std::uint8_t{0x14}, std::uint8_t{0x05}}) {  // add b,a  sub b,a  cmp b,a
      DataAlu d{x, y, 0, 0, 0, 0, mode};
      ASSERT_TRUE(execute_parallel_alu(d, byte));
      const bool subtract = byte != 0x10;
      const __int128 exact = subtract ? static_cast<__int128>(x) - y : static_cast<__int128>(x) + y;
      const std::int64_t r = static_cast<std::int64_t>(static_cast<std::uint64_t>(exact) << 8) >> 8;
      const bool x55 = x < 0, y55 = y < 0, r55 = r < 0;
      bool c, v;
      if (!subtract) {
        c = (x55 && y55) || ((x55 || y55) && !r55);
        v = x55 == y55 && r55 != x55;
      } else {
        c = (!x55 && y55) || ((!x55 || y55) && r55);
        v = x55 != y55 && r55 != x55;
      }
      const std::uint32_t want = mode | reference_euzn(r, mode) | (c ? C : 0) | (v ? V | L : 0);
      ASSERT_EQ(d.sr, want) << std::hex << x << " " << y << " byte " << int{byte};
      ASSERT_EQ(d.a, byte == 0x05 ? x : r);
    }
  }
}

// A second model of the arithmetic operations, written from the manual's
// operation column with exact wide integers (units of bit 0): round half to
// even by division, wrap and overflow by comparison, carries from the sign
// bits.  Every arithmetic ALU byte on random operands in each scaling mode.
using i128 = __int128;

std::int64_t wrap(i128 v) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << 8) >> 8; }

i128 round_half_even(i128 v, std::uint32_t sr) {
  const unsigned mode = (sr >> 10) & 3;
  const int p = mode == 1 ? 24 : mode == 2 ? 22 : 23;
  const i128 unit = i128{1} << (p + 1);
  i128 k = v / unit;
  if (v % unit < 0) --k;  // floor
  const i128 rem = v - k * unit;
  if (rem > unit / 2 || (rem == unit / 2 && (k & 1) != 0)) ++k;
  return k * unit;
}

i128 fraction24(std::uint32_t r) { return static_cast<i128>(static_cast<std::int32_t>(r << 8) >> 8); }

std::uint32_t carry_bits(bool subtract, std::int64_t x, std::int64_t y, std::int64_t r) {
  const bool x55 = x < 0, y55 = y < 0, r55 = r < 0;
  const bool c = subtract ? (!x55 && y55) || ((!x55 || y55) && r55) : (x55 && y55) || ((x55 || y55) && !r55);
  const bool v = subtract ? (x55 != y55 && r55 != x55) : (x55 == y55 && r55 != x55);
  return (c ? C : 0) | (v ? V : 0);
}

// Returns false for operations this model does not cover.
bool reference(DataAlu& d, const AluInstr& in) {
  std::int64_t& dst = in.dst == Acc::b ? d.b : d.a;
  const std::int64_t dv = dst;
  auto source = [&](AluReg r) -> i128 {
    switch (r) {
      case AluReg::a: return d.a;
      case AluReg::b: return d.b;
      case AluReg::x: return fraction24(d.x1) * (i128{1} << 24) + d.x0;
      case AluReg::y: return fraction24(d.y1) * (i128{1} << 24) + d.y0;
      case AluReg::x0: return fraction24(d.x0) << 24;
      case AluReg::x1: return fraction24(d.x1) << 24;
      case AluReg::y0: return fraction24(d.y0) << 24;
      case AluReg::y1: return fraction24(d.y1) << 24;
      default: return 0;
    }
  };
  const std::uint32_t c = d.sr & C;
  std::uint32_t changed = E | U | N | Z | V | C, flags = 0;
  i128 exact = 0;
  bool store = true;
  switch (in.op) {
    case AluOp::add:
    case AluOp::adc:
    case AluOp::sub:
    case AluOp::sbc:
    case AluOp::cmp:
    case AluOp::addr:
    case AluOp::subr:
    case AluOp::addl:
    case AluOp::subl:
    case AluOp::cmpm: {
      const bool subtract = in.op == AluOp::sub || in.op == AluOp::sbc || in.op == AluOp::cmp ||
                            in.op == AluOp::subr || in.op == AluOp::subl || in.op == AluOp::cmpm;
      i128 x = dv, y = source(in.src);
      if (in.op == AluOp::addr || in.op == AluOp::subr) x = (x - (x & 1)) / 2;  // D/2, toward minus infinity
      if (in.op == AluOp::addl || in.op == AluOp::subl) x = wrap(x * 2);
      if (in.op == AluOp::cmpm) {
        x = wrap(x < 0 ? -x : x);
        y = wrap(y < 0 ? -y : y);
      }
      const int cin = (in.op == AluOp::adc || in.op == AluOp::sbc) && c ? 1 : 0;
      exact = subtract ? x - y - cin : x + y + cin;
      flags = carry_bits(subtract, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), wrap(exact));
      if ((in.op == AluOp::addl || in.op == AluOp::subl) && ((dv >> 55) & 1) != ((dv >> 54) & 1)) flags |= V;
      store = in.op != AluOp::cmp && in.op != AluOp::cmpm;
      break;
    }
    case AluOp::abs:
    case AluOp::neg:
    case AluOp::rnd:
      changed &= ~C;
      exact = in.op == AluOp::abs   ? (dv < 0 ? -i128{dv} : i128{dv})
              : in.op == AluOp::neg ? -i128{dv}
                                    : round_half_even(dv, d.sr);
      if (wrap(exact) != exact) flags |= V;
      break;
    case AluOp::mpy:
    case AluOp::mpyr:
    case AluOp::mac:
    case AluOp::macr: {
      changed &= ~C;
      i128 prod = fraction24(reg24_of(d, in.src)) * fraction24(reg24_of(d, in.src2)) * 2;
      if (in.negate) prod = -prod;
      exact = (in.op == AluOp::mac || in.op == AluOp::macr) ? dv + prod : prod;
      if (in.op == AluOp::mpyr || in.op == AluOp::macr) exact = round_half_even(exact, d.sr);
      if (wrap(exact) != exact) flags |= V;
      break;
    }
    default: return false;
  }
  const std::int64_t r = wrap(exact);
  flags |= reference_euzn(r, d.sr);
  if (store) dst = r;
  d.sr = (d.sr & ~changed) | (flags & changed) | ((flags & V) ? L : 0);
  return true;
}

TEST(DspAlu, ArithmeticMatchesWideIntegerModel) {
  std::mt19937_64 rng(47);
  int compared = 0;
  for (int i = 0; i < 600; ++i) {
    // Operands biased toward the edges: small, near the limits, or random.
    auto value56 = [&]() -> std::int64_t {
      switch (rng() % 4) {
        case 0: return static_cast<std::int64_t>(rng() % 64) - 32;
        case 1: return wrap((i128{1} << 55) - 1 - static_cast<i128>(rng() % 4));
        case 2: return wrap(static_cast<i128>(rng() % 4) << 47);
        default: return static_cast<std::int64_t>(rng() << 8) >> 8;
      }
    };
    const std::uint32_t mode = (i % 3 == 1) ? kDown : (i % 3 == 2) ? kUp : 0;
    const DataAlu start{value56(),
                        value56(),
                        static_cast<std::uint32_t>(rng() & 0xFFFFFF),
                        static_cast<std::uint32_t>(rng() & 0xFFFFFF),
                        static_cast<std::uint32_t>(rng() & 0xFFFFFF),
                        static_cast<std::uint32_t>(rng() & 0xFFFFFF),
                        mode | static_cast<std::uint32_t>(rng() & 0xFF)};
    for (unsigned byte = 0; byte < 256; ++byte) {
      const AluInstr in = decode_alu_byte(static_cast<std::uint8_t>(byte));
      DataAlu got = start, want = start;
      if (!reference(want, in)) continue;
      ASSERT_TRUE(execute_parallel_alu(got, static_cast<std::uint8_t>(byte)));
      ASSERT_EQ(hex56(got.a), hex56(want.a)) << "byte " << byte << " " << alu_op_name(in.op);
      ASSERT_EQ(hex56(got.b), hex56(want.b)) << "byte " << byte << " " << alu_op_name(in.op);
      ASSERT_EQ(got.sr, want.sr) << std::hex << "byte " << byte << " " << alu_op_name(in.op) << " a "
                                 << hex56(start.a) << " b " << hex56(start.b) << " sr " << start.sr;
      ++compared;
    }
  }
  EXPECT_GT(compared, 600 * 150);  // the model covers the arithmetic bytes
}

// One DIV step by hand: the manual's sign rule and quotient bit.
TEST(DspAlu, DivStep) {
  DataAlu d{acc(0, 0x100000, 0), 0, 0x400000, 0, 0, 0, 0};
  div_step(d, AluReg::x0, Acc::a);  // same signs: 2a - x0
  EXPECT_EQ(hex56(d.a), hex56(acc(0xFF, 0xE00000, 0)));
  EXPECT_EQ(d.sr, 0u);              // bit 55 set: quotient bit 0
  div_step(d, AluReg::x0, Acc::a);  // signs differ: 2a + x0
  EXPECT_EQ(hex56(d.a), hex56(0));
  EXPECT_EQ(d.sr, C);
  // The left shift changes bit 55: V and L; the carry goes in at bit 0.
  DataAlu e{acc(0x40, 0, 0), 0, 0, 0, 0x400000, 0, C | N | Z};
  div_step(e, AluReg::y0, Acc::a);
  EXPECT_EQ(hex56(e.a), hex56(acc(0x7F, 0xC00000, 1)));
  EXPECT_EQ(e.sr, N | Z | V | L | C);  // N and Z unchanged; bit 55 clear: C set
}

// 24 DIV steps after clearing C give the quotient of a positive fraction
// by a larger positive divisor (the manual's one-quadrant routine), checked
// with integer division: q = floor(D / S) over the 48-bit dividend D and
// 24-bit divisor S; A0 holds q >> 1, C the last bit; the remainder is the
// partial remainder, restored once when negative.
TEST(DspAlu, DivBuildsQuotientOfRealDivision) {
  std::mt19937_64 rng(9);
  struct Op {
    std::uint64_t dividend;
    std::uint32_t divisor;
  };
  std::vector<Op> ops = {{std::uint64_t{0x100000} << 24, 0x400000},
                         {std::uint64_t{0x3FFFFF} << 24 | 0xFFFFFF, 0x400000},
                         {1, 0x7FFFFF},
                         {(std::uint64_t{0x7FFFFE} << 24) | 0x123456, 0x7FFFFF}};
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t s = 1 + static_cast<std::uint32_t>(rng() % 0x7FFFFF);
    const std::uint64_t limit = std::uint64_t{s} << 24;  // |D| < |S|
    ops.push_back({rng() % limit, s});
  }
  for (const Op& op : ops) {
    DataAlu d{static_cast<std::int64_t>(op.dividend), 0, op.divisor, 0, 0, 0, 0};
    for (int k = 0; k < 24; ++k) div_step(d, AluReg::x0, Acc::a);
    const std::uint64_t q = op.dividend / op.divisor;
    const std::uint64_t rem = op.dividend % op.divisor;
    ASSERT_EQ(acc_part(d, Acc::a, 0), q >> 1) << std::hex << op.dividend << " / " << op.divisor;
    ASSERT_EQ((d.sr & C) != 0, (q & 1) != 0);
    std::int64_t partial = d.a >> 24;
    if (partial < 0) partial += op.divisor;
    ASSERT_EQ(static_cast<std::uint64_t>(partial), rem);
  }
}

// With a negative divisor the steps form the magnitude of the quotient
// (the manual: a negative true quotient must be negated afterwards).
TEST(DspAlu, DivNegativeDivisorFormsMagnitude) {
  std::mt19937_64 rng(10);
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t mag = 1 + static_cast<std::uint32_t>(rng() % 0x800000);  // 1 .. 2^23
    const std::uint32_t s = (0x1000000 - mag) & 0xFFFFFF;                        // -mag
    const std::uint64_t dividend = rng() % (std::uint64_t{mag} << 24);
    DataAlu d{static_cast<std::int64_t>(dividend), 0, 0, 0, 0, s, 0};
    for (int k = 0; k < 24; ++k) div_step(d, AluReg::y1, Acc::a);
    const std::uint64_t q = dividend / mag;
    ASSERT_EQ(acc_part(d, Acc::a, 0), q >> 1) << std::hex << dividend << " / -" << mag;
    ASSERT_EQ((d.sr & C) != 0, (q & 1) != 0);
  }
}

// The manual's NORM example: a value of one LSB needs 46 left shifts.
TEST(DspAlu, NormNormalises) {
  DataAlu d{acc(0, 0, 1), 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(execute_parallel_alu(d, 0x03));  // tst a sets E, U, Z for NORM
  int r3 = 0;
  for (int i = 0; i < 47; ++i) r3 += norm_step(d, Acc::a);
  EXPECT_EQ(r3, -46);
  EXPECT_EQ(hex56(d.a), hex56(acc(0, 0x400000, 0)));
  EXPECT_EQ(d.sr, 0u);
  // Extension in use: right shifts until it is not.
  DataAlu e{0, acc(0x01, 0, 0), 0, 0, 0, 0, C};
  ASSERT_TRUE(execute_parallel_alu(e, 0x0B));  // tst b
  int r = 0;
  for (int i = 0; i < 5; ++i) r += norm_step(e, Acc::b);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(hex56(e.b), hex56(acc(0, 0x400000, 0)));
  EXPECT_EQ(e.sr, C);
  // Zero stays as it is.
  DataAlu z{0, 0, 0, 0, 0, 0, U | Z};
  EXPECT_EQ(norm_step(z, Acc::a), 0);
  EXPECT_EQ(z.sr, U | Z);
  // A left shift that changes bit 55 (flags stale on purpose): V and L.
  DataAlu w{acc(0x80, 0, 0), 0, 0, 0, 0, 0, U};
  EXPECT_EQ(norm_step(w, Acc::a), -1);
  EXPECT_EQ(w.sr, L | U | V | Z);
}

// The 16 conditions, each as the manual states it.
TEST(DspAlu, ConditionsOnEveryCcr) {
  using Rule = bool (*)(bool c, bool v, bool z, bool n, bool u, bool e, bool l);
  const struct {
    const char* name;
    Rule rule;
  } kConds[16] = {
      {"cc", [](bool c, bool, bool, bool, bool, bool, bool) { return !c; }},
      {"ge", [](bool, bool v, bool, bool n, bool, bool, bool) { return (n ^ v) == 0; }},
      {"ne", [](bool, bool, bool z, bool, bool, bool, bool) { return !z; }},
      {"pl", [](bool, bool, bool, bool n, bool, bool, bool) { return !n; }},
      {"nn", [](bool, bool, bool z, bool, bool u, bool e, bool) { return !(z || (!u && !e)); }},
      {"ec", [](bool, bool, bool, bool, bool, bool e, bool) { return !e; }},
      {"lc", [](bool, bool, bool, bool, bool, bool, bool l) { return !l; }},
      {"gt", [](bool, bool v, bool z, bool n, bool, bool, bool) { return !(z || (n ^ v)); }},
      {"cs", [](bool c, bool, bool, bool, bool, bool, bool) { return c; }},
      {"lt", [](bool, bool v, bool, bool n, bool, bool, bool) { return (n ^ v) == 1; }},
      {"eq", [](bool, bool, bool z, bool, bool, bool, bool) { return z; }},
      {"mi", [](bool, bool, bool, bool n, bool, bool, bool) { return n; }},
      {"nr", [](bool, bool, bool z, bool, bool u, bool e, bool) { return z || (!u && !e); }},
      {"es", [](bool, bool, bool, bool, bool, bool e, bool) { return e; }},
      {"ls", [](bool, bool, bool, bool, bool, bool, bool l) { return l; }},
      {"le", [](bool, bool v, bool z, bool n, bool, bool, bool) { return z || (n ^ v); }},
  };
  for (unsigned cccc = 0; cccc < 16; ++cccc) {
    // The disassembler's condition names are in the same order.
    char name[8];
    std::snprintf(name, sizeof name, "%s", CCCC[cccc]);
    ASSERT_STREQ(name, kConds[cccc].name);
    for (std::uint32_t ccr = 0; ccr < 128; ++ccr) {
      const bool want = kConds[cccc].rule(ccr & C, ccr & V, ccr & Z, ccr & N, ccr & U, ccr & E, ccr & L);
      ASSERT_EQ(condition_true(cccc, ccr | 0x300), want) << kConds[cccc].name << " ccr " << ccr;
      // Tcc transfers exactly when the condition holds and changes no CCR bit.
      DataAlu d{0, acc(0, 0x123456, 0), 0, 0, 0, 0, ccr};
      const bool moved = tcc(d, cccc, AluReg::b, Acc::a);
      ASSERT_EQ(moved, want);
      ASSERT_EQ(d.a, want ? acc(0, 0x123456, 0) : 0);
      ASSERT_EQ(d.sr, ccr);
    }
  }
}

TEST(DspAlu, TccWords) {
  // teq x0,a r0,r1 (03A041) with Z set: transfer and the R copy.
  DataAlu d{0, 0, 0x800000, 0, 0, 0, Z};
  NonParallelResult r = execute_nonparallel(d, 0x03A041);
  EXPECT_TRUE(r.handled);
  EXPECT_TRUE(r.cond_true);
  EXPECT_TRUE(r.r_transfer);
  EXPECT_EQ(r.r_src, 0u);
  EXPECT_EQ(r.r_dst, 1u);
  EXPECT_EQ(hex56(d.a), hex56(acc(0xFF, 0x800000, 0)));
  // tcc b,a (020010) with C set: no transfer.
  DataAlu e{0, acc(0, 5, 5), 0, 0, 0, 0, C};
  r = execute_nonparallel(e, 0x020010);
  EXPECT_TRUE(r.handled);
  EXPECT_FALSE(r.cond_true);
  EXPECT_FALSE(r.r_transfer);
  EXPECT_EQ(e.a, 0);
  // tge y0,a (021050, as the assembler encodes it) moves y0.
  DataAlu f{0, 0, 1, 2, 3, 4, 0};
  r = execute_nonparallel(f, 0x021050);
  EXPECT_TRUE(r.cond_true);
  EXPECT_EQ(hex56(f.a), hex56(acc(0, 3, 0)));
}

TEST(DspAlu, NonParallelWords) {
  // div y0,a (018050) and norm r3,b (01DB1D).
  DataAlu d{acc(0, 0x100000, 0), acc(0, 0, 1), 0, 0, 0x400000, 0, 0};
  NonParallelResult r = execute_nonparallel(d, 0x018050);
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(hex56(d.a), hex56(acc(0xFF, 0xE00000, 0)));
  d.sr = U;
  r = execute_nonparallel(d, 0x01DB1D);
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(r.rn, 3u);
  EXPECT_EQ(r.rn_delta, -1);
  EXPECT_EQ(hex56(d.b), hex56(acc(0, 0, 2)));
  // mpy y1,#5,a (0105C0): y1 * 2^-5.
  DataAlu m{0, 0, 0, 0, 0, 0x400000, 0};
  r = execute_nonparallel(m, 0x0105C0);
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(hex56(m.a), hex56(acc(0, 0x020000, 0)));
  EXPECT_EQ(m.sr, U);
  // macr -x0,#1,b (0101DF): b - x0 * 2^-1, rounded: $00:000010:800000 - 1.5 LSB of A1.
  DataAlu k{0, acc(0, 0x000010, 0x800000), 0x000003, 0, 0, 0, 0};
  r = execute_nonparallel(k, 0x0101DF);
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(hex56(k.b), hex56(acc(0, 0x00000F, 0)));
  // inc a (000008), dec b (00000B).
  DataAlu i{acc(0, 0, 0xFFFFFF), acc(0, 0, 0), 0, 0, 0, 0, 0};
  EXPECT_TRUE(execute_nonparallel(i, 0x000008).handled);
  EXPECT_EQ(hex56(i.a), hex56(acc(0, 1, 0)));
  EXPECT_TRUE(execute_nonparallel(i, 0x00000B).handled);
  EXPECT_EQ(hex56(i.b), hex56(acc(0xFF, 0xFFFFFF, 0xFFFFFF)));
  EXPECT_EQ(i.sr, U | N | C);
  // Words of other instructions are left to the core.
  for (std::uint32_t w : {0x000000u, 0x000200u, 0x00030Au, 0x0003B9u, 0x0AF080u, 0x200013u, 0x01D816u})
    EXPECT_FALSE(execute_nonparallel(i, w).handled) << std::hex << w;
}

// The data shifter/limiter on moves out of an accumulator.
struct MoveCase {
  const char* what;
  std::int64_t a;
  std::uint32_t sr;
  std::uint32_t want24;
  std::uint64_t want48;
  std::uint32_t want_sr;
};
const MoveCase kMoves[] = {
    {"fits", acc(0, 0x123456, 0x789ABC), 0, 0x123456, 0x123456789ABC, 0},
    {"largest positive", acc(0, 0x7FFFFF, 0xFFFFFF), 0, 0x7FFFFF, 0x7FFFFFFFFFFF, 0},
    {"positive limited", acc(0x01, 0, 0), 0, 0x7FFFFF, 0x7FFFFFFFFFFF, L},
    {"bit 47 in use", acc(0, 0x800000, 0), 0, 0x7FFFFF, 0x7FFFFFFFFFFF, L},
    {"most negative fits", acc(0xFF, 0x800000, 0), 0, 0x800000, 0x800000000000, 0},
    {"negative limited", acc(0xFF, 0x7FFFFF, 0xFFFFFF), 0, 0x800000, 0x800000000000, L},
    {"far negative", acc(0x80, 0, 0), 0, 0x800000, 0x800000000000, L},
    {"S from bits 46, 45", acc(0, 0x200000, 0), 0, 0x200000, 0x200000000000, S},
    {"L and S stay set", acc(0, 0x100000, 0), L | S, 0x100000, 0x100000000000, L | S},
    {"scale down", acc(0, 0x800000, 0x000002), kDown, 0x400000, 0x400000000001, kDown | S},
    {"scale down fits bit 48", acc(0, 0xFFFFFF, 0), kDown, 0x7FFFFF, 0x7FFFFF800000, kDown},
    {"scale down limited", acc(0x01, 0, 0), kDown, 0x7FFFFF, 0x7FFFFFFFFFFF, kDown | L},
    {"scale down negative", acc(0xFF, 0, 0), kDown, 0x800000, 0x800000000000, kDown},
    {"scale up", acc(0, 0x200000, 0x800001), kUp, 0x400001, 0x400001000002, kUp | S},
    {"scale up limited", acc(0, 0x400000, 0), kUp, 0x7FFFFF, 0x7FFFFFFFFFFF, kUp | L},
    {"scale up S from bits 45, 44", acc(0, 0x100000, 0), kUp, 0x200000, 0x200000000000, kUp | S},
};

TEST(DspAlu, MoveShifterLimiter) {
  for (const MoveCase& m : kMoves) {
    SCOPED_TRACE(m.what);
    DataAlu d{m.a, 0, 0, 0, 0, 0, m.sr};
    EXPECT_EQ(read_acc24(d, Acc::a), m.want24);
    EXPECT_EQ(d.sr, m.want_sr);
    EXPECT_EQ(d.a, m.a);  // the accumulator is not changed
    DataAlu e{0, m.a, 0, 0, 0, 0, m.sr};
    EXPECT_EQ(read_acc48(e, Acc::b), m.want48);
    EXPECT_EQ(e.sr, m.want_sr);
  }
}

// The calling order for a parallel-move instruction, as the core uses it:
// "mac x0,y0,a a,x0 b,y0" reads A and B through the limiter first, the
// operation uses the old x0 and y0, the moves then write their registers.
TEST(DspAlu, ParallelMoveOrder) {
  DataAlu d{acc(0, 0x800000, 0), acc(0, 0x100000, 0), 0x400000, 0, 0x400000, 0, 0};
  const std::uint32_t to_x0 = read_acc24(d, Acc::a);  // limited: bit 47 in use
  const std::uint32_t to_y0 = read_acc24(d, Acc::b);
  ASSERT_TRUE(execute_parallel_alu(d, 0xD2));  // mac x0,y0,a with the old x0, y0
  d.x0 = to_x0;
  d.y0 = to_y0;
  EXPECT_EQ(hex56(d.a), hex56(acc(0, 0xA00000, 0)));  // 1.0 + 0.25
  EXPECT_EQ(d.x0, 0x7FFFFFu);
  EXPECT_EQ(d.y0, 0x100000u);
  EXPECT_EQ(d.sr, L | E);  // L from the limiter stays; E from the result
}

TEST(DspAlu, AccumulatorParts) {
  DataAlu d{acc(0x80, 0x123456, 0x789ABC), 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(acc_part(d, Acc::a, 2), 0xFFFF80u);  // A2 reads sign-extended
  EXPECT_EQ(acc_part(d, Acc::a, 1), 0x123456u);
  EXPECT_EQ(acc_part(d, Acc::a, 0), 0x789ABCu);
  set_acc_part(d, Acc::a, 2, 0x123401);  // only the low 8 bits go in
  EXPECT_EQ(hex56(d.a), hex56(acc(0x01, 0x123456, 0x789ABC)));
  EXPECT_EQ(d.a, acc(0x01, 0x123456, 0x789ABC));
  set_acc_part(d, Acc::a, 1, 0xFFFFFF);
  set_acc_part(d, Acc::a, 0, 0x000001);
  EXPECT_EQ(d.a, acc(0x01, 0xFFFFFF, 0x000001));
  write_acc24(d, Acc::b, 0x800000);
  EXPECT_EQ(d.b, acc(0xFF, 0x800000, 0));
  write_acc48(d, Acc::b, 0x7FFFFF000001);
  EXPECT_EQ(d.b, acc(0, 0x7FFFFF, 0x000001));
  EXPECT_EQ(acc_bits(d, Acc::b), 0x007FFFFF000001u);
  write_acc48(d, Acc::b, 0x800000000002);  // a negative long word fills A2 with ones
  EXPECT_EQ(d.b, acc(0xFF, 0x800000, 0x000002));
  EXPECT_EQ(acc_part(d, Acc::b, 2), 0xFFFFFFu);
  set_acc_bits(d, Acc::a, 0xFF000000000000);
  EXPECT_EQ(d.a, acc(0xFF, 0, 0));
  EXPECT_LT(d.a, 0);
}

// Whatever the operands, an operation leaves the accumulators as 56-bit
// values, the input registers and the mode byte of SR alone, and never
// clears the sticky L and S bits.
TEST(DspAlu, InvariantsOverRandomStates) {
  std::mt19937_64 rng(56);
  auto canonical = [](std::int64_t v) {
    return v == (static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << 8) >> 8);
  };
  for (int i = 0; i < 400; ++i) {
    const auto r24 = [&] { return static_cast<std::uint32_t>(rng() & 0xFFFFFF); };
    const DataAlu start{static_cast<std::int64_t>(rng() << 8) >> 8,
                        static_cast<std::int64_t>(rng() << 8) >> 8,
                        r24(),
                        r24(),
                        r24(),
                        r24(),
                        static_cast<std::uint32_t>(rng() & 0xFFFF) & ~0xC00u};
    for (unsigned w = 0; w < 256 + 64; ++w) {
      DataAlu d = start;
      if (w < 256) execute_parallel_alu(d, static_cast<std::uint8_t>(w));
      else
        execute_nonparallel(
            d, static_cast<std::uint32_t>(rng() % 4) << 16 | static_cast<std::uint32_t>(rng() & 0xFFFF));
      ASSERT_TRUE(canonical(d.a) && canonical(d.b)) << w;
      ASSERT_EQ(d.x0, start.x0);
      ASSERT_EQ(d.x1, start.x1);
      ASSERT_EQ(d.y0, start.y0);
      ASSERT_EQ(d.y1, start.y1);
      ASSERT_EQ(d.sr & 0xFF00, start.sr & 0xFF00);
      ASSERT_EQ(d.sr & start.sr & (L | S), start.sr & (L | S));
    }
  }
}

// Runs the disassembler on one word and returns the instruction text.
std::uint32_t gWord;
std::uint32_t fetch_word(std::uint16_t, int n) { return n == 0 ? gWord : 0; }
std::string dis56_text(std::uint32_t word) {
  gWord = word;
  char* text = nullptr;
  std::size_t size = 0;
  FILE* fd = open_memstream(&text, &size);
  if (fd == nullptr) return "open_memstream failed";
  disasm56(0, fetch_word, fd);
  std::fclose(fd);
  std::string line(text, size);
  std::free(text);
  const std::size_t tab = line.find("\t\t");
  std::string out = tab == std::string::npos ? line : line.substr(tab + 2);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// For all 256 ALU bytes the operation executed is the one the disassembler names.
TEST(DspAlu, EveryAluByteMatchesTheDisassembler) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const AluInstr in = decode_alu_byte(static_cast<std::uint8_t>(byte));
    const char dst = in.dst == Acc::b ? 'b' : 'a';
    std::string want;
    if (in.op == AluOp::move) {
      want = "move";
    } else if (in.op == AluOp::invalid) {
      want = std::string("???\t") + dst;
    } else if (in.src2 != AluReg::none) {
      want = std::string(alu_op_name(in.op)) + "\t" + (in.negate ? "-" : "") + alu_reg_name(in.src) + "," +
             alu_reg_name(in.src2) + "," + dst;
    } else if (in.src != AluReg::none) {
      want = std::string(alu_op_name(in.op)) + "\t" + alu_reg_name(in.src) + "," + dst;
    } else {
      want = std::string(alu_op_name(in.op)) + "\t" + dst;
    }
    ASSERT_EQ(dis56_text(0x200000 | byte), want) << "byte " << byte;
    DataAlu d{acc(0, 1, 2), acc(0, 3, 4), 1, 2, 3, 4, 0};
    EXPECT_EQ(execute_parallel_alu(d, static_cast<std::uint8_t>(byte)), in.op != AluOp::invalid);
  }
}

// Every word of top bytes 0x01 to 0x03 is handled exactly when the
// disassembler decodes it without "???"; in top byte 0x00 exactly inc and dec.
TEST(DspAlu, NonParallelWordsMatchTheDisassembler) {
  for (std::uint32_t w = 0; w < 0x040000; ++w) {
    DataAlu d{acc(0, 1, 2), acc(0, 3, 4), 1, 2, 3, 4, 0};
    const bool handled = execute_nonparallel(d, w).handled;
    const std::string text = dis56_text(w);
    const bool want = w < 0x010000 ? (text.rfind("inc\t", 0) == 0 || text.rfind("dec\t", 0) == 0)
                                   : text.find("???") == std::string::npos;
    ASSERT_EQ(handled, want) << std::hex << w << " " << text;
  }
}

// The real assembler's encodings: every data ALU operation and the DIV,
// NORM and Tcc forms as source text, assembled with a56, must decode to the
// operation and operands written.
std::string lower(std::string t) {
  for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return t;
}

// The text of a decoded ALU byte, as the assembler's source writes it.
std::string source_text(const AluInstr& in) {
  const std::string d = in.dst == Acc::b ? "b" : "a";
  std::string t = alu_op_name(in.op);
  if (in.src2 != AluReg::none)
    return t + " " + (in.negate ? "-" : "") + alu_reg_name(in.src) + "," + alu_reg_name(in.src2) + "," + d;
  if (in.src != AluReg::none) return lower(t + " " + alu_reg_name(in.src) + "," + d);
  return t + " " + d;
}

// Assembles `lines` at P:0 and returns the words, one per line; empty when
// the assembler reports an error.
std::vector<std::uint32_t> assemble(const std::vector<std::string>& lines) {
  std::string source = "\torg p:0\n";
  for (const std::string& l : lines) source += "\t" + l + "\n";
  std::vector<std::uint32_t> words;
  for (const a56::Word& w : a56::assemble(source))
    if (w.space == 'P') words.push_back(w.value);
  return words;
}

TEST(DspAlu, AssembledAluOperationsDecodeAsWritten) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  std::vector<std::string> lines;
  for (const char* d : {"a", "b"}) {
    const std::string o = d[0] == 'a' ? "b" : "a";
    for (const char* op : {"add", "sub", "cmp", "cmpm", "tfr", "addr", "subr", "addl", "subl"})
      lines.push_back(std::string(op) + " " + o + "," + d);
    for (const char* op : {"add", "sub", "adc", "sbc"})
      for (const char* s : {"x", "y"}) lines.push_back(std::string(op) + " " + s + "," + d);
    for (const char* op : {"add", "sub", "cmp", "cmpm", "tfr", "and", "or", "eor"})
      for (const char* s : {"x0", "x1", "y0", "y1"}) lines.push_back(std::string(op) + " " + s + "," + d);
    for (const char* op : {"abs", "neg", "asl", "asr", "lsl", "lsr", "rol", "ror", "not", "clr", "tst", "rnd"})
      lines.push_back(std::string(op) + " " + d);
    for (const char* op : {"mpy", "mpyr", "mac", "macr"})
      for (const char* sign : {"", "-"})
        for (const char* q : {"x0,x0", "y0,y0", "x1,x0", "y1,y0", "x0,y1", "y0,x0", "x1,y0", "y1,x1"})
          lines.push_back(std::string(op) + " " + sign + q + "," + d);
  }
  const std::vector<std::uint32_t> words = assemble(lines);
  ASSERT_EQ(words.size(), lines.size()) << "a56 did not assemble the table";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(words[i] & 0xFFFF00, 0x200000u) << lines[i];
    EXPECT_EQ(source_text(decode_alu_byte(static_cast<std::uint8_t>(words[i]))), lines[i]) << std::hex << words[i];
  }
}

TEST(DspAlu, AssembledDivNormTccDecodeAsWritten) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  const char* kNames[] = {"x0", "y0", "x1", "y1"};
  const AluReg kRegs[] = {AluReg::x0, AluReg::y0, AluReg::x1, AluReg::y1};
  struct Want {
    std::string text;
    int kind;
    AluReg src;
    Acc dst;
    unsigned n, r_src, r_dst;
    bool r;
  };
  std::vector<Want> wants;
  for (Acc dst : {Acc::a, Acc::b}) {
    const std::string d = dst == Acc::a ? "a" : "b", o = dst == Acc::a ? "b" : "a";
    for (int s = 0; s < 4; ++s)
      wants.push_back({"div " + std::string(kNames[s]) + "," + d, 0, kRegs[s], dst, 0, 0, 0, false});
    for (unsigned r = 0; r < 8; ++r)
      wants.push_back({"norm r" + std::to_string(r) + "," + d, 1, AluReg::none, dst, r, 0, 0, false});
    for (unsigned c = 0; c < 16; ++c) {
      const std::string t = std::string("t") + CCCC[c];
      wants.push_back({t + " " + o + "," + d, 2, dst == Acc::a ? AluReg::b : AluReg::a, dst, c, 0, 0, false});
      for (int s = 0; s < 4; ++s)
        wants.push_back({t + " " + kNames[s] + "," + d, 2, kRegs[s], dst, c, 0, 0, false});
      const unsigned rs = c & 7, rd = (c * 3 + 1) & 7;
      wants.push_back({t + " " + kNames[c & 3] + "," + d + " r" + std::to_string(rs) + ",r" + std::to_string(rd),
                       2, kRegs[c & 3], dst, c, rs, rd, true});
    }
  }
  std::vector<std::string> lines;
  for (const Want& w : wants) lines.push_back(w.text);
  const std::vector<std::uint32_t> words = assemble(lines);
  ASSERT_EQ(words.size(), lines.size()) << "a56 did not assemble the table";
  std::mt19937_64 rng(3);
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Want& w = wants[i];
    SCOPED_TRACE(w.text);
    for (int trial = 0; trial < 8; ++trial) {
      const DataAlu start{
          static_cast<std::int64_t>(rng() << 8) >> 8,   static_cast<std::int64_t>(rng() << 8) >> 8,
          static_cast<std::uint32_t>(rng() & 0xFFFFFF), static_cast<std::uint32_t>(rng() & 0xFFFFFF),
          static_cast<std::uint32_t>(rng() & 0xFFFFFF), static_cast<std::uint32_t>(rng() & 0xFFFFFF),
          static_cast<std::uint32_t>(rng() & 0xFF)};
      DataAlu got = start, want = start;
      const NonParallelResult r = execute_nonparallel(got, words[i]);
      ASSERT_TRUE(r.handled) << std::hex << words[i];
      if (w.kind == 0) {
        div_step(want, w.src, w.dst);
      } else if (w.kind == 1) {
        EXPECT_EQ(r.rn, w.n);
        EXPECT_EQ(r.rn_delta, norm_step(want, w.dst));
      } else {
        EXPECT_EQ(r.cond_true, tcc(want, w.n, w.src, w.dst));
        EXPECT_EQ(r.r_transfer, w.r);
        if (w.r) {
          EXPECT_EQ(r.r_src, w.r_src);
          EXPECT_EQ(r.r_dst, w.r_dst);
        }
      }
      ASSERT_EQ(got.a, want.a);
      ASSERT_EQ(got.b, want.b);
      ASSERT_EQ(got.sr, want.sr);
    }
  }
}

// Every defined ALU byte on random registers (every scaling mode, any
// CCR): its operation's own function (what the core's decode cache calls)
// leaves exactly what execute_alu leaves.
TEST(DataAlu, OperationFunctionsMatchExecuteAlu) {
  std::mt19937_64 rng(0xA1u);
  for (int byte = 0; byte < 256; ++byte) {
    const AluInstr in = decode_alu_byte(static_cast<std::uint8_t>(byte));
    if (in.op == AluOp::invalid) continue;
    for (int i = 0; i < 200; ++i) {
      DataAlu d{};
      d.a = static_cast<std::int64_t>(rng() << 8) >> 8;
      d.b = static_cast<std::int64_t>(rng() << 8) >> 8;
      if (i % 4 == 0) d.a >>= 30;  // small values: no extension in use
      d.x0 = static_cast<std::uint32_t>(rng()) & 0xFFFFFF;
      d.x1 = static_cast<std::uint32_t>(rng()) & 0xFFFFFF;
      d.y0 = static_cast<std::uint32_t>(rng()) & 0xFFFFFF;
      d.y1 = static_cast<std::uint32_t>(rng()) & 0xFFFFFF;
      d.sr = static_cast<std::uint32_t>(rng()) & 0x0CFF;
      DataAlu want = d, got = d;
      ASSERT_TRUE(execute_alu(want, in));
      alu_function(in.op)(got, in);
      SCOPED_TRACE(testing::Message() << "byte " << std::hex << byte);
      ASSERT_EQ(got.a, want.a);
      ASSERT_EQ(got.b, want.b);
      ASSERT_EQ(got.sr, want.sr);
      ASSERT_EQ(got.x0, want.x0);
      ASSERT_EQ(got.y1, want.y1);
    }
  }
}

}  // namespace
}  // namespace kel2::sim
