// The disassembler as it was first written, with a printf call per piece
// of text: the reference the table-built text is compared with on large
// random inputs.  Test code only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "dis56/disasm56.h"

namespace printf_form {

// Fetch routine: P address and word index (0 = instruction word, 1 = the
// word after it) -> 24-bit program word in the low bits.
using Fetch56 = kel2::Fetch56;

// Decoder state, reset by every call of disasm56.
extern std::array<char, 128> DABUF;
extern int Dp;            // characters in DABUF
extern int OpcodeLen;     // 1, or 2 once the extension word is fetched
extern uint32_t CurrAdr;  // address of the instruction
extern uint32_t opc2;     // the extension word, when fetched

int disasm56(uint16_t a, Fetch56 F, FILE* fd);

// Appends printf-style text to DABUF at Dp and advances Dp.
void Dprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Fetches the extension word of the current instruction into opc2 and
// returns it; OpcodeLen becomes 2.
uint32_t FetchExt(Fetch56 F);

// Text of effective address ea (six-bit mode/register field) in memory
// space 'X', 'Y', 'P', 'L' or 0; valid until the next call.
const char* EffAdd(int space, int ea, Fetch56 F);
const char* D5enc(int d);  // five-bit register field
const char* D6enc(int d);  // six-bit register field

// Class decoders by top byte of the instruction word.
void op_b0(uint32_t op);              // 0x00
void op_b1(uint32_t op);              // 0x01
void op_b23(uint32_t op, int flag);   // 0x02, 0x03 (flag 1)
void op_b4(uint32_t op, Fetch56 F);   // 0x04
void op_b5(uint32_t op, Fetch56 F);   // 0x05
void op_b6(uint32_t op, Fetch56 F);   // 0x06
void op_b7(uint32_t op, Fetch56 F);   // 0x07
void op_bab(uint32_t op, Fetch56 F);  // 0x0A, 0x0B
void op_bcf(uint32_t op);             // 0x0C to 0x0F

// Parallel-move instructions and their data ALU operation.
void parmovOp(uint32_t op);             // data ALU part (low byte)
void parmove1(uint32_t op, Fetch56 F);  // 0x08, 0x09
void parmove2(uint32_t op, Fetch56 F);  // 0x10 to 0xFF

}  // namespace printf_form
