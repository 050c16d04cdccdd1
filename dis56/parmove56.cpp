// Instructions with a parallel data move (top bytes 0x08, 0x09 and 0x10 to
// 0xFF) and their data ALU operation.
#include <cstring>

#include "dis56/disasm56.h"

namespace kel2 {

namespace {

unsigned Bits(std::uint32_t op, int shift, std::uint32_t mask) {
  return static_cast<unsigned>((op >> shift) & mask);
}

int RField(std::uint32_t op) { return static_cast<int>((op >> 8) & 0x3F); }

// Data ALU operation of groups j = 0 to 3: two operands (source, then
// destination) or the destination alone, as the lKK table says.
void AluOp(Dis56& d, const std::array<Name56, 8>& names, const std::array<int, 8>& twoOperands, unsigned k,
           const Name56& source, char dst) {
  d.put(NameAt(names, k));
  d.put('\t');
  if (twoOperands[k]) {
    d.put(source);
    d.put(',');
  }
  d.put(dst);
}

// Effective address of a double X:Y move: a two-bit mode mm and an address
// register. The two-bit mode encodes 00 (Rn), 01 (Rn)+Nn, 10 (Rn)-,
// 11 (Rn)+; 00 is not the (Rn)-Nn of the six-bit field.
int XYEffAddr(unsigned mm, unsigned reg) {
  const unsigned mode = (mm == 0) ? 4 : mm;
  return static_cast<int>((mode << 3) | (reg & 7));
}

// "\tsrc,dst" of a move between a register and memory at ea.
void RegMemMove(Dis56& d, bool toReg, int space, int ea, const Name56& reg) {
  d.put('\t');
  if (toReg) {
    EffAdd(d, space, ea);
    d.put(',');
    d.put(reg);
  } else {
    d.put(reg);
    d.put(',');
    EffAdd(d, space, ea);
  }
}

// "S:<$hh", a short absolute address.
void ShortAbs(Dis56& d, char space, int r) {
  d.put(space);
  d.put(":<$");
  d.hex(static_cast<std::uint32_t>(r), 2);
}

// "S:<<$ffhh", a peripheral address.
void Peripheral(Dis56& d, char space, unsigned pp) {
  d.put(space);
  d.put(":<<$ff");
  d.hex(pp, 2);
}

}  // namespace

namespace {

void parmovOpText(Dis56& d, std::uint32_t op) {
  const char dst = (op & 8) ? 'b' : 'a';
  const Name56 other((op & 8) ? "a" : "b");
  const unsigned j = Bits(op, 4, 0xF);
  const unsigned k = Bits(op, 0, 7);
  if (j >= 8) {  // multiply
    d.put(NameAt(n56::MKK, k & 3));
    d.put('\t');
    if (k & 4) d.put('-');
    d.put(NameAt(n56::QQQ, j & 7));
    d.put(',');
    d.put(dst);
    return;
  }
  switch (j) {
    case 0:
      if (k == 0) d.put("move");  // the move part supplies its own tab
      else AluOp(d, n56::KKK0, lKK0, k, other, dst);
      break;
    case 1: AluOp(d, n56::KKK1, lKK1, k, other, dst); break;
    case 2: AluOp(d, n56::KKK2, lKK2, k, NameAt(n56::JJJ1, 2), dst); break;
    case 3: AluOp(d, n56::KKK3, lKK2, k, NameAt(n56::JJJ1, 3), dst); break;
    default:
      d.put(NameAt(n56::KKK4, k));
      d.put('\t');
      d.put(NameAt(n56::JJJ1, j));
      d.put(',');
      d.put(dst);
      break;
  }
}

// Made once: the data ALU texts of every low byte.
struct AluTable {
  std::array<Text16, 256> text;
  AluTable() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      Dis56 d;
      parmovOpText(d, b);
      std::memcpy(text[b].text.data(), d.DABUF.data(), static_cast<std::size_t>(d.Dp));
      text[b].len = static_cast<std::uint8_t>(d.Dp);
    }
  }
};

// Made on first use, so no other file's start-up code can find it unmade.
const AluTable& alu_table() {
  static const AluTable table;
  return table;
}

}  // namespace

void parmovOp(Dis56& d, std::uint32_t op) { d.put(alu_table().text[op & 0xFF]); }

void parmove1(Dis56& d, std::uint32_t op) {
  const int r = RField(op);
  const bool bacc = (op & 0x10000) != 0;
  if ((op & 0x4000) == 0) {  // accumulator moves with x0 and y0
    parmovOp(d, op);
    if (op & 0x8000) {
      d.put(bacc ? "\ty0,b\tb," : "\ty0,a\ta,");
      EffAdd(d, 'Y', r);
    } else {
      d.put(bacc ? "\tb," : "\ta,");
      EffAdd(d, 'X', r);
      d.put(bacc ? "\tx0,b" : "\tx0,a");
    }
    return;
  }
  // Peripheral move.
  const unsigned pp = Bits(op, 0, 0x3F) | 0xC0;
  const char ps = bacc ? 'Y' : 'X';
  d.put("movep\t");
  // The other operand: a register, P memory or X/Y memory.
  auto other = [&] {
    switch (op & 0xC0) {
      case 0x00: d.put(D6enc(r)); break;
      case 0x40: EffAdd(d, 'P', r); break;
      default: EffAdd(d, (op & 0x40) ? 'Y' : 'X', r); break;
    }
  };
  if (op & 0x8000) {
    other();
    d.put(',');
    Peripheral(d, ps, pp);
  } else {
    Peripheral(d, ps, pp);
    d.put(',');
    other();
  }
}

void parmove2(Dis56& d, std::uint32_t op) {
  parmovOp(d, op);
  const int r = RField(op);
  const unsigned hi = Bits(op, 16, 0xFF);
  const bool toReg = (op & 0x8000) != 0;  // bit 15: memory to register
  switch (Bits(op, 20, 0xF)) {
    case 1:  // one bus move with an accumulator-to-register move on the other
      if (op & 0x4000) {
        d.put('\t');
        d.put((op & 0x80000) ? 'b' : 'a');
        d.put(',');
        d.put((op & 0x40000) ? "x1" : "x0");
        RegMemMove(d, toReg, 'Y', r, NameAt(n56::MFF2, hi & 3));
      } else {
        RegMemMove(d, toReg, 'X', r, NameAt(n56::MFF1, Bits(op, 18, 3)));
        d.put('\t');
        d.put((op & 0x20000) ? 'b' : 'a');
        d.put(',');
        d.put((op & 0x10000) ? "y1" : "y0");
      }
      break;
    case 2:
    case 3:  // no move, address update, register to register, short immediate
      if ((op & 0x1FFF00) == 0) break;
      if ((op & 0x1F0000) == 0 && (op & 0xE000) == 0x4000) {
        d.put('\t');
        EffAdd(d, 0, r & 0x1F);
      } else if ((op & 0x1C0000) == 0) {
        d.put('\t');
        d.put(D5enc(static_cast<int>(Bits(op, 13, 0x1F))));
        d.put(',');
        d.put(D5enc(static_cast<int>(Bits(op, 8, 0x1F))));
      } else {
        d.put("\t#$");
        d.hex(Bits(op, 8, 0xFF), 2);
        d.put(',');
        d.put(D5enc(static_cast<int>(hi & 0x1F)));
      }
      break;
    case 4:
    case 5:
    case 6:
    case 7:  // one register and X, Y or L memory
      if ((op & 0x340000) == 0) {
        const unsigned l = (op & 0x80000) ? (hi & 3) + 4 : (hi & 3);
        const Name56& reg = NameAt(n56::LLL, l);
        if (op & 0x4000) {
          RegMemMove(d, toReg, 'L', r, reg);
        } else if (toReg) {
          d.put('\t');
          ShortAbs(d, 'L', r);
          d.put(',');
          d.put(reg);
        } else {
          d.put('\t');
          d.put(reg);
          d.put(',');
          ShortAbs(d, 'L', r);
        }
      } else {
        const unsigned v = hi & 0x3F;
        const Name56& reg = D5enc(static_cast<int>(((v >> 1) & 0x18) | (v & 7)));
        const char sp = (op & 0x80000) ? 'Y' : 'X';
        if (op & 0x4000) {
          RegMemMove(d, toReg, sp, r, reg);
        } else if (toReg) {
          d.put('\t');
          ShortAbs(d, sp, r);
          d.put(',');
          d.put(reg);
        } else {
          d.put('\t');
          d.put(reg);
          d.put(',');
          ShortAbs(d, sp, r);
        }
      }
      break;
    case 0: break;  // top bytes below 0x10 are decoded elsewhere
    default: {      // moves on both buses: 1wmmeeff WrrMMRRR
      // X: mode MM (bits 11, 12), register RRR (bits 8 to 10), direction
      // W (bit 15). Y: mode mm (bits 20, 21), register rr (bits 13, 14)
      // in the other bank of four, direction w (bit 22).
      const unsigned xreg = Bits(op, 8, 7);
      const int xa = XYEffAddr(Bits(op, 11, 3), xreg);
      const int ya = XYEffAddr(Bits(op, 20, 3), Bits(op, 13, 3) | ((xreg ^ 4) & 4));
      RegMemMove(d, (op & 0x8000) != 0, 'X', xa, NameAt(n56::MFF1, Bits(op, 18, 3)));
      RegMemMove(d, (op & 0x400000) != 0, 'Y', ya, NameAt(n56::MFF2, hi & 3));
      break;
    }
  }
}

}  // namespace kel2
