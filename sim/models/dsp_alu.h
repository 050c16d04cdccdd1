// The DSP56000 data ALU: the two 56-bit accumulators, the four 24-bit input
// registers, the condition code bits of SR, and every data ALU operation of
// the family, for the simulated core to call.  No state of its own: every
// function works on a DataAlu the caller owns (the core keeps it in its
// board state), so two cores fit in one process.
//
// The silicon.  A and B are 56 bits each: A2 (8 bits, bits 55-48), A1 (24,
// bits 47-24), A0 (24, bits 23-0); X0, X1, Y0, Y1 are 24 bits.  Values are
// signed fractions: a 24-bit operand enters an accumulator in bits 47-24,
// sign-extended into A2, with A0 cleared; a 48-bit operand (X = X1:X0,
// Y = Y1:Y0) fills bits 47-0 and is sign-extended.  A multiply forms the
// 48-bit product of two 24-bit fractions in bits 47-0 (the integer product
// shifted left by one).  Logical operations, LSL/LSR and ROL/ROR work on
// bits 47-24 only.
//
// SR, as this module uses it: bit 0 C, 1 V, 2 Z, 3 N, 4 U, 5 E, 6 L, 7 S
// (the CCR), bits 10 S0 and 11 S1 (the scaling mode: 00 none, 01 scale
// down, 10 scale up; the reserved 11 acts as no scaling here).  The scaling
// mode decides which bits count for E and U, where rounding rounds, and how
// the data shifter shifts a move out of an accumulator:
//                 E: integer part    U: true when equal   rounding bit   move takes
//   none          bits 55-47         bits 47, 46          23             bits 47-24
//   scale down    bits 55-48         bits 48, 47          24             bits 48-25
//   scale up      bits 55-46         bits 46, 45          22             bits 46-23
// E is set when the integer part is not all zeros or all ones; U when the
// two bits are equal; N is bit 55; Z is set when all 56 bits are zero.  V
// is set when the true result does not fit 56 bits; C is the carry out of
// (or borrow into) bit 55.  L and S are sticky: nothing here clears them.
// L is set with V and whenever the limiter saturates a move.  S is set by
// the data shifter when a move reads A or B (see read_acc24).  What each
// operation does to the CCR (* by the rules above, - unchanged, 0/1 always
// cleared/set; L is set whenever V is):
//   ADD SUB CMP ADC SBC ADDR SUBR CMPM         E U N Z V C  *
//   ADDL SUBL   E U N Z C *, V also when the doubling changes bit 55
//   ABS NEG RND MPY MPYR MAC MACR              E U N Z V *, C -
//   TST         E U N Z *, V 0, C -
//   CLR         E 0, U 1, N 0, Z 1, V 0, C -
//   ASL         E U N Z *, C = old bit 55, V = bit 55 changed
//   ASR         E U N Z *, C = old bit 0, V 0
//   AND OR EOR NOT   N = bit 47, Z = bits 47-24 zero, V 0; E U C -
//   LSL ROL     as AND, C = old bit 47;  LSR ROR  as AND, C = old bit 24
//   TFR Tcc     nothing
//   DIV NORM INC DEC MPY/MAC #n   with their functions below
// Each is computed on the 56-bit result (CMP, CMPM, TST: on the difference
// or value tested, nothing stored).
//
// Rounding (RND, MPYR, MACR) is convergent: add one at the rounding bit and
// clear the rounding bit and all below it; on a tie (the rounding bit set
// and all below it clear beforehand) also clear the bit above the rounding
// bit, so ties go to even.
//
// How the core calls it.
//  * A parallel-move instruction (top byte 0x08, 0x09 or 0x10-0xFF) is one
//    data ALU operation in its low byte plus up to two moves.  The order is
//    the chip's: every move source is read first (an accumulator source
//    through read_acc24 / read_acc48, which may set S and L), then
//    execute_parallel_alu(d, byte) runs the operation, then the moves
//    write their destinations (write_acc24 / write_acc48 or the parts).
//    A register the operation reads is therefore read before any move
//    writes it, and a move writes after the operation, so a move to the
//    operation's own destination is the value left (the manual calls that
//    combination illegal).  execute_parallel_alu returns false for the
//    undefined bytes 0x04, 0x0C, 0x15, 0x1D (the disassembler's "???"), changing
//    nothing: the core takes the illegal instruction interrupt.
//  * Outside the parallel-move class: execute_nonparallel(d, word) for
//    top bytes 0x00 (INC, DEC), 0x01 (MPY/MAC/MPYR/MACR with an
//    immediate shift, DIV, NORM) and 0x02/0x03 (Tcc).  It returns what
//    is the core's to do: NORM's change of Rn, and whether Tcc's
//    condition held (top byte 0x03 then copies Rsrc to Rdst).  The field
//    forms (div_step, norm_step, tcc, mul_shift, inc, dec) are there as well.
//  * condition_true(cccc, sr) evaluates the 16 conditions for Jcc, JScc,
//    DEBUGcc and Tcc.
//  * Moves of accumulator parts (A2, A1, A0) go through acc_part /
//    set_acc_part: no shifting, no limiting, A2 reads sign-extended.  A
//    register-to-register move out of A or B (move a,b; move a,x0) is
//    read_acc24 then the destination's write; the "ab" and "ba" L moves are
//    read_acc24 of each accumulator (S and L gather from both).  The bit
//    instructions (BTST, BCLR, JCLR, ...) on A or B test read_acc24's
//    value too, as the manual describes.
//  * a and b must always hold sign-extended 56-bit values: the core writes
//    them only through the functions here (or keeps that form itself).
//
// Time: every data ALU operation takes one instruction cycle, 2 clock
// cycles of the chip's oscillator (kAluClocks), including DIV, NORM, Tcc
// and the immediate-shift multiplies; the moves' extra cycles and
// extension words are the core's.
#pragma once

#include <cstdint>

namespace kel2::sim {

struct DataAlu {
  std::int64_t a, b;             // 56-bit values, sign-extended to 64 bits
  std::uint32_t x0, x1, y0, y1;  // 24 bits each (upper bits zero)
  std::uint32_t sr;              // the status register (MR:CCR, 16 bits)
};

// Condition code and mode bits of SR.
inline constexpr std::uint32_t kSrC = 1u << 0;
inline constexpr std::uint32_t kSrV = 1u << 1;
inline constexpr std::uint32_t kSrZ = 1u << 2;
inline constexpr std::uint32_t kSrN = 1u << 3;
inline constexpr std::uint32_t kSrU = 1u << 4;
inline constexpr std::uint32_t kSrE = 1u << 5;
inline constexpr std::uint32_t kSrL = 1u << 6;
inline constexpr std::uint32_t kSrS = 1u << 7;
inline constexpr std::uint32_t kSrS0 = 1u << 10;
inline constexpr std::uint32_t kSrS1 = 1u << 11;

inline constexpr int kAluClocks = 2;  // oscillator clocks of any data ALU operation

enum class Acc : std::uint8_t { a = 0, b = 1 };

// Operands of the data ALU as the encodings name them.
enum class AluReg : std::uint8_t {
  none,
  a,
  b,  // an accumulator, all 56 bits
  x,
  y,  // X1:X0, Y1:Y0 as one 48-bit operand
  x0,
  x1,
  y0,
  y1,  // 24-bit input registers
};

// The operations of the parallel-move ALU byte.
enum class AluOp : std::uint8_t {
  move,  // byte 0: no operation
  invalid,
  abs,
  adc,
  add,
  addl,
  addr,
  and_,
  asl,
  asr,
  clr,
  cmp,
  cmpm,
  eor,
  lsl,
  lsr,
  mac,
  macr,
  mpy,
  mpyr,
  neg,
  not_,
  or_,
  rnd,
  rol,
  ror,
  sbc,
  sub,
  subl,
  subr,
  tfr,
  tst,
};

// A decoded ALU byte: src is the source operand (none for one-operand
// operations), src2 the second factor of a multiply, negate the "-" of a
// multiply.
struct AluInstr {
  AluOp op;
  AluReg src, src2;
  Acc dst;
  bool negate;
};

// Lower-case mnemonic ("and", "not", ...), and register name ("x0", "a",
// "X" for X1:X0), as the assembler writes them.
const char* alu_op_name(AluOp op);
const char* alu_reg_name(AluReg r);

// Decodes the low byte of a parallel-move instruction word.
AluInstr decode_alu_byte(std::uint8_t alu);

// Runs the ALU byte of a parallel-move instruction on `d` (moves are the
// caller's, see above).  False, with nothing changed, for an undefined byte.
bool execute_parallel_alu(DataAlu& d, std::uint8_t alu);
// Runs a decoded operation; false for AluOp::invalid.
bool execute_alu(DataAlu& d, const AluInstr& in);
// The same as one function per operation, for a caller that decodes once
// and runs many times (the core's decode cache): alu_function(in.op)(d, in)
// does what execute_alu(d, in) does.
using AluFunction = void (*)(DataAlu& d, const AluInstr& in);
AluFunction alu_function(AluOp op);

// What an instruction outside the parallel-move class leaves to the core.
struct NonParallelResult {
  bool handled;     // the word is a data ALU instruction of this module
  int rn_delta;     // NORM: add this to Rn (-1, 0 or +1)
  unsigned rn;      // NORM: which Rn
  bool cond_true;   // Tcc: the condition held and the transfer was made
  bool r_transfer;  // Tcc with top byte 0x03: copy R[r_src] to R[r_dst] if cond_true
  unsigned r_src, r_dst;
};

// Runs a data ALU instruction word of top byte 0x00 (INC, DEC only), 0x01
// or 0x02/0x03.  handled is false for any other word (nothing changed): the
// core decodes those itself, and takes the illegal instruction interrupt
// for what nobody decodes.
NonParallelResult execute_nonparallel(DataAlu& d, std::uint32_t word);

// Field forms.
//  div_step(S, D): one division step; S is x0, y0, x1 or y1.
//   CCR: L if V; V set when the left shift changes bit 55; C set when bit
//   55 of the result is clear (the quotient bit); S E U N Z unchanged.
void div_step(DataAlu& d, AluReg src, Acc dst);
//  norm_step(D): one normalisation step by the E, U and Z bits as they stand:
//   not E and U and not Z: ASL, returns -1; E: ASR, returns +1; else no
//   change, returns 0.  CCR: E U N Z from the result, V set when the left
//   shift changes bit 55 (else cleared), L if V; C unchanged.
int norm_step(DataAlu& d, Acc dst);
//  tcc(cccc, S, D): when the condition holds, D = S (an accumulator whole,
//   a 24-bit register as a move writes it, X or Y as a 48-bit operand).
//   No condition code changes.  Returns whether the condition held.
bool tcc(DataAlu& d, unsigned cccc, AluReg src, Acc dst);
//  mul_shift: D = (+/-) S * 2^-n (MPY), D = D (+/-) S * 2^-n (MAC), then
//   rounded for MPYR/MACR; S is a 24-bit register, n 0-31.  CCR as the
//   multiplies: E U N Z V, L if V; C unchanged.
void mul_shift(DataAlu& d, AluOp op, bool negate, AluReg src, unsigned n, Acc dst);
//  inc/dec: D = D + 1 / D - 1 at bit 0.  CCR: E U N Z V C, L if V.
void inc(DataAlu& d, Acc dst);
void dec(DataAlu& d, Acc dst);

// The 16 conditions in the order of the CCCC field (its low 4 bits): cc ge
// ne pl nn ec lc gt cs lt eq mi nr es ls le.
bool condition_true(unsigned cccc, std::uint32_t sr);

// The data shifter and limiter, for every move that reads A or B whole.
// read_acc24: the accumulator scaled by the scaling mode, limited to 24
// bits ($7FFFFF or $800000 by the sign of bit 55, setting L) when its
// integer part is in use.  read_acc48: the same for a 48-bit move (the "a"
// and "b" of an L move), limited to $7FFFFF:FFFFFF or $800000:000000;
// the result is high word << 24 | low word.  Both set S (sticky) from the
// accumulator's bits before scaling: none bit 46 != bit 45, scale down
// bit 47 != bit 46, scale up bit 45 != bit 44.  The accumulator itself is
// not changed.
std::uint32_t read_acc24(DataAlu& d, Acc acc);
std::uint64_t read_acc48(DataAlu& d, Acc acc);
// A move into A or B whole: a 24-bit word into bits 47-24, sign-extended,
// bits 23-0 cleared; a 48-bit value (high << 24 | low) into bits 47-0,
// sign-extended.
void write_acc24(DataAlu& d, Acc acc, std::uint32_t word);
void write_acc48(DataAlu& d, Acc acc, std::uint64_t value);

// Accumulator parts: 2 (A2, read sign-extended to 24 bits), 1 (A1), 0 (A0;
// any other part number acts as 0).  Writing a part changes only that part
// (the low 8 bits for part 2).
// (Inline: the moves of the core's commonest instructions go through them.)
inline std::uint32_t acc_part(const DataAlu& d, Acc acc, int part) {
  const auto bits = static_cast<std::uint64_t>(acc == Acc::b ? d.b : d.a);
  switch (part) {
    case 2: return static_cast<std::uint32_t>(static_cast<std::int64_t>(bits << 8) >> 56) & 0xFFFFFF;
    case 1: return static_cast<std::uint32_t>(bits >> 24) & 0xFFFFFF;
    default: return static_cast<std::uint32_t>(bits) & 0xFFFFFF;
  }
}
inline void set_acc_part(DataAlu& d, Acc acc, int part, std::uint32_t word) {
  std::int64_t& a = acc == Acc::b ? d.b : d.a;
  std::uint64_t bits = static_cast<std::uint64_t>(a);
  switch (part) {
    case 2: bits = (bits & ~(std::uint64_t{0xFF} << 48)) | (std::uint64_t{word & 0xFF} << 48); break;
    case 1: bits = (bits & ~(std::uint64_t{0xFFFFFF} << 24)) | (std::uint64_t{word & 0xFFFFFF} << 24); break;
    default: bits = (bits & ~std::uint64_t{0xFFFFFF}) | (word & 0xFFFFFF); break;
  }
  a = static_cast<std::int64_t>(bits << 8) >> 8;  // bit 55 sign-extended
}

// The accumulator as 56 bits in the low bits of a 64-bit word (A2:A1:A0),
// and back (sign-extending bit 55).
std::uint64_t acc_bits(const DataAlu& d, Acc acc);
void set_acc_bits(DataAlu& d, Acc acc, std::uint64_t bits56);

}  // namespace kel2::sim
