// Name tables of the DSP56000 disassembler.
#include "dis56/nametab56.h"

namespace kel2 {

// D5enc takes entries 0 to 3 for fields 4 to 7 (field 5 gives x1) and entry 4 for fields 0 to 3.
const std::array<Name56, 5> DD = {"x0", "x1", "y0", "y1", "???"};
const std::array<Name56, 9> DDD = {"a0", "b0", "a2", "b2", "a1", "b1", "a", "b", "???"};
const std::array<Name56, 9> TTT = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "???"};
const std::array<Name56, 9> NNN = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "???"};
const std::array<Name56, 9> FFF = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "???"};
const std::array<Name56, 9> GGG = {"???", "sr", "omr", "sp", "ssh", "ssl", "la", "lc", "???"};
const std::array<Name56, 16> CCCC = {"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt",
                                          "cs", "lt", "eq", "mi", "nr", "es", "ls", "le"};
// The same registers as JJ in another order: index 0 is y1 here but x0 there, so one cannot stand
// in for the other.
const std::array<Name56, 4> QQ = {"y1", "x0", "y0", "x1"};
const std::array<Name56, 4> JJ = {"x0", "y0", "x1", "y1"};
// The source field JJJ encodes 100 x0, 101 y0, 110 x1, 111 y1 (as JJ does
// for its two bits), both for the data ALU operations and for Tcc.
const std::array<Name56, 8> JJJ1 = {"ab", "ab", "X", "Y", "x0", "y0", "x1", "y1"};
const std::array<char, 10> DESTAB3 = {'a', '?', '?', '?', '?', '?', '?', '?', 'b', '\0'};
const std::array<Name56, 4> EEf = {"mr", "ccr", "omr", "???"};
// Adding 8 to the index of a jump gives its subroutine form: 4 is jclr, 12 is jsclr. In the jump
// entries an odd index tests for a set bit.
const std::array<Name56, 16> ABTAB = {"", "", "bclr", "bset", "jclr", "jset", "jclr", "jset",
                                           "", "", "bchg", "btst", "jsclr", "jsset", "jsclr", "jsset"};

const std::array<Name56, 8> KKK0 = {"move", "tfr", "addr", "tst", "???", "cmp", "subr", "cmpm"};
const std::array<int, 8> lKK0 = {1, 1, 1, 0, 0, 1, 1, 1};
const std::array<Name56, 8> KKK1 = {"add", "rnd", "addl", "clr", "sub", "???", "subl", "not"};
const std::array<int, 8> lKK1 = {1, 0, 1, 0, 1, 0, 1, 0};
const std::array<Name56, 8> KKK2 = {"add", "adc", "asr", "lsr", "sub", "sbc", "abs", "ror"};
const std::array<Name56, 8> KKK3 = {"add", "adc", "asl", "lsl", "sub", "sbc", "neg", "rol"};
// Lines up with both KKK2 and KKK3: add, adc, sub and sbc have 1, the shifts, rotates, abs and neg
// have 0.
const std::array<int, 8> lKK2 = {1, 1, 0, 0, 1, 1, 0, 0};
const std::array<Name56, 8> KKK4 = {"add", "tfr", "or", "eor", "sub", "cmp", "and", "cmpm"};
// Bit 1 of the index selects accumulation and bit 0 rounding, so 3 gives macr.
const std::array<Name56, 4> MKK = {"mpy", "mpyr", "mac", "macr"};
const std::array<Name56, 8> QQQ = {"x0,x0", "y0,y0", "x1,x0", "y1,y0",
                                        "x0,y1", "y0,x0", "x1,y0", "y1,x1"};

const std::array<Name56, 4> MFF1 = {"x0", "x1", "a", "b"};
const std::array<Name56, 4> MFF2 = {"y0", "y1", "a", "b"};
const std::array<Name56, 9> LLL = {"a10", "b10", "X", "Y", "a", "b", "ab", "ba", "???"};

}  // namespace kel2
