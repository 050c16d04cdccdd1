// The whole core of the halted DSP as dsp56dbg shows it: read through OnCE
// (once/access.h), listed by regs, compared around each instruction of step.
//
// The listing (regs) is the library view's block (once/views.h: the OnCE
// record, X, Y, A2:A1:A0, B2:B1:B0, R/N/M, SR, OMR, SP, LA, LC) with two
// lines added before its closing rule and the stopped instruction:
//
//   SR: LF=0 T=0 S1=0 S0=0 I1=1 I0=1  S=0 L=0 E=0 U=0 N=0 Z=0 V=0 C=0
//   SSH=0202  SSL=0300  stack depth 1
//
// The system stack.  Reading SSH pops the stack, so its top is read as
// SSL, then SSH, and SSH is pushed straight back: SP and the stack are as
// they were.  An empty stack (SP's pointer 0) is not read at all, since a
// pop there is a stack underflow that the program would later take as a
// stack error; it shows as "SSH=----  SSL=----  stack empty".  SP's
// stack error and underflow flags are named after the depth (", SE", ", UF").
//
// Changes (step): every register whose value differs, in the listing's
// order, as "x0: 000000 -> 123456"; A and B whole as A2:A1:A0
// ("a: 00:000000:000000 -> 00:123456:000000"), the stack's top as ssh and
// ssl ("ssh: ---- -> 0202" when a push filled an empty stack).  The fed
// reads leave every register as it was: A and B are read in their parts,
// never through the limiter, so no read sets L.
#pragma once

#include <cstdint>
#include <string>

#include "once/debugrun.h"

namespace kel2::dsp56dbg {

struct CoreRegs {
  DSPregs r{};
  bool stack_empty = true;
  std::uint16_t ssh = 0, ssl = 0;  // the stack's top, when not empty
};

// Reads every register of the halted DSP: false when any transfer timed out
// (the fields then hold what was read, the low bits of -1 for a failed read).
bool read_core(CoreRegs& c);

// The listing of regs on standard output, with `o`'s record and stopped
// instruction.
void show_core(const CoreRegs& c, const OnCEregs& o);

// SR's mode and condition code bits by name.
std::string sr_bits(std::uint16_t sr);

// The registers that differ between the two, ", " between them; empty when
// none does.
std::string core_changes(const CoreRegs& before, const CoreRegs& after);

}  // namespace kel2::dsp56dbg
