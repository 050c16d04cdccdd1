// The disassembler as it was first written (see printf_form.h).
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "dis56/tests/printf_form.h"

namespace printf_form {

using namespace kel2;  // the name tables

// The tables' names as C strings, as the printf calls take them.
template <std::size_t N>
const char* CNameAt(const std::array<const char*, N>& table, unsigned i) {
  return kel2::NameAt(table, i);
}

// ---- dabuf56.cpp
// Decoder state and the instruction text buffer.

std::array<char, 128> DABUF = {};
int Dp = 0;
int OpcodeLen = 1;
uint32_t CurrAdr = 0;
uint32_t opc2 = 0;

void Dprintf(const char* fmt, ...) {
  const int room = static_cast<int>(DABUF.size()) - Dp;  // including the terminator
  if (room <= 1) return;
  // Plain text needs no formatting.
  if (std::strchr(fmt, '%') == nullptr) {
    const size_t n = std::min(std::strlen(fmt), static_cast<size_t>(room - 1));
    std::memcpy(DABUF.data() + Dp, fmt, n);
    Dp += static_cast<int>(n);
    DABUF[static_cast<size_t>(Dp)] = '\0';
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(DABUF.data() + Dp, static_cast<size_t>(room), fmt, ap);
  va_end(ap);
  if (n > 0) Dp += std::min(n, room - 1);  // vsnprintf truncated whatever did not fit
}

uint32_t FetchExt(Fetch56 F) {
  opc2 = F ? F(static_cast<uint16_t>(CurrAdr), 1) & 0xFFFFFFu : 0;
  OpcodeLen = 2;
  return opc2;
}

// ---- effadd56.cpp
// Effective addresses and register fields.

namespace {
std::array<char, 32> buf = {};  // text of the last effective address
}

const char* EffAdd(int space, int ea, Fetch56 F) {
  ea &= 0x3F;
  int n = 0;
  if (space != 0 && ea != 0x34)  // an immediate value has no memory space
    n = std::snprintf(buf.data(), buf.size(), "%c:", space);
  char* const p = buf.data() + n;
  const size_t room = buf.size() - static_cast<size_t>(n);
  const int r = ea & 7;
  switch (ea >> 3) {
    case 0: std::snprintf(p, room, "(r%d)-n%d", r, r); break;
    case 1: std::snprintf(p, room, "(r%d)+n%d", r, r); break;
    case 2: std::snprintf(p, room, "(r%d)-", r); break;
    case 3: std::snprintf(p, room, "(r%d)+", r); break;
    case 4: std::snprintf(p, room, "(r%d)", r); break;
    case 5: std::snprintf(p, room, "(r%d+n%d)", r, r); break;
    case 6:
      if (r == 4) std::snprintf(p, room, "#$%06lx", static_cast<unsigned long>(FetchExt(F)));
      else if (r == 0) std::snprintf(p, room, ">$%04lx", static_cast<unsigned long>(FetchExt(F)));
      else std::snprintf(p, room, "???");
      break;
    default: std::snprintf(p, room, "-(r%d)", r); break;
  }
  return buf.data();
}

const char* D5enc(int d) {
  if (d < 0 || d >= 32) return "???";
  const unsigned i = static_cast<unsigned>(d) & 7;
  switch (d >> 3) {
    case 0: return (d & 4) ? CNameAt(DD, i & 3) : DD[4];
    case 1: return CNameAt(DDD, i);
    case 2: return CNameAt(TTT, i);
    default: return CNameAt(NNN, i);
  }
}

const char* D6enc(int d) {
  if (d < 0 || d >= 64) return "???";
  if ((d & 0x20) == 0) return D5enc(d);
  switch ((d >> 3) & 3) {
    case 0: return CNameAt(FFF, static_cast<unsigned>(d) & 7);
    case 3: return CNameAt(GGG, static_cast<unsigned>(d) & 7);
    default: return "???";
  }
}

// ---- opclass56.cpp
// Class decoders of the instructions without a parallel move (top bytes
// 0x00 to 0x07 and 0x0A to 0x0F).

namespace {

// Bits 8 to 13: the effective address or register field of most classes.
int RField(uint32_t op) { return static_cast<int>((op >> 8) & 0x3F); }

// Memory space selected by bit 6.
char SpaceBit6(uint32_t op) { return (op & 0x40) ? 'Y' : 'X'; }

unsigned Bits(uint32_t op, int shift, uint32_t mask) { return static_cast<unsigned>((op >> shift) & mask); }

unsigned long ULong(uint32_t v) { return static_cast<unsigned long>(v); }

// "andi"/"ori": immediate byte into mr, ccr or omr.
void LogicalImmediate(uint32_t op, const char* mnemonic) {
  if ((op & 0xC) != 8) {
    Dprintf("???");
    return;
  }
  Dprintf("%s\t#$", mnemonic);
  Dprintf("%04x,", Bits(op, 8, 0xFF));
  Dprintf("%s", CNameAt(EEf, Bits(op, 0, 3)));
}

}  // namespace

void op_b0(uint32_t op) {
  if (op == 0x000200) {
    Dprintf("debug");
    return;
  }
  if ((op & 0xFFF0) == 0x000300) {
    Dprintf("debug%s", CNameAt(CCCC, Bits(op, 0, 0xF)));
    return;
  }
  const char* text = "???";
  switch (op & 0xF0) {
    case 0x00:
      switch (op & 0xF) {
        case 0: text = "nop"; break;
        case 4: text = "rti"; break;
        case 5: text = "illegal"; break;
        case 6: text = "swi"; break;
        case 8: text = "inc\ta"; break;
        case 9: text = "inc\tb"; break;
        case 10: text = "dec\ta"; break;
        case 11: text = "dec\tb"; break;
        case 12: text = "rts"; break;
        default: break;
      }
      break;
    case 0x80:
      switch (op & 0xF) {
        case 4: text = "reset"; break;
        case 6: text = "wait"; break;
        case 7: text = "stop"; break;
        case 12: text = "enddo"; break;
        default: break;
      }
      break;
    case 0xB0: LogicalImmediate(op, "andi"); return;
    case 0xF0: LogicalImmediate(op, "ori"); return;
    default: break;
  }
  Dprintf("%s", text);
}

void op_b1(uint32_t op) {
  const char acc = (op & 8) ? 'b' : 'a';
  switch (op & 0xE0C0) {
    case 0x00C0:  // mpy/mac with a 5-bit immediate
      Dprintf("%s", (op & 2) ? "mac" : "mpy");
      if (op & 1) Dprintf("r");
      Dprintf("\t");
      if (op & 4) Dprintf("-");
      Dprintf("%s,#%ld,%c", CNameAt(QQ, Bits(op, 4, 3)), static_cast<long>(Bits(op, 8, 0x1F)), acc);
      break;
    case 0x8040:
      if ((op & 0x1807) == 0) Dprintf("div\t%s,%c", CNameAt(JJ, Bits(op, 4, 3)), acc);
      else Dprintf("???");
      break;
    case 0xC000:
      if ((op & 0x1817) == 0x1815) Dprintf("norm\tr%ld,%c", static_cast<long>(Bits(op, 8, 7)), acc);
      else Dprintf("???");
      break;
    default: Dprintf("???"); break;
  }
}

void op_b23(uint32_t op, int flag) {
  if ((flag && (op & 0x880) != 0) || (!flag && (op & 0xF87) != 0)) {
    Dprintf("???");
    return;
  }
  Dprintf("t%s\t", CNameAt(CCCC, Bits(op, 12, 0xF)));
  const unsigned s = Bits(op, 4, 7);
  const unsigned d = Bits(op, 0, 8);
  if (s < 2) Dprintf("%c,%c", DESTAB3[d ^ 8], DESTAB3[d]);
  else Dprintf("%s,%c", CNameAt(JJJ1, s), DESTAB3[d]);
  if (flag) Dprintf("\tr%d,r%d", static_cast<int>(Bits(op, 8, 7)), static_cast<int>(Bits(op, 0, 7)));
}

void op_b4(uint32_t op, Fetch56 F) {
  const int r = RField(op);
  if ((op & 0xE0F0) == 0x4010) {
    Dprintf("lua\t%s,%c%d", EffAdd(0, r & 0x1F, F), (op & 8) ? 'n' : 'r', static_cast<int>(Bits(op, 0, 7)));
  } else if ((op & 0x40E0) == 0x40A0) {
    Dprintf("move\t");
    const int other = static_cast<int>(op & 0x3F);
    if (op & 0x8000) Dprintf("%s,%s", D6enc(r), D6enc(other));
    else Dprintf("%s,%s", D6enc(other), D6enc(r));
  } else {
    Dprintf("???");
  }
}

void op_b5(uint32_t op, Fetch56 F) {
  const char* reg = D6enc(static_cast<int>(op & 0x3F));
  const char sp = SpaceBit6(op);
  const int r = RField(op);
  if ((op & 0xE0) == 0xA0) {
    Dprintf("move\t#$%02x,", Bits(op, 8, 0xFF));
    Dprintf("%s", reg);
  } else if ((op & 0x40A0) == 0x0020) {
    Dprintf("move\t");
    if (op & 0x8000) Dprintf("%c:<%02x,%s", sp, r, reg);
    else Dprintf("%s,%c:<%02x", reg, sp, r);
  } else if ((op & 0x40A0) == 0x4020) {
    Dprintf("move\t");
    if (op & 0x8000) Dprintf("%s,%s", EffAdd(sp, r, F), reg);
    else Dprintf("%s,%s", reg, EffAdd(sp, r, F));
  } else {
    Dprintf("???");
  }
}

void op_b6(uint32_t op, Fetch56 F) {
  const char sp = SpaceBit6(op);
  const int r = RField(op);
  const int count = static_cast<int>(Bits(op, 8, 0xFF) | (Bits(op, 0, 0xF) << 8));
  bool isDo = true;
  if ((op & 0xF0) == 0xA0) {
    Dprintf("rep\t#%d", count);
    isDo = false;
  } else if ((op & 0xC0FF) == 0xC020) {
    Dprintf("rep\t%s", D6enc(r));
    isDo = false;
  } else if ((op & 0xC0BF) == 0x4020) {
    Dprintf("rep\t%s", EffAdd(sp, r, F));
    isDo = false;
  } else if ((op & 0xC0BF) == 0x0020) {
    Dprintf("rep\t%c:<$%02x", sp, r);
    isDo = false;
  } else if ((op & 0xF0) == 0x80) {
    Dprintf("do\t#%d,", count);
  } else if ((op & 0xC0FF) == 0xC000) {
    Dprintf("do\t%s,", D6enc(r));
  } else if ((op & 0xC0BF) == 0x4000) {
    Dprintf("do\t%s,", EffAdd(sp, r, F));
  } else if ((op & 0xC0BF) == 0x0000) {
    Dprintf("do\t%c:<$%02x,", sp, r);
  } else {
    Dprintf("???");
    isDo = false;
  }
  if (isDo)  // the loop end address
    Dprintf("$%04lx", ULong(FetchExt(F)));
}

void op_b7(uint32_t op, Fetch56 F) {
  Dprintf("movem\t");
  const char* reg = D6enc(static_cast<int>(op & 0x3F));
  const int r = RField(op);
  switch (op & 0x40C0) {
    case 0:
      if (op & 0x8000) Dprintf("P:<%02x,%s", r, reg);
      else Dprintf("%s,P:<%02x", reg, r);
      break;
    case 0x4080:
      if (op & 0x8000) Dprintf("%s,%s", EffAdd('P', r, F), reg);
      else Dprintf("%s,%s", reg, EffAdd('P', r, F));
      break;
    default: Dprintf("???"); break;
  }
}

void op_bab(uint32_t op, Fetch56 F) {
  const unsigned sub = Bits(op, 16, 1);
  const int r = RField(op);
  if ((op & 0xC0D0) == 0xC080) {  // jumps through an effective address
    if (op & 0x20) {
      Dprintf("%s", sub ? "js" : "j");
      Dprintf("%s \t", CNameAt(CCCC, Bits(op, 0, 0xF)));
      // Jcc/JScc ea is one word 0000101s 11MMMRRR 1010CCCC; only the
      // absolute address mode takes the target from the extension word.
      if (r == 0x30) Dprintf("$%04lx", ULong(FetchExt(F)));
      else Dprintf("%s", EffAdd(0, r, F));
    } else {
      if (op & 0xF) Dprintf("???");
      else Dprintf("%s\t", sub ? "jsr" : "jmp");
      Dprintf("%s", EffAdd(0, r, F));
    }
    return;
  }
  // Bit manipulation and bit-test jumps.
  const unsigned b = Bits(op, 5, 7);
  const unsigned m = Bits(op, 14, 3);
  const char* name;
  if (b == 0) name = (m == 3) ? (sub ? "jsclr" : "jclr") : (sub ? "bchg" : "bclr");
  else if (b == 1) name = (m == 3) ? (sub ? "jsset" : "jset") : (sub ? "btst" : "bset");
  else name = CNameAt(ABTAB, sub * 8 + b);
  Dprintf("%s\t#%d,", name, static_cast<int>(Bits(op, 0, 0x1F)));
  switch (m) {
    case 0: Dprintf("%c:<$%02x", SpaceBit6(op), r); break;
    case 1: Dprintf("%s", EffAdd(SpaceBit6(op), r, F)); break;
    case 2: Dprintf("%c:<<$ff%02x", (op & 0x40) ? 'y' : 'x', r | 0xC0); break;
    default: Dprintf("%s", D6enc(r)); break;
  }
  if (name[0] == 'j') {
    Dprintf(",");
    Dprintf("$%04lx", ULong(FetchExt(F)));
  }
}

void op_bcf(uint32_t op) {
  const unsigned a = Bits(op, 0, 0xFFF);
  const char* cc = CNameAt(CCCC, Bits(op, 12, 0xF));
  switch (Bits(op, 16, 3)) {
    case 0: Dprintf("jmp\t<$%x", a); break;
    case 1: Dprintf("jsr\t<$%x", a); break;
    case 2: Dprintf("j%s\t<$%x", cc, a); break;
    default: Dprintf("js%s\t<$%x", cc, a); break;
  }
}

// ---- parmove56.cpp
// Instructions with a parallel data move (top bytes 0x08, 0x09 and 0x10 to
// 0xFF) and their data ALU operation.

namespace {

// Data ALU operation of groups j = 0 to 3: two operands (source, then
// destination) or the destination alone, as the lKK table says.
void AluOp(const std::array<const char*, 8>& names, const std::array<int, 8>& twoOperands, unsigned k,
           const char* source, char d) {
  if (twoOperands[k]) Dprintf("%s\t%s,%c", CNameAt(names, k), source, d);
  else Dprintf("%s\t%c", CNameAt(names, k), d);
}

// Effective address of a double X:Y move: a two-bit mode mm and an address
// register. The two-bit mode encodes 00 (Rn), 01 (Rn)+Nn, 10 (Rn)-,
// 11 (Rn)+; 00 is not the (Rn)-Nn of the six-bit field.
int XYEffAddr(unsigned mm, unsigned reg) {
  const unsigned mode = (mm == 0) ? 4 : mm;
  return static_cast<int>((mode << 3) | (reg & 7));
}

}  // namespace

void parmovOp(uint32_t op) {
  const char d = (op & 8) ? 'b' : 'a';
  const char o = (op & 8) ? 'a' : 'b';
  const std::array<char, 2> other = {o, '\0'};
  const unsigned j = Bits(op, 4, 0xF);
  const unsigned k = Bits(op, 0, 7);
  if (j >= 8) {  // multiply
    Dprintf("%s\t", CNameAt(MKK, k & 3));
    if (k & 4) Dprintf("-");
    Dprintf("%s,%c", CNameAt(QQQ, j & 7), d);
    return;
  }
  switch (j) {
    case 0:
      if (k == 0) Dprintf("move");  // the move part supplies its own tab
      else AluOp(KKK0, lKK0, k, other.data(), d);
      break;
    case 1: AluOp(KKK1, lKK1, k, other.data(), d); break;
    case 2: AluOp(KKK2, lKK2, k, CNameAt(JJJ1, 2), d); break;
    case 3: AluOp(KKK3, lKK2, k, CNameAt(JJJ1, 3), d); break;
    default: Dprintf("%s\t%s,%c", CNameAt(KKK4, k), CNameAt(JJJ1, j), d); break;
  }
}

void parmove1(uint32_t op, Fetch56 F) {
  const int r = RField(op);
  const bool bacc = (op & 0x10000) != 0;
  if ((op & 0x4000) == 0) {  // accumulator moves with x0 and y0
    parmovOp(op);
    if (op & 0x8000) Dprintf(bacc ? "\ty0,b\tb,%s" : "\ty0,a\ta,%s", EffAdd('Y', r, F));
    else Dprintf(bacc ? "\tb,%s\tx0,b" : "\ta,%s\tx0,a", EffAdd('X', r, F));
    return;
  }
  // Peripheral move.
  const unsigned pp = Bits(op, 0, 0x3F) | 0xC0;
  const char ps = bacc ? 'Y' : 'X';
  Dprintf("movep\t");
  const char* other;
  switch (op & 0xC0) {
    case 0x00: other = D6enc(r); break;
    case 0x40: other = EffAdd('P', r, F); break;
    default: other = EffAdd((op & 0x40) ? 'Y' : 'X', r, F); break;
  }
  if (op & 0x8000) Dprintf("%s,%c:<<$ff%02x", other, ps, pp);
  else Dprintf("%c:<<$ff%02x,%s", ps, pp, other);
}

void parmove2(uint32_t op, Fetch56 F) {
  parmovOp(op);
  const int r = RField(op);
  const unsigned hi = Bits(op, 16, 0xFF);
  const bool toReg = (op & 0x8000) != 0;  // bit 15: memory to register
  switch (Bits(op, 20, 0xF)) {
    case 1:  // one bus move with an accumulator-to-register move on the other
      if (op & 0x4000) {
        Dprintf("\t%c,", (op & 0x80000) ? 'b' : 'a');
        Dprintf("%s\t", (op & 0x40000) ? "x1" : "x0");
        if (toReg) {
          Dprintf("%s,", EffAdd('Y', r, F));
          Dprintf("%s", CNameAt(MFF2, hi & 3));
        } else {
          Dprintf("%s,", CNameAt(MFF2, hi & 3));
          Dprintf("%s", EffAdd('Y', r, F));
        }
      } else {
        if (toReg) {
          Dprintf("\t%s,", EffAdd('X', r, F));
          Dprintf("%s\t", CNameAt(MFF1, Bits(op, 18, 3)));
        } else {
          Dprintf("\t%s,", CNameAt(MFF1, Bits(op, 18, 3)));
          Dprintf("%s\t", EffAdd('X', r, F));
        }
        Dprintf("%c,", (op & 0x20000) ? 'b' : 'a');
        Dprintf("%s", (op & 0x10000) ? "y1" : "y0");
      }
      break;
    case 2:
    case 3:  // no move, address update, register to register, short immediate
      if ((op & 0x1FFF00) == 0) break;
      if ((op & 0x1F0000) == 0 && (op & 0xE000) == 0x4000) {
        Dprintf("\t%s", EffAdd(0, r & 0x1F, F));
      } else if ((op & 0x1C0000) == 0) {
        Dprintf("\t%s,", D5enc(static_cast<int>(Bits(op, 13, 0x1F))));
        Dprintf("%s", D5enc(static_cast<int>(Bits(op, 8, 0x1F))));
      } else {
        Dprintf("\t#$%02x,", Bits(op, 8, 0xFF));
        Dprintf("%s", D5enc(static_cast<int>(hi & 0x1F)));
      }
      break;
    case 4:
    case 5:
    case 6:
    case 7:  // one register and X, Y or L memory
      if ((op & 0x340000) == 0) {
        const unsigned l = (op & 0x80000) ? (hi & 3) + 4 : (hi & 3);
        const char* reg = CNameAt(LLL, l);
        if (op & 0x4000) {
          if (toReg) Dprintf("\t%s,%s", EffAdd('L', r, F), reg);
          else Dprintf("\t%s,%s", reg, EffAdd('L', r, F));
        } else {
          if (toReg) Dprintf("\tL:<$%02x,%s", r, reg);
          else Dprintf("\t%s,L:<$%02x", reg, r);
        }
      } else {
        const unsigned v = hi & 0x3F;
        const char* reg = D5enc(static_cast<int>(((v >> 1) & 0x18) | (v & 7)));
        const char sp = (op & 0x80000) ? 'Y' : 'X';
        if (op & 0x4000) {
          if (toReg) Dprintf("\t%s,%s", EffAdd(sp, r, F), reg);
          else Dprintf("\t%s,%s", reg, EffAdd(sp, r, F));
        } else {
          if (toReg) Dprintf("\t%c:<$%02x,%s", sp, r, reg);
          else Dprintf("\t%s,%c:<$%02x", reg, sp, r);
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
      const char* xr = CNameAt(MFF1, Bits(op, 18, 3));
      if (op & 0x8000) Dprintf("\t%s,%s", EffAdd('X', xa, F), xr);
      else Dprintf("\t%s,%s", xr, EffAdd('X', xa, F));
      const char* yr = CNameAt(MFF2, hi & 3);
      if (op & 0x400000) Dprintf("\t%s,%s", EffAdd('Y', ya, F), yr);
      else Dprintf("\t%s,%s", yr, EffAdd('Y', ya, F));
      break;
    }
  }
}

// ---- disasm56.cpp
// Entry of the DSP56000 disassembler: decode one instruction, write one line.

int disasm56(uint16_t a, Fetch56 F, FILE* fd) {
  Dp = 0;
  DABUF[0] = '\0';
  CurrAdr = a;
  opc2 = 0;
  const uint32_t op = F ? F(a, 0) & 0xFFFFFFu : 0;
  OpcodeLen = 1;
  switch (op >> 16) {
    case 0x00: op_b0(op); break;
    case 0x01: op_b1(op); break;
    case 0x02: op_b23(op, 0); break;
    case 0x03: op_b23(op, 1); break;
    case 0x04: op_b4(op, F); break;
    case 0x05: op_b5(op, F); break;
    case 0x06: op_b6(op, F); break;
    case 0x07: op_b7(op, F); break;
    case 0x08:
    case 0x09: parmove1(op, F); break;
    case 0x0A:
    case 0x0B: op_bab(op, F); break;
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F: op_bcf(op); break;
    default: parmove2(op, F); break;
  }
  // The whole line in one call: address, word, extension word or a
  // second tab, then the instruction text.
  if (fd) {
    if (OpcodeLen == 2)
      std::fprintf(fd, "%04X: %06lX %06lx\t%s\n", static_cast<unsigned>(a), static_cast<unsigned long>(op),
                   static_cast<unsigned long>(opc2), DABUF.data());
    else
      std::fprintf(fd, "%04X: %06lX\t\t%s\n", static_cast<unsigned>(a), static_cast<unsigned long>(op),
                   DABUF.data());
  }
  return OpcodeLen;
}

}  // namespace printf_form
