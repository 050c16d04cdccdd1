// Instructions with a parallel data move (top bytes 0x08, 0x09 and 0x10 to
// 0xFF) and their data ALU operation.
#include "dis56/disasm56.h"

namespace {

unsigned Bits(uint32_t op, int shift, uint32_t mask) {
    return static_cast<unsigned>((op >> shift) & mask);
}

int RField(uint32_t op) { return static_cast<int>((op >> 8) & 0x3F); }

// Data ALU operation of groups j = 0 to 3: two operands (source, then
// destination) or the destination alone, as the lKK table says.
void AluOp(const std::array<const char*, 8>& names, const std::array<int, 8>& twoOperands,
           unsigned k, const char* source, char d) {
    if (twoOperands[k])
        Dprintf("%s\t%s,%c", NameAt(names, k), source, d);
    else
        Dprintf("%s\t%c", NameAt(names, k), d);
}

// Effective address of a double X:Y move: a two-bit mode mm and an address
// register. The two-bit mode encodes 00 (Rn), 01 (Rn)+Nn, 10 (Rn)-,
// 11 (Rn)+; 00 is not the (Rn)-Nn of the six-bit field.
int XYEffAddr(unsigned mm, unsigned reg) {
    const unsigned mode = (mm == 0) ? 4 : mm;
    return static_cast<int>((mode << 3) | (reg & 7));
}

} // namespace

void parmovOp(uint32_t op) {
    const char d = (op & 8) ? 'b' : 'a';
    const char o = (op & 8) ? 'a' : 'b';
    const std::array<char, 2> other = {o, '\0'};
    const unsigned j = Bits(op, 4, 0xF);
    const unsigned k = Bits(op, 0, 7);
    if (j >= 8) { // multiply
        Dprintf("%s\t", NameAt(MKK, k & 3));
        if (k & 4)
            Dprintf("-");
        Dprintf("%s,%c", NameAt(QQQ, j & 7), d);
        return;
    }
    switch (j) {
    case 0:
        if (k == 0)
            Dprintf("move"); // the move part supplies its own tab
        else
            AluOp(KKK0, lKK0, k, other.data(), d);
        break;
    case 1: AluOp(KKK1, lKK1, k, other.data(), d); break;
    case 2: AluOp(KKK2, lKK2, k, NameAt(JJJ1, 2), d); break;
    case 3: AluOp(KKK3, lKK2, k, NameAt(JJJ1, 3), d); break;
    default: Dprintf("%s\t%s,%c", NameAt(KKK4, k), NameAt(JJJ1, j), d); break;
    }
}

void parmove1(uint32_t op, Fetch56 F) {
    const int r = RField(op);
    const bool bacc = (op & 0x10000) != 0;
    if ((op & 0x4000) == 0) { // accumulator moves with x0 and y0
        parmovOp(op);
        if (op & 0x8000)
            Dprintf(bacc ? "\ty0,b\tb,%s" : "\ty0,a\ta,%s", EffAdd('Y', r, F));
        else
            Dprintf(bacc ? "\tb,%s\tx0,b" : "\ta,%s\tx0,a", EffAdd('X', r, F));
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
    if (op & 0x8000)
        Dprintf("%s,%c:<<$ff%02x", other, ps, pp);
    else
        Dprintf("%c:<<$ff%02x,%s", ps, pp, other);
}

void parmove2(uint32_t op, Fetch56 F) {
    parmovOp(op);
    const int r = RField(op);
    const unsigned hi = Bits(op, 16, 0xFF);
    const bool toReg = (op & 0x8000) != 0; // bit 15: memory to register
    switch (Bits(op, 20, 0xF)) {
    case 1: // one bus move with an accumulator-to-register move on the other
        if (op & 0x4000) {
            Dprintf("\t%c,", (op & 0x80000) ? 'b' : 'a');
            Dprintf("%s\t", (op & 0x40000) ? "x1" : "x0");
            if (toReg) {
                Dprintf("%s,", EffAdd('Y', r, F));
                Dprintf("%s", NameAt(MFF2, hi & 3));
            } else {
                Dprintf("%s,", NameAt(MFF2, hi & 3));
                Dprintf("%s", EffAdd('Y', r, F));
            }
        } else {
            if (toReg) {
                Dprintf("\t%s,", EffAdd('X', r, F));
                Dprintf("%s\t", NameAt(MFF1, Bits(op, 18, 3)));
            } else {
                Dprintf("\t%s,", NameAt(MFF1, Bits(op, 18, 3)));
                Dprintf("%s\t", EffAdd('X', r, F));
            }
            Dprintf("%c,", (op & 0x20000) ? 'b' : 'a');
            Dprintf("%s", (op & 0x10000) ? "y1" : "y0");
        }
        break;
    case 2:
    case 3: // no move, address update, register to register, short immediate
        if ((op & 0x1FFF00) == 0)
            break;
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
    case 7: // one register and X, Y or L memory
        if ((op & 0x340000) == 0) {
            const unsigned l = (op & 0x80000) ? (hi & 3) + 4 : (hi & 3);
            const char* reg = NameAt(LLL, l);
            if (op & 0x4000) {
                if (toReg)
                    Dprintf("\t%s,%s", EffAdd('L', r, F), reg);
                else
                    Dprintf("\t%s,%s", reg, EffAdd('L', r, F));
            } else {
                if (toReg)
                    Dprintf("\tL:<$%02x,%s", r, reg);
                else
                    Dprintf("\t%s,L:<$%02x", reg, r);
            }
        } else {
            const unsigned v = hi & 0x3F;
            const char* reg = D5enc(static_cast<int>(((v >> 1) & 0x18) | (v & 7)));
            const char sp = (op & 0x80000) ? 'Y' : 'X';
            if (op & 0x4000) {
                if (toReg)
                    Dprintf("\t%s,%s", EffAdd(sp, r, F), reg);
                else
                    Dprintf("\t%s,%s", reg, EffAdd(sp, r, F));
            } else {
                if (toReg)
                    Dprintf("\t%c:<$%02x,%s", sp, r, reg);
                else
                    Dprintf("\t%s,%c:<$%02x", reg, sp, r);
            }
        }
        break;
    case 0: break; // top bytes below 0x10 are decoded elsewhere
    default: { // moves on both buses: 1wmmeeff WrrMMRRR
        // X: mode MM (bits 11, 12), register RRR (bits 8 to 10), direction
        // W (bit 15). Y: mode mm (bits 20, 21), register rr (bits 13, 14)
        // in the other bank of four, direction w (bit 22).
        const unsigned xreg = Bits(op, 8, 7);
        const int xa = XYEffAddr(Bits(op, 11, 3), xreg);
        const int ya = XYEffAddr(Bits(op, 20, 3), Bits(op, 13, 3) | ((xreg ^ 4) & 4));
        const char* xr = NameAt(MFF1, Bits(op, 18, 3));
        if (op & 0x8000)
            Dprintf("\t%s,%s", EffAdd('X', xa, F), xr);
        else
            Dprintf("\t%s,%s", xr, EffAdd('X', xa, F));
        const char* yr = NameAt(MFF2, hi & 3);
        if (op & 0x400000)
            Dprintf("\t%s,%s", EffAdd('Y', ya, F), yr);
        else
            Dprintf("\t%s,%s", yr, EffAdd('Y', ya, F));
        break;
    }
    }
}
