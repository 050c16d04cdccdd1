// Class decoders of the instructions without a parallel move (top bytes
// 0x00 to 0x07 and 0x0A to 0x0F).
#include "dis56/disasm56.h"

namespace {

// Bits 8 to 13: the effective address or register field of most classes.
int RField(uint32_t op) { return static_cast<int>((op >> 8) & 0x3F); }

// Memory space selected by bit 6.
char SpaceBit6(uint32_t op) { return (op & 0x40) ? 'Y' : 'X'; }

unsigned Bits(uint32_t op, int shift, uint32_t mask) {
    return static_cast<unsigned>((op >> shift) & mask);
}

unsigned long ULong(uint32_t v) { return static_cast<unsigned long>(v); }

// "andi"/"ori": immediate byte into mr, ccr or omr.
void LogicalImmediate(uint32_t op, const char* mnemonic) {
    if ((op & 0xC) != 8) {
        Dprintf("???");
        return;
    }
    Dprintf("%s\t#$", mnemonic);
    Dprintf("%04x,", Bits(op, 8, 0xFF));
    Dprintf("%s", NameAt(EEf, Bits(op, 0, 3)));
}

} // namespace

void op_b0(uint32_t op) {
    if (op == 0x000200) {
        Dprintf("debug");
        return;
    }
    if ((op & 0xFFF0) == 0x000300) {
        Dprintf("debug%s", NameAt(CCCC, Bits(op, 0, 0xF)));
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
    case 0x00C0: // mpy/mac with a 5-bit immediate
        Dprintf("%s", (op & 2) ? "mac" : "mpy");
        if (op & 1)
            Dprintf("r");
        Dprintf("\t");
        if (op & 4)
            Dprintf("-");
        Dprintf("%s,#%ld,%c", NameAt(QQ, Bits(op, 4, 3)), static_cast<long>(Bits(op, 8, 0x1F)), acc);
        break;
    case 0x8040:
        if ((op & 0x1807) == 0)
            Dprintf("div\t%s,%c", NameAt(JJ, Bits(op, 4, 3)), acc);
        else
            Dprintf("???");
        break;
    case 0xC000:
        if ((op & 0x1817) == 0x1815)
            Dprintf("norm\tr%ld,%c", static_cast<long>(Bits(op, 8, 7)), acc);
        else
            Dprintf("???");
        break;
    default: Dprintf("???"); break;
    }
}

void op_b23(uint32_t op, int flag) {
    if ((flag && (op & 0x880) != 0) || (!flag && (op & 0xF87) != 0)) {
        Dprintf("???");
        return;
    }
    Dprintf("t%s\t", NameAt(CCCC, Bits(op, 12, 0xF)));
    const unsigned s = Bits(op, 4, 7);
    const unsigned d = Bits(op, 0, 8);
    if (s < 2)
        Dprintf("%c,%c", DESTAB3[d ^ 8], DESTAB3[d]);
    else
        Dprintf("%s,%c", NameAt(JJJ1, s), DESTAB3[d]);
    if (flag)
        Dprintf("\tr%d,r%d", static_cast<int>(Bits(op, 8, 7)), static_cast<int>(Bits(op, 0, 7)));
}

void op_b4(uint32_t op, Fetch56 F) {
    const int r = RField(op);
    if ((op & 0xE0F0) == 0x4010) {
        Dprintf("lua\t%s,%c%d", EffAdd(0, r & 0x1F, F), (op & 8) ? 'n' : 'r',
                static_cast<int>(Bits(op, 0, 7)));
    } else if ((op & 0x40E0) == 0x40A0) {
        Dprintf("move\t");
        const int other = static_cast<int>(op & 0x3F);
        if (op & 0x8000)
            Dprintf("%s,%s", D6enc(r), D6enc(other));
        else
            Dprintf("%s,%s", D6enc(other), D6enc(r));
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
        if (op & 0x8000)
            Dprintf("%c:<%02x,%s", sp, r, reg);
        else
            Dprintf("%s,%c:<%02x", reg, sp, r);
    } else if ((op & 0x40A0) == 0x4020) {
        Dprintf("move\t");
        if (op & 0x8000)
            Dprintf("%s,%s", EffAdd(sp, r, F), reg);
        else
            Dprintf("%s,%s", reg, EffAdd(sp, r, F));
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
    if (isDo) // the loop end address
        Dprintf("$%04lx", ULong(FetchExt(F)));
}

void op_b7(uint32_t op, Fetch56 F) {
    Dprintf("movem\t");
    const char* reg = D6enc(static_cast<int>(op & 0x3F));
    const int r = RField(op);
    switch (op & 0x40C0) {
    case 0:
        if (op & 0x8000)
            Dprintf("P:<%02x,%s", r, reg);
        else
            Dprintf("%s,P:<%02x", reg, r);
        break;
    case 0x4080:
        if (op & 0x8000)
            Dprintf("%s,%s", EffAdd('P', r, F), reg);
        else
            Dprintf("%s,%s", reg, EffAdd('P', r, F));
        break;
    default: Dprintf("???"); break;
    }
}

void op_bab(uint32_t op, Fetch56 F) {
    const unsigned sub = Bits(op, 16, 1);
    const int r = RField(op);
    if ((op & 0xC0D0) == 0xC080) { // jumps through an effective address
        if (op & 0x20) {
            Dprintf("%s", sub ? "js" : "j");
            Dprintf("%s \t", NameAt(CCCC, Bits(op, 0, 0xF)));
            // Jcc/JScc ea is one word 0000101s 11MMMRRR 1010CCCC; only the
            // absolute address mode takes the target from the extension word.
            if (r == 0x30)
                Dprintf("$%04lx", ULong(FetchExt(F)));
            else
                Dprintf("%s", EffAdd(0, r, F));
        } else {
            if (op & 0xF)
                Dprintf("???");
            else
                Dprintf("%s\t", sub ? "jsr" : "jmp");
            Dprintf("%s", EffAdd(0, r, F));
        }
        return;
    }
    // Bit manipulation and bit-test jumps.
    const unsigned b = Bits(op, 5, 7);
    const unsigned m = Bits(op, 14, 3);
    const char* name;
    if (b == 0)
        name = (m == 3) ? (sub ? "jsclr" : "jclr") : (sub ? "bchg" : "bclr");
    else if (b == 1)
        name = (m == 3) ? (sub ? "jsset" : "jset") : (sub ? "btst" : "bset");
    else
        name = NameAt(ABTAB, sub * 8 + b);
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
    const char* cc = NameAt(CCCC, Bits(op, 12, 0xF));
    switch (Bits(op, 16, 3)) {
    case 0: Dprintf("jmp\t<$%x", a); break;
    case 1: Dprintf("jsr\t<$%x", a); break;
    case 2: Dprintf("j%s\t<$%x", cc, a); break;
    default: Dprintf("js%s\t<$%x", cc, a); break;
    }
}
