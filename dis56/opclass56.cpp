// Class decoders of the instructions without a parallel move (top bytes
// 0x00 to 0x07 and 0x0A to 0x0F).
#include "dis56/disasm56.h"

namespace kel2 {

namespace {

// Bits 8 to 13: the effective address or register field of most classes.
int RField(std::uint32_t op) { return static_cast<int>((op >> 8) & 0x3F); }

// Memory space selected by bit 6.
char SpaceBit6(std::uint32_t op) { return (op & 0x40) ? 'Y' : 'X'; }

// The shift comes before the mask, so a mask is given as if the field began at bit 0: Bits(op, 12,
// 0xF) reads bits 12 to 15.
unsigned Bits(std::uint32_t op, int shift, std::uint32_t mask) {
  return static_cast<unsigned>((op >> shift) & mask);
}

// "andi"/"ori": immediate byte into mr, ccr or omr.
void LogicalImmediate(Dis56& d, std::uint32_t op, const char* mnemonic) {
  if ((op & 0xC) != 8) {
    d.put("???");
    return;
  }
  d.put(mnemonic);
  d.put("\t#$");
  d.hex(Bits(op, 8, 0xFF), 4);
  d.put(',');
  d.put(NameAt(n56::EEf, Bits(op, 0, 3)));
}

// "S:<$hh": a short absolute address in X or Y memory.
void ShortAbs(Dis56& d, char space, int r) {
  d.put(space);
  d.put(":<$");
  d.hex(static_cast<std::uint32_t>(r), 2);
}

}  // namespace

// The debug words must be tested before the switch, which looks at the low byte alone: 0x000200
// would otherwise read as "nop" and 0x00030A as "dec a" instead of "debugeq".
void op_b0(Dis56& d, std::uint32_t op) {
  if (op == 0x000200) {
    d.put("debug");
    return;
  }
  if ((op & 0xFFF0) == 0x000300) {
    d.put("debug");
    d.put(NameAt(n56::CCCC, Bits(op, 0, 0xF)));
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
    // LogicalImmediate writes the complete text, so these cases return rather than reach the final
    // put.
    case 0xB0: LogicalImmediate(d, op, "andi"); return;
    case 0xF0: LogicalImmediate(d, op, "ori"); return;
    default: break;
  }
  d.put(text);
}

void op_b1(Dis56& d, std::uint32_t op) {
  const char acc = (op & 8) ? 'b' : 'a';
  // The mask leaves out bits 8 to 12, which hold the immediate or the register. 0x0105C0 gives
  // 0x00C0 here and reads as "mpy y1,#5,a".
  switch (op & 0xE0C0) {
    case 0x00C0:  // mpy/mac with a 5-bit immediate
      d.put((op & 2) ? "mac" : "mpy");
      if (op & 1) d.put('r');
      d.put('\t');
      if (op & 4) d.put('-');
      d.put(NameAt(n56::QQ, Bits(op, 4, 3)));
      d.put(",#");
      d.dec(Bits(op, 8, 0x1F));
      d.put(',');
      d.put(acc);
      break;
    case 0x8040:
      if ((op & 0x1807) == 0) {
        d.put("div\t");
        d.put(NameAt(n56::JJ, Bits(op, 4, 3)));
        d.put(',');
        d.put(acc);
      } else {
        d.put("???");
      }
      break;
    case 0xC000:
      if ((op & 0x1817) == 0x1815) {
        d.put("norm\tr");
        d.dec(Bits(op, 8, 7));
        d.put(',');
        d.put(acc);
      } else {
        d.put("???");
      }
      break;
    default: d.put("???"); break;
  }
}

void op_b23(Dis56& d, std::uint32_t op, int flag) {
  // Bits without a meaning in the given form must be zero. Without the address register pair (flag
  // 0) these include both register number fields, bits 8 to 10 and 0 to 2.
  if ((flag && (op & 0x880) != 0) || (!flag && (op & 0xF87) != 0)) {
    d.put("???");
    return;
  }
  d.put('t');
  d.put(NameAt(n56::CCCC, Bits(op, 12, 0xF)));
  d.put('\t');
  const unsigned s = Bits(op, 4, 7);
  const unsigned dst = Bits(op, 0, 8);
  // Sources 0 and 1 stand for the accumulator that is not the destination. dst is 0 or 8, so dst ^
  // 8 swaps 'a' and 'b' in DESTAB3; 0x020010 gives "tcc b,a".
  if (s < 2) {
    d.put(DESTAB3[dst ^ 8]);
  } else {
    d.put(NameAt(n56::JJJ1, s));
  }
  d.put(',');
  d.put(DESTAB3[dst]);
  if (flag) {
    d.put("\tr");
    d.dec(Bits(op, 8, 7));
    d.put(",r");
    d.dec(Bits(op, 0, 7));
  }
}

void op_b4(Dis56& d, std::uint32_t op) {
  const int r = RField(op);
  if ((op & 0xE0F0) == 0x4010) {
    d.put("lua\t");
    EffAdd(d, 0, r & 0x1F);
    d.put(',');
    d.put((op & 8) ? 'n' : 'r');
    d.dec(Bits(op, 0, 7));
  } else if ((op & 0x40E0) == 0x40A0) {
    d.put("move\t");
    // The test above requires bit 5, so this number is 32 to 63, the upper half of the D6enc
    // numbering. Bit 15 sets the direction: 0x04C4B9 has it set and moves register 4 to register
    // 0x39, "x0,sr".
    const int other = static_cast<int>(op & 0x3F);
    d.put(D6enc((op & 0x8000) ? r : other));
    d.put(',');
    d.put(D6enc((op & 0x8000) ? other : r));
  } else {
    d.put("???");
  }
}

void op_b5(Dis56& d, std::uint32_t op) {
  const Name56& reg = D6enc(static_cast<int>(op & 0x3F));
  const char sp = SpaceBit6(op);
  const int r = RField(op);
  // Here bits 8 to 15 are all immediate data, so bit 15 is no direction bit as it is in the two
  // forms below.
  if ((op & 0xE0) == 0xA0) {
    d.put("move\t#$");
    d.hex(Bits(op, 8, 0xFF), 2);
    d.put(',');
    d.put(reg);
  } else if ((op & 0x40A0) == 0x0020) {
    d.put("move\t");
    if (op & 0x8000) {
      d.put(sp);
      d.put(":<");
      // Printed without the '$' that ShortAbs writes; the expected lines have "X:<03", so ShortAbs
      // can't replace this.
      d.hex(static_cast<std::uint32_t>(r), 2);
      d.put(',');
      d.put(reg);
    } else {
      d.put(reg);
      d.put(',');
      d.put(sp);
      d.put(":<");
      d.hex(static_cast<std::uint32_t>(r), 2);
    }
  } else if ((op & 0x40A0) == 0x4020) {
    d.put("move\t");
    if (op & 0x8000) {
      EffAdd(d, sp, r);
      d.put(',');
      d.put(reg);
    } else {
      d.put(reg);
      d.put(',');
      EffAdd(d, sp, r);
    }
  } else {
    d.put("???");
  }
}

void op_b6(Dis56& d, std::uint32_t op) {
  const char sp = SpaceBit6(op);
  const int r = RField(op);
  // The 12-bit count is split: its low eight bits are in bits 8 to 15, its high four in bits 0 to
  // 3. 0x0600A3 gives 0x00 | 3 << 8 = 768.
  const unsigned count = Bits(op, 8, 0xFF) | (Bits(op, 0, 0xF) << 8);
  bool isDo = true;
  if ((op & 0xF0) == 0xA0) {
    d.put("rep\t#");
    d.dec(count);
    isDo = false;
  } else if ((op & 0xC0FF) == 0xC020) {
    d.put("rep\t");
    d.put(D6enc(r));
    isDo = false;
  } else if ((op & 0xC0BF) == 0x4020) {
    d.put("rep\t");
    EffAdd(d, sp, r);
    isDo = false;
  } else if ((op & 0xC0BF) == 0x0020) {
    d.put("rep\t");
    ShortAbs(d, sp, r);
    isDo = false;
  } else if ((op & 0xF0) == 0x80) {
    d.put("do\t#");
    d.dec(count);
    d.put(',');
  } else if ((op & 0xC0FF) == 0xC000) {
    d.put("do\t");
    d.put(D6enc(r));
    d.put(',');
  } else if ((op & 0xC0BF) == 0x4000) {
    d.put("do\t");
    EffAdd(d, sp, r);
    d.put(',');
  } else if ((op & 0xC0BF) == 0x0000) {
    d.put("do\t");
    ShortAbs(d, sp, r);
    d.put(',');
  } else {
    d.put("???");
    isDo = false;
  }
  // Must follow the operand, as the address ends the line. "rep" and unknown words clear isDo, so
  // they don't fetch an extension word here.
  if (isDo) {  // the loop end address
    d.put('$');
    d.ext_hex(4);
  }
}

void op_b7(Dis56& d, std::uint32_t op) {
  d.put("movem\t");
  const Name56& reg = D6enc(static_cast<int>(op & 0x3F));
  const int r = RField(op);
  switch (op & 0x40C0) {
    case 0:
      if (op & 0x8000) {
        d.put("P:<");
        d.hex(static_cast<std::uint32_t>(r), 2);
        d.put(',');
        d.put(reg);
      } else {
        d.put(reg);
        d.put(",P:<");
        d.hex(static_cast<std::uint32_t>(r), 2);
      }
      break;
    case 0x4080:
      if (op & 0x8000) {
        EffAdd(d, 'P', r);
        d.put(',');
        d.put(reg);
      } else {
        d.put(reg);
        d.put(',');
        EffAdd(d, 'P', r);
      }
      break;
    default: d.put("???"); break;
  }
}

void op_bab(Dis56& d, std::uint32_t op) {
  const unsigned sub = Bits(op, 16, 1);
  const int r = RField(op);
  // Tested first because these words also fit the bit-test pattern below: 0x0AD880, "jmp (r0)+",
  // would come out as a "jclr" on a register.
  if ((op & 0xC0D0) == 0xC080) {  // jumps through an effective address
    if (op & 0x20) {
      d.put(sub ? "js" : "j");
      d.put(NameAt(n56::CCCC, Bits(op, 0, 0xF)));
      d.put(" \t");
      // Jcc/JScc ea is one word 0000101s 11MMMRRR 1010CCCC; only the
      // absolute address mode takes the target from the extension word.
      if (r == 0x30) {
        // The target is written here rather than by EffAdd, which would put '>' before it, as in
        // "jmp >$0040".
        d.put('$');
        d.ext_hex(4);
      } else {
        EffAdd(d, 0, r);
      }
    } else {
      if (op & 0xF) {
        d.put("???");
      } else {
        d.put(sub ? "jsr" : "jmp");
        d.put('\t');
      }
      EffAdd(d, 0, r);
    }
    return;
  }
  // Bit manipulation and bit-test jumps.
  const unsigned b = Bits(op, 5, 7);
  const unsigned m = Bits(op, 14, 3);
  const char* name;
  // For b of 0 and 1 the name also depends on m: a register operand (m of 3) makes it a jump.
  // ABTAB has empty names at those places.
  if (b == 0) name = (m == 3) ? (sub ? "jsclr" : "jclr") : (sub ? "bchg" : "bclr");
  else if (b == 1) name = (m == 3) ? (sub ? "jsset" : "jset") : (sub ? "btst" : "bset");
  else name = NameAt(n56::ABTAB, sub * 8 + b);
  d.put(name);
  d.put("\t#");
  d.dec(Bits(op, 0, 0x1F));
  d.put(',');
  switch (m) {
    case 0: ShortAbs(d, SpaceBit6(op), r); break;
    case 1: EffAdd(d, SpaceBit6(op), r); break;
    case 2:
      d.put((op & 0x40) ? 'y' : 'x');
      // The six-bit field covers the top 64 addresses, $ffc0 to $ffff: r of 5 gives 0x05 | 0xC0 =
      // 0xC5, printed as "$ffc5".
      d.put(":<<$ff");
      d.hex(static_cast<std::uint32_t>(r | 0xC0), 2);
      break;
    default: d.put(D6enc(r)); break;
  }
  // Of the names possible here, just the bit-test jumps begin with 'j', and they take their target
  // from the extension word.
  if (name[0] == 'j') {
    d.put(",$");
    d.ext_hex(4);
  }
}

void op_bcf(Dis56& d, std::uint32_t op) {
  const unsigned a = Bits(op, 0, 0xFFF);
  const Name56& cc = NameAt(n56::CCCC, Bits(op, 12, 0xF));
  // The low two bits of the top byte choose the kind, from 0x0C for "jmp" to 0x0F for "js" with a
  // condition.
  switch (Bits(op, 16, 3)) {
    case 0: d.put("jmp"); break;
    case 1: d.put("jsr"); break;
    case 2:
      d.put('j');
      d.put(cc);
      break;
    default:
      d.put("js");
      d.put(cc);
      break;
  }
  d.put("\t<$");
  // Width 0 means no leading zeros: 0x0C0043 ends in "<$43" and 0x0E3123 in "<$123".
  d.hex(a, 0);
}

}  // namespace kel2
