// Entry of the DSP56000 disassembler: decode one instruction, write one line.
#include "dis56/disasm56.h"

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
