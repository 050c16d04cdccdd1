// The DSP56000 data ALU (see dsp_alu.h for the model and the contract).
#include "sim/models/dsp_alu.h"

#include <array>
#include <utility>

namespace kel2::sim {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using u32 = std::uint32_t;

constexpr u64 kMask56 = (u64{1} << 56) - 1;
constexpr u64 kMask48 = (u64{1} << 48) - 1;
constexpr u32 kMask24 = 0xFFFFFF;
// Bits 47-24 of an accumulator, the only part the logical operations change.
constexpr u64 kA1Mask = u64{kMask24} << 24;

// Sign-extends the low `bits` bits of v.
constexpr i64 sext(u64 v, int bits) {
  // Moves the field's sign bit to bit 63 so that the arithmetic shift back copies it downwards:
  // 0x800000 with 24 bits becomes -0x800000.
  const int shift = 64 - bits;
  return static_cast<i64>(v << shift) >> shift;
}
// Accumulators are held as 56-bit values sign-extended to 64 bits. Results pass through here
// before they are stored, since the flag tests and range checks rely on that form.
constexpr i64 wrap56(i64 v) { return sext(static_cast<u64>(v), 56); }
constexpr bool bit(i64 v, int n) { return ((static_cast<u64>(v) >> n) & 1) != 0; }
constexpr i64 shl(i64 v, int n) { return static_cast<i64>(static_cast<u64>(v) << n); }

i64& acc_ref(DataAlu& d, Acc a) { return a == Acc::b ? d.b : d.a; }
i64 acc_val(const DataAlu& d, Acc a) { return a == Acc::b ? d.b : d.a; }

enum Scaling { kNone = 0, kDown = 1, kUp = 2 };
Scaling scaling(u32 sr) {
  const u32 m = (sr >> 10) & 3;
  return m == 1 ? kDown : m == 2 ? kUp : kNone;
}

// Lowest bit of the integer part that E looks at, by scaling mode.
// The integer part's lowest bit by SR's scaling bits S1:S0 directly (11,
// reserved, scales as 00 does).
constexpr std::array<int, 4> kIntegerLow = {47, 48, 46, 47};
// Rounding bit, by scaling mode.
constexpr std::array<int, 3> kRoundBit = {23, 24, 22};

// E, U, N and Z of a 56-bit result.
[[gnu::always_inline]] inline u32 euzn(i64 r, u32 sr) {
  const int low = kIntegerLow[(sr >> 10) & 3];
  // The arithmetic shift leaves 0 or -1 exactly when the integer part is pure sign extension, so E
  // stays clear. Without scaling, 2^47 (1.0) gives 1 and sets E, while 2^46 (0.5) gives 0; its
  // bits 47 and 46 differ, so U is clear too and the value counts as normalised.
  const i64 integer = r >> low;
  u32 f = 0;
  if (integer != 0 && integer != -1) f |= kSrE;
  if (bit(r, low) == bit(r, low - 1)) f |= kSrU;
  if (bit(r, 55)) f |= kSrN;
  if (r == 0) f |= kSrZ;
  return f;
}

// Sets the bits of `mask` in SR to `value`; L follows V where V is set.
[[gnu::always_inline]] inline void set_ccr(DataAlu& d, u32 mask, u32 value) {
  d.sr = (d.sr & ~mask) | (value & mask);
  // L is sticky: none of the masks used in this file contains it, so a later result without
  // overflow does not clear it.
  if (value & mask & kSrV) d.sr |= kSrL;
}

constexpr u32 kEUNZ = kSrE | kSrU | kSrN | kSrZ;
constexpr u32 kEUNZV = kEUNZ | kSrV;
constexpr u32 kEUNZVC = kEUNZV | kSrC;

struct Result {
  i64 r;   // the 56-bit result
  u32 vc;  // V and C
};

// V compares the exact sum with its wrapped form, while C is the carry out of bit 55 of the
// unsigned operands. 2^55-1 plus 1 wraps to -2^55 and sets V only; -1 plus 1 gives 0 and sets C
// only.
Result add56(i64 x, i64 y, int carry) {
  const i64 exact = x + y + carry;  // |x|, |y| < 2^55: no 64-bit overflow
  const i64 r = wrap56(exact);
  u32 vc = 0;
  if (r != exact) vc |= kSrV;
  if ((((static_cast<u64>(x) & kMask56) + (static_cast<u64>(y) & kMask56) + static_cast<u64>(carry)) >> 56) != 0)
    vc |= kSrC;
  return {r, vc};
}

Result sub56(i64 x, i64 y, int borrow) {
  const i64 exact = x - y - borrow;
  const i64 r = wrap56(exact);
  u32 vc = 0;
  if (r != exact) vc |= kSrV;
  // C is the borrow: the unsigned minuend is smaller than the subtrahend plus the incoming borrow.
  // 0 minus 1 sets C but not V.
  if ((static_cast<u64>(x) & kMask56) < (static_cast<u64>(y) & kMask56) + static_cast<u64>(borrow)) vc |= kSrC;
  return {r, vc};
}

// An exact (unwrapped) value into 56 bits, V when it does not fit.
Result fit56(i64 exact) {
  const i64 r = wrap56(exact);
  return {r, r != exact ? kSrV : 0u};
}

// Convergent rounding of an exact value at the scaling mode's rounding bit.
i64 round_convergent(i64 v, u32 sr) {
  const int p = kRoundBit[scaling(sr)];
  const u64 half = u64{1} << p;
  const u64 below = (half << 1) - 1;  // the rounding bit and all below it
  const bool tie = (static_cast<u64>(v) & below) == half;
  // Adds half a unit and clears everything from the rounding bit down. On an exact tie the lowest
  // kept bit is cleared as well, which rounds to even: without scaling, 0x1800000 and 0x2800000
  // both become 0x2000000.
  u64 r = static_cast<u64>(v + static_cast<i64>(half)) & ~below;
  if (tie) r &= ~(half << 1);
  return static_cast<i64>(r);
}

// Returns 0 for anything but the four 24-bit registers, so callers must not pass an accumulator or
// a 48-bit pair here.
[[gnu::always_inline]] inline u32 reg24(const DataAlu& d, AluReg r) {
  switch (r) {
    case AluReg::x0: return d.x0 & kMask24;
    case AluReg::x1: return d.x1 & kMask24;
    case AluReg::y0: return d.y0 & kMask24;
    case AluReg::y1: return d.y1 & kMask24;
    default: return 0;
  }
}

// An operand as a 56-bit value aligned to the accumulators.
[[gnu::always_inline]] inline i64 operand(const DataAlu& d, AluReg r) {
  switch (r) {
    case AluReg::a: return d.a;
    case AluReg::b: return d.b;
    case AluReg::x: return sext((u64{d.x1 & kMask24} << 24) | (d.x0 & kMask24), 48);
    case AluReg::y: return sext((u64{d.y1 & kMask24} << 24) | (d.y0 & kMask24), 48);
    case AluReg::x0:
    case AluReg::x1:
    case AluReg::y0:
    // A 24-bit register lands in bits 47-24 with its sign carried up to bit 55 and zeros below:
    // 0x800000 becomes -2^47, which is -1.0.
    case AluReg::y1: return shl(sext(reg24(d, r), 24), 24);
    case AluReg::none: break;
  }
  return 0;
}

// The product of two 24-bit fractions in accumulator alignment.
i64 product(const DataAlu& d, AluReg s1, AluReg s2) { return sext(reg24(d, s1), 24) * sext(reg24(d, s2), 24) * 2; }

// The most negative value, -2^55, has no positive counterpart in 56 bits and wraps back to itself.
i64 abs56(i64 v) { return wrap56(v < 0 ? -v : v); }

u32 a1_of(i64 v) { return static_cast<u32>((static_cast<u64>(v) >> 24) & kMask24); }
// Leaves the eight bits above and the 24 bits below untouched, so a set top bit in a1 is not
// extended into bits 55-48.
i64 with_a1(i64 v, u32 a1) {
  return static_cast<i64>((static_cast<u64>(v) & ~kA1Mask) | (u64{a1 & kMask24} << 24));
}

// A result of the logical unit in bits 47-24: N from bit 47, Z from those
// 24 bits, V cleared; `c` is the new carry when `with_c`.
void logical_result(DataAlu& d, Acc dst, u32 a1, bool with_c, bool c) {
  i64& acc = acc_ref(d, dst);
  acc = with_a1(acc, a1);
  u32 f = 0;
  if (a1 & 0x800000) f |= kSrN;
  if ((a1 & kMask24) == 0) f |= kSrZ;
  if (c) f |= kSrC;
  // E and U keep their old values, and so does C unless with_c is set; V is in the mask but never
  // in f, which clears it.
  set_ccr(d, kSrN | kSrZ | kSrV | (with_c ? kSrC : 0u), f);
}

// The flags come from the wrapped result. The mask decides what survives: with kEUNZV the old
// carry stays, and any C in res.vc is ignored.
[[gnu::always_inline]] inline void arith_result(DataAlu& d, Acc dst, const Result& res, u32 mask) {
  acc_ref(d, dst) = res.r;
  set_ccr(d, mask, euzn(res.r, d.sr) | res.vc);
}

// A multiply (with or without accumulation) of an exact product.
[[gnu::always_inline]] inline void multiply(DataAlu& d, AluOp op, bool negate, i64 prod, Acc dst) {
  // Works on the exact 64-bit value to the end: a product is at most 2^47 in size, so adding it to
  // a 56-bit accumulator cannot overflow. Rounding comes after the accumulation, and only then is
  // the sum fitted to 56 bits, so V reflects the rounded total. C is left as it was.
  if (negate) prod = -prod;
  const bool accumulate = op == AluOp::mac || op == AluOp::macr;
  const bool rounds = op == AluOp::mpyr || op == AluOp::macr;
  i64 exact = accumulate ? acc_val(d, dst) + prod : prod;
  if (rounds) exact = round_convergent(exact, d.sr);
  arith_result(d, dst, fit56(exact), kEUNZV);
}

// Operations for bytes 0x00-0x7F, indexed by bits 2-0, one table per value of bits 6-4, with the
// last one shared by 4 to 7. The matching bool tables mark the entries that get a source operand;
// move is marked too, but run_alu() ignores its source.
constexpr std::array<AluOp, 8> kKkk0 = {AluOp::move,    AluOp::tfr, AluOp::addr, AluOp::tst,
                                        AluOp::invalid, AluOp::cmp, AluOp::subr, AluOp::cmpm};
constexpr std::array<bool, 8> kTwo0 = {true, true, true, false, false, true, true, true};
constexpr std::array<AluOp, 8> kKkk1 = {AluOp::add, AluOp::rnd,     AluOp::addl, AluOp::clr,
                                        AluOp::sub, AluOp::invalid, AluOp::subl, AluOp::not_};
constexpr std::array<bool, 8> kTwo1 = {true, false, true, false, true, false, true, false};
// This row and the next share their two-operand entries and differ in the source, X here and Y
// there, and in the direction of the shifts and rotates.
constexpr std::array<AluOp, 8> kKkk2 = {AluOp::add, AluOp::adc, AluOp::asr, AluOp::lsr,
                                        AluOp::sub, AluOp::sbc, AluOp::abs, AluOp::ror};
constexpr std::array<AluOp, 8> kKkk3 = {AluOp::add, AluOp::adc, AluOp::asl, AluOp::lsl,
                                        AluOp::sub, AluOp::sbc, AluOp::neg, AluOp::rol};
constexpr std::array<bool, 8> kTwo23 = {true, true, false, false, true, true, false, false};
constexpr std::array<AluOp, 8> kKkk4 = {AluOp::add, AluOp::tfr, AluOp::or_,  AluOp::eor,
                                        AluOp::sub, AluOp::cmp, AluOp::and_, AluOp::cmpm};
constexpr std::array<AluReg, 4> kJj = {AluReg::x0, AluReg::y0, AluReg::x1, AluReg::y1};
constexpr std::array<AluOp, 4> kMul = {AluOp::mpy, AluOp::mpyr, AluOp::mac, AluOp::macr};
// Multiply operand pairs of the QQQ field.
constexpr std::array<std::array<AluReg, 2>, 8> kQqq = {{
    {AluReg::x0, AluReg::x0},
    {AluReg::y0, AluReg::y0},
    {AluReg::x1, AluReg::x0},
    {AluReg::y1, AluReg::y0},
    {AluReg::x0, AluReg::y1},
    {AluReg::y0, AluReg::x0},
    {AluReg::x1, AluReg::y0},
    {AluReg::y1, AluReg::x1},
}};
// Source of the immediate-shift multiplies (QQ field).
constexpr std::array<AluReg, 4> kQq = {AluReg::y1, AluReg::x0, AluReg::y0, AluReg::x1};

// Bit 7 selects a multiply, bits 6-4 the row or operand pair, bit 3 the destination and bits 2-0
// the operation. 0x13 is clr a, 0x44 is sub x0,a, and 0xD2 is mac y0,x0,a.
constexpr AluInstr decode(unsigned byte) {
  const Acc dst = (byte & 8) ? Acc::b : Acc::a;
  // The accumulator that is not the destination.
  const AluReg acc_src = (byte & 8) ? AluReg::a : AluReg::b;
  const unsigned j = (byte >> 4) & 0xF;
  const unsigned k = byte & 7;
  AluInstr in{AluOp::invalid, AluReg::none, AluReg::none, dst, false};
  if (j >= 8) {
    in.op = kMul[k & 3];
    // For multiplies, bit 2 negates the product and bits 1-0 pick among the four kinds.
    in.negate = (k & 4) != 0;
    in.src = kQqq[j & 7][0];
    in.src2 = kQqq[j & 7][1];
    return in;
  }
  switch (j) {
    case 0:
      in.op = kKkk0[k];
      if (kTwo0[k]) in.src = acc_src;
      break;
    case 1:
      in.op = kKkk1[k];
      if (kTwo1[k]) in.src = acc_src;
      break;
    case 2:
      in.op = kKkk2[k];
      if (kTwo23[k]) in.src = AluReg::x;
      break;
    case 3:
      in.op = kKkk3[k];
      if (kTwo23[k]) in.src = AluReg::y;
      break;
    default:
      in.op = kKkk4[k];
      // Rows 4 to 7 always have a source, one of the four 24-bit registers chosen by the row.
      in.src = kJj[j - 4];
      break;
  }
  return in;
}

constexpr std::array<AluInstr, 256> make_table() {
  std::array<AluInstr, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = decode(i);
  return t;
}
// Built at compile time, so decoding a byte at run time is one table lookup.
constexpr std::array<AluInstr, 256> kAluTable = make_table();

}  // namespace

const char* alu_op_name(AluOp op) {
  switch (op) {
    case AluOp::move: return "move";
    case AluOp::invalid: return "???";
    case AluOp::abs: return "abs";
    case AluOp::adc: return "adc";
    case AluOp::add: return "add";
    case AluOp::addl: return "addl";
    case AluOp::addr: return "addr";
    case AluOp::and_: return "and";
    case AluOp::asl: return "asl";
    case AluOp::asr: return "asr";
    case AluOp::clr: return "clr";
    case AluOp::cmp: return "cmp";
    case AluOp::cmpm: return "cmpm";
    case AluOp::eor: return "eor";
    case AluOp::lsl: return "lsl";
    case AluOp::lsr: return "lsr";
    case AluOp::mac: return "mac";
    case AluOp::macr: return "macr";
    case AluOp::mpy: return "mpy";
    case AluOp::mpyr: return "mpyr";
    case AluOp::neg: return "neg";
    case AluOp::not_: return "not";
    case AluOp::or_: return "or";
    case AluOp::rnd: return "rnd";
    case AluOp::rol: return "rol";
    case AluOp::ror: return "ror";
    case AluOp::sbc: return "sbc";
    case AluOp::sub: return "sub";
    case AluOp::subl: return "subl";
    case AluOp::subr: return "subr";
    case AluOp::tfr: return "tfr";
    case AluOp::tst: return "tst";
  }
  return "???";
}

const char* alu_reg_name(AluReg r) {
  switch (r) {
    case AluReg::none: return "";
    case AluReg::a: return "a";
    case AluReg::b: return "b";
    case AluReg::x: return "X";
    case AluReg::y: return "Y";
    case AluReg::x0: return "x0";
    case AluReg::x1: return "x1";
    case AluReg::y0: return "y0";
    case AluReg::y1: return "y1";
  }
  return "";
}

AluInstr decode_alu_byte(std::uint8_t alu) { return kAluTable[alu]; }

// Returns false for a byte that decodes to invalid and then leaves the registers as they were.
bool execute_parallel_alu(DataAlu& d, std::uint8_t alu) { return execute_alu(d, kAluTable[alu]); }

namespace {

// The operations; with `op` a constant the switch folds away (alu_function).
[[gnu::always_inline]] inline bool run_alu(DataAlu& d, const AluInstr& in, AluOp op) {
  const Acc dst = in.dst;
  // The old accumulator value is read once up front, because several cases need its top bits for C
  // and V after the result is known.
  const i64 dv = acc_val(d, dst);
  const int c = (d.sr & kSrC) ? 1 : 0;
  switch (op) {
    case AluOp::move: return true;
    case AluOp::invalid: return false;
    case AluOp::add: arith_result(d, dst, add56(dv, operand(d, in.src), 0), kEUNZVC); return true;
    case AluOp::adc: arith_result(d, dst, add56(dv, operand(d, in.src), c), kEUNZVC); return true;
    case AluOp::sub: arith_result(d, dst, sub56(dv, operand(d, in.src), 0), kEUNZVC); return true;
    case AluOp::sbc: arith_result(d, dst, sub56(dv, operand(d, in.src), c), kEUNZVC); return true;
    // The accumulator is halved before the source is added; the bit shifted out is lost and does
    // not reach C.
    case AluOp::addr: arith_result(d, dst, add56(dv >> 1, operand(d, in.src), 0), kEUNZVC); return true;
    case AluOp::subr: arith_result(d, dst, sub56(dv >> 1, operand(d, in.src), 0), kEUNZVC); return true;
    case AluOp::addl:
    case AluOp::subl: {
      // Wrapping here hides the overflow of the doubling from add56() and sub56(), which is why V
      // is added by hand below: 2^54 doubles to -2^55. C comes from the addition or subtraction
      // alone.
      const i64 doubled = wrap56(shl(dv, 1));
      // The variant is picked by in.op, not by op, and multiply() is handed in.op too. A function
      // fetched with alu_function() must therefore be given an instruction that has the same op.
      Result res =
          in.op == AluOp::addl ? add56(doubled, operand(d, in.src), 0) : sub56(doubled, operand(d, in.src), 0);
      if (bit(dv, 55) != bit(dv, 54)) res.vc |= kSrV;  // the shift changed bit 55
      arith_result(d, dst, res, kEUNZVC);
      return true;
    }
    // A subtraction whose result is dropped: only the flags change.
    case AluOp::cmp: {
      const Result res = sub56(dv, operand(d, in.src), 0);
      set_ccr(d, kEUNZVC, euzn(res.r, d.sr) | res.vc);
      return true;
    }
    case AluOp::cmpm: {
      const Result res = sub56(abs56(dv), abs56(operand(d, in.src)), 0);
      set_ccr(d, kEUNZVC, euzn(res.r, d.sr) | res.vc);
      return true;
    }
    case AluOp::tst: set_ccr(d, kEUNZV, euzn(dv, d.sr)); return true;
    // V is set only for -2^55, whose negation needs 57 bits.
    case AluOp::abs: arith_result(d, dst, fit56(dv < 0 ? -dv : dv), kEUNZV); return true;
    case AluOp::neg: arith_result(d, dst, fit56(-dv), kEUNZV); return true;
    case AluOp::clr:
      acc_ref(d, dst) = 0;
      // The flags euzn() would give for zero, written out directly; N, E and V are cleared and C
      // is kept.
      set_ccr(d, kEUNZV, kSrU | kSrZ);
      return true;
    case AluOp::rnd: arith_result(d, dst, fit56(round_convergent(dv, d.sr)), kEUNZV); return true;
    case AluOp::asl: {
      Result res{wrap56(shl(dv, 1)), 0};
      // C takes the bit shifted out of bit 55, and V tells that the sign changed.
      if (bit(dv, 55)) res.vc |= kSrC;
      if (bit(dv, 55) != bit(dv, 54)) res.vc |= kSrV;
      arith_result(d, dst, res, kEUNZVC);
      return true;
    }
    case AluOp::asr: arith_result(d, dst, {dv >> 1, bit(dv, 0) ? kSrC : 0u}, kEUNZVC); return true;
    // Copies the full 56 bits, filling in sign and low zeros for a shorter source, and changes no
    // flags.
    case AluOp::tfr: acc_ref(d, dst) = operand(d, in.src); return true;
    case AluOp::and_: logical_result(d, dst, a1_of(dv) & reg24(d, in.src), false, false); return true;
    case AluOp::or_: logical_result(d, dst, a1_of(dv) | reg24(d, in.src), false, false); return true;
    case AluOp::eor: logical_result(d, dst, a1_of(dv) ^ reg24(d, in.src), false, false); return true;
    case AluOp::not_: logical_result(d, dst, ~a1_of(dv) & kMask24, false, false); return true;
    case AluOp::lsl: {
      const u32 a1 = a1_of(dv);
      logical_result(d, dst, (a1 << 1) & kMask24, true, (a1 & 0x800000) != 0);
      return true;
    }
    case AluOp::lsr: {
      const u32 a1 = a1_of(dv);
      logical_result(d, dst, a1 >> 1, true, (a1 & 1) != 0);
      return true;
    }
    case AluOp::rol: {
      const u32 a1 = a1_of(dv);
      // Rotates through the carry, so it is a 25-bit rotation: 0x800000 with C set becomes
      // 0x000001, and C is set again from the old top bit.
      logical_result(d, dst, ((a1 << 1) | static_cast<u32>(c)) & kMask24, true, (a1 & 0x800000) != 0);
      return true;
    }
    case AluOp::ror: {
      const u32 a1 = a1_of(dv);
      // The old carry enters at bit 23 and bit 0 leaves into C: 0x000001 with C clear becomes 0,
      // with C and Z set.
      logical_result(d, dst, (a1 >> 1) | (static_cast<u32>(c) << 23), true, (a1 & 1) != 0);
      return true;
    }
    case AluOp::mpy:
    case AluOp::mpyr:
    case AluOp::mac:
    case AluOp::macr: multiply(d, in.op, in.negate, product(d, in.src, in.src2), dst); return true;
  }
  return false;
}

// One instance per operation, with the switch resolved at compile time. The success flag is
// dropped, so an invalid instruction just does nothing here and has to be caught by the caller.
template <AluOp kOp>
void alu_op(DataAlu& d, const AluInstr& in) {
  run_alu(d, in, kOp);
}

template <std::size_t... I>
constexpr std::array<AluFunction, sizeof...(I)> make_functions(std::index_sequence<I...>) {
  return {&alu_op<static_cast<AluOp>(I)>...};
}
// Indexed by the enum's numeric value and sized up to tst, so an enumerator placed after tst would
// fall outside the table.
constexpr auto kAluFunctions =
    make_functions(std::make_index_sequence<static_cast<std::size_t>(AluOp::tst) + 1>());

}  // namespace

bool execute_alu(DataAlu& d, const AluInstr& in) { return run_alu(d, in, in.op); }

AluFunction alu_function(AluOp op) { return kAluFunctions[static_cast<std::size_t>(op)]; }

// One step of a non-restoring division, giving one quotient bit. The old C, the previous quotient
// bit, is shifted in at bit 0 while the remainder doubles; then the divisor is added if the signs
// differ and subtracted if they agree. With a = 2^45, x0 = 0x400000 and C clear, the doubled 2^46
// minus 2^46 is 0, so C becomes 1.
void div_step(DataAlu& d, AluReg src, Acc dst) {
  const i64 dv = acc_val(d, dst);
  const u32 s = reg24(d, src);
  const i64 shifted = wrap56(shl(dv, 1) | ((d.sr & kSrC) ? 1 : 0));
  const i64 s56 = shl(sext(s, 24), 24);
  // Compares the sign before the doubling, since the shift may change bit 55.
  const bool signs_differ = bit(dv, 55) != ((s & 0x800000) != 0);
  const i64 r = wrap56(signs_differ ? shifted + s56 : shifted - s56);
  acc_ref(d, dst) = r;
  u32 f = 0;
  if (bit(dv, 55) != bit(dv, 54)) f |= kSrV;
  if (!bit(r, 55)) f |= kSrC;
  // C is the new quotient bit, the inverse of the result's sign; E, U, N and Z are left alone.
  set_ccr(d, kSrV | kSrC, f);
}

int norm_step(DataAlu& d, Acc dst) {
  const i64 dv = acc_val(d, dst);
  // The direction is decided by the flags in SR, not by the value, so they must still describe
  // this accumulator when the step runs.
  const bool e = (d.sr & kSrE) != 0, u = (d.sr & kSrU) != 0, z = (d.sr & kSrZ) != 0;
  Result res{dv, 0};
  int delta = 0;
  if (!e && u && !z) {
    res.r = wrap56(shl(dv, 1));
    if (bit(dv, 55) != bit(dv, 54)) res.vc = kSrV;
    // The caller adds this to an address register as the exponent. Without scaling, 2^45 has U set
    // and becomes 2^46 with -1; that clears U, so the next step shifts nothing and returns 0.
    delta = -1;
  } else if (e) {
    res.r = dv >> 1;
    delta = 1;
  }
  arith_result(d, dst, res, kEUNZV);
  return delta;
}

// No flags change either way. The result tells the caller whether the condition held, which also
// governs the address register transfer that may go with it.
bool tcc(DataAlu& d, unsigned cccc, AluReg src, Acc dst) {
  if (!condition_true(cccc, d.sr)) return false;
  acc_ref(d, dst) = operand(d, src);
  return true;
}

// Shares multiply() with the parallel forms, so accumulation, rounding and flags behave the same;
// only the product is formed by a shift. With x0 = 0x400000 (2^46) and n = 2 it is 2^44. Counts
// above 24 can push bits out at the bottom, which rounds towards minus infinity.
void mul_shift(DataAlu& d, AluOp op, bool negate, AluReg src, unsigned n, Acc dst) {
  // S * 2^-n: the operand in accumulator alignment, shifted right n bits.
  const i64 value = operand(d, src) >> (n & 31);
  multiply(d, op, negate, value, dst);
}

// Counts in units of the accumulator's bit 0, not of its upper 24-bit word.
void inc(DataAlu& d, Acc dst) { arith_result(d, dst, add56(acc_val(d, dst), 1, 0), kEUNZVC); }
void dec(DataAlu& d, Acc dst) { arith_result(d, dst, sub56(acc_val(d, dst), 1, 0), kEUNZVC); }

// Executes the data ALU instructions that take a whole 24-bit word, sorted by bits 23-16. If
// handled stays false, the word is not one of them and nothing has changed. Address registers are
// not touched here: their numbers and the normalise step are returned for the caller to apply.
NonParallelResult execute_nonparallel(DataAlu& d, std::uint32_t word) {
  NonParallelResult out{};
  const u32 op = word & kMask24;
  const Acc acc = (op & 8) ? Acc::b : Acc::a;
  switch (op >> 16) {
    case 0x00:
      if (op == 0x000200 || (op & 0xFFF0) == 0x0300 || (op & 0xF0) != 0) return out;
      if ((op & 0xF) == 8 || (op & 0xF) == 9) {
        // Here bit 0 picks the accumulator, not bit 3 as in the other groups, so acc is not used.
        inc(d, (op & 1) ? Acc::b : Acc::a);
        out.handled = true;
      } else if ((op & 0xF) == 10 || (op & 0xF) == 11) {
        dec(d, (op & 1) ? Acc::b : Acc::a);
        out.handled = true;
      }
      return out;
    case 0x01:
      switch (op & 0xE0C0) {
        case 0x00C0: {
          const AluOp mop =
              (op & 2) ? ((op & 1) ? AluOp::macr : AluOp::mac) : ((op & 1) ? AluOp::mpyr : AluOp::mpy);
          // Bits 12-8 hold the shift count, bits 5-4 the source and bit 2 the sign: 0x0102C0
          // multiplies y1 by 2^-2 into a.
          mul_shift(d, mop, (op & 4) != 0, kQq[(op >> 4) & 3], (op >> 8) & 0x1F, acc);
          out.handled = true;
          return out;
        }
        case 0x8040:
          if ((op & 0x1807) != 0) return out;
          div_step(d, kJj[(op >> 4) & 3], acc);
          out.handled = true;
          return out;
        case 0xC000:
          // The fixed bits of the normalise instruction must match exactly; 0x01D815 passes and
          // normalises a with register number 0.
          if ((op & 0x1817) != 0x1815) return out;
          out.rn = (op >> 8) & 7;
          out.rn_delta = norm_step(d, acc);
          out.handled = true;
          return out;
        default: return out;
      }
    case 0x02:
    case 0x03: {
      const bool with_r = (op >> 16) == 0x03;
      // The form without an address transfer requires the register fields to be zero as well, not
      // only bits 11 and 7.
      if (with_r ? (op & 0x880) != 0 : (op & 0xF87) != 0) return out;
      static constexpr std::array<AluReg, 8> kTccSrc = {AluReg::none, AluReg::none, AluReg::x,  AluReg::y,
                                                        AluReg::x0,   AluReg::y0,   AluReg::x1, AluReg::y1};
      const unsigned s = (op >> 4) & 7;
      // Codes 0 and 1 both mean the other accumulator, so the table's first two entries are never
      // read.
      const AluReg src = s < 2 ? (acc == Acc::a ? AluReg::b : AluReg::a) : kTccSrc[s];
      // Set even when the condition turns out false: the instruction was still recognised. For the
      // same reason r_transfer only says that the word names a transfer, and the caller must check
      // cond_true before doing it.
      out.handled = true;
      out.cond_true = tcc(d, (op >> 12) & 0xF, src, acc);
      out.r_transfer = with_r;
      out.r_src = (op >> 8) & 7;
      out.r_dst = op & 7;
      return out;
    }
    default: return out;
  }
}

// The sixteen codes are eight tests and their opposites: bit 3 set asks for the test itself, clear
// for its negation. Code 8 holds when C is set, code 0 when it is clear.
bool condition_true(unsigned cccc, std::uint32_t sr) {
  const bool c = (sr & kSrC) != 0, v = (sr & kSrV) != 0, z = (sr & kSrZ) != 0, n = (sr & kSrN) != 0;
  const bool u = (sr & kSrU) != 0, e = (sr & kSrE) != 0, l = (sr & kSrL) != 0;
  bool set = false;  // the condition of the "set" half (cs, lt, eq, ...)
  switch (cccc & 7) {
    case 0: set = c; break;
    case 1: set = n != v; break;
    case 2: set = z; break;
    case 3: set = n; break;
    // Holds for a normalised or zero value, the state in which norm_step() no longer shifts.
    case 4: set = z || (!u && !e); break;
    case 5: set = e; break;
    case 6: set = l; break;
    case 7: set = z || (n != v); break;
  }
  return (cccc & 8) ? set : !set;
}

namespace {

// The shifter: S from the bits before scaling, then the scaled value.
i64 shift_for_move(DataAlu& d, Acc acc) {
  const i64 v = acc_val(d, acc);
  const Scaling m = scaling(d.sr);
  const int hi = m == kDown ? 47 : m == kUp ? 45 : 46;
  // S is sticky and is set when the two bits just below the scaled sign position differ; without
  // scaling these are bits 46 and 45.
  if (bit(v, hi) != bit(v, hi - 1)) d.sr |= kSrS;
  return m == kDown ? v >> 1 : m == kUp ? shl(v, 1) : v;
}

bool fits48(i64 v) { return v >= -(i64{1} << 47) && v < (i64{1} << 47); }

}  // namespace

// Reads the upper word through scaling and limiting. A value beyond 48 bits gives the largest word
// of its sign and sets L, while the accumulator itself keeps its value. For 2^47 that is 0x7FFFFF
// without scaling; scaled down it is 2^46, which fits and reads 0x400000. The low 24 bits are cut
// off, not rounded.
std::uint32_t read_acc24(DataAlu& d, Acc acc) {
  const i64 v = shift_for_move(d, acc);
  if (!fits48(v)) {
    d.sr |= kSrL;
    return bit(acc_val(d, acc), 55) ? 0x800000 : 0x7FFFFF;
  }
  return static_cast<u32>((static_cast<u64>(v) >> 24) & kMask24);
}

std::uint64_t read_acc48(DataAlu& d, Acc acc) {
  const i64 v = shift_for_move(d, acc);
  if (!fits48(v)) {
    d.sr |= kSrL;
    // The sign is taken from the unscaled accumulator, so the limit goes to the right side
    // whatever the scaling.
    return bit(acc_val(d, acc), 55) ? u64{0x800000000000} : u64{0x7FFFFFFFFFFF};
  }
  return static_cast<u64>(v) & kMask48;
}

// Replaces all 56 bits: the low 24 become zero and the top eight follow the word's sign, with no
// scaling and no flags.
void write_acc24(DataAlu& d, Acc acc, std::uint32_t word) { acc_ref(d, acc) = shl(sext(word & kMask24, 24), 24); }

void write_acc48(DataAlu& d, Acc acc, std::uint64_t value) { acc_ref(d, acc) = sext(value & kMask48, 48); }

// The raw 56 bits without scaling, limiting or flag changes; set_acc_bits() takes them back
// unchanged, which the move functions above do not guarantee.
std::uint64_t acc_bits(const DataAlu& d, Acc acc) { return static_cast<u64>(acc_val(d, acc)) & kMask56; }

void set_acc_bits(DataAlu& d, Acc acc, std::uint64_t bits56) { acc_ref(d, acc) = sext(bits56 & kMask56, 56); }

}  // namespace kel2::sim
