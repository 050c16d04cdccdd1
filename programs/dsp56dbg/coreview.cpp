/*
 * Reads the halted DSP's registers into a CoreRegs, prints them, and names those that differ
 * between two such readings. read_core fills the record over OnCE; show_core and core_changes
 * format it, sharing the helpers for the accumulators and the stack's top. The stack_empty flag is
 * settled before the stack is touched, and decides both whether SSL and SSH are read and whether
 * they appear as dashes. Besides printing, show_core makes a transfer of its own for the TC field.
 */
#include "programs/dsp56dbg/coreview.h"

#include <array>
#include <cstdio>

#include "board/platform.h"
#include "dis56/disasm56.h"
#include "once/access.h"
#include "once/oncecmd.h"
#include "once/onceport.h"
#include "once/views.h"

namespace kel2::dsp56dbg {
namespace {

constexpr std::uint32_t kSpPointer = 0x0F;
constexpr std::uint32_t kSpError = 0x10;
constexpr std::uint32_t kSpUnderflow = 0x20;
constexpr std::uint32_t kMaskSP = 1u << 20;  // OnCEgetallreg's bit for SP

// SR from bit 15 down; bits 14, 12 and 7 are reserved.
struct SrBit {
  const char* name;
  int bit;
};
constexpr SrBit kModeBits[] = {{"LF", 15}, {"T", 13}, {"S1", 11}, {"S0", 10}, {"I1", 9}, {"I0", 8}};
constexpr SrBit kCcrBits[] = {{"S", 7}, {"L", 6}, {"E", 5}, {"U", 4}, {"N", 3}, {"Z", 2}, {"V", 1}, {"C", 0}};

// fmt must take exactly one unsigned long, as "%04lx" does; text beyond 31 characters is cut.
std::string format(const char* fmt, unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Even full 32-bit parts give at most 2 + 1 + 8 + 1 + 8 = 20 characters, so the text always fits.
std::string acc_text(std::uint8_t hi, std::uint32_t mid, std::uint32_t lo) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02x:%06lx:%06lx", static_cast<unsigned>(hi), static_cast<unsigned long>(mid),
                static_cast<unsigned long>(lo));
  return buf;
}

std::string stack_top(const CoreRegs& c, bool high) {
  if (c.stack_empty) return "----";
  return format("%04lx", high ? c.ssh : c.ssl);
}

// The precision limits the output to dline's own size, so its data needs no terminating null.
void dline_out(std::FILE* f) { std::fprintf(f, "%.*s\n", static_cast<int>(dline.size()), dline.data()); }

}  // namespace

bool read_core(CoreRegs& c) {
  // SP first: a DSP that does not answer costs one time-out, not forty.
  c.ssh = c.ssl = 0;
  const std::uint32_t sp = OnCErreg(REG_SP);
  if (sp == kOnceTimeout) return false;
  c.r.SP = static_cast<std::uint16_t>(sp);
  c.stack_empty = (sp & kSpPointer) == 0;
  // SP is masked out because c.r.SP already holds it from the read above.
  if (OnCEgetallreg(c.r, kAllRegisters & ~kMaskSP) != 0) return false;
  // ssh and ssl stay 0 here; stack_empty tells that they are not real values.
  if (c.stack_empty) return true;
  const std::uint32_t ssl = OnCErreg(REG_SSL);
  const std::uint32_t ssh = OnCErreg(REG_SSH);  // pops ...
  if (ssl == kOnceTimeout || ssh == kOnceTimeout) return false;
  if (OnCEwreg(REG_SSH, ssh) != 0) return false;  // ... and pushes back
  c.ssh = static_cast<std::uint16_t>(ssh);
  c.ssl = static_cast<std::uint16_t>(ssl);
  return true;
}

// add puts a space before each entry, so the extra one between the loops makes a double gap, and
// substr drops the very first. For 0300, bits 9 and 8 give I1=1 I0=1 and the others read 0.
std::string sr_bits(std::uint16_t sr) {
  std::string s;
  auto add = [&](const SrBit& b) {
    s += ' ';
    s += b.name;
    s += (sr >> b.bit) & 1 ? "=1" : "=0";
  };
  for (const SrBit& b : kModeBits) add(b);
  s += ' ';  // the mode register, then the condition codes
  for (const SrBit& b : kCcrBits) add(b);
  return s.substr(1);
}

void show_core(const CoreRegs& c, const OnCEregs& o) {
  // Flushed because the lines below go straight to con_out's stream and must come after earlier
  // console output.
  con_flush();
  std::FILE* f = con_out();
  const DSPregs& r = c.r;
  using ul = unsigned long;
  dline_out(f);
  // Fetched from the DSP at this point, not taken from o, so the DSP must still be halted and
  // answering.
  const std::uint32_t tc = OnCErdat(ONCE_OTC);
  // The 16-bit values of the record are printed from bits 8 and up: 020000 shows as 0200. PDBR is
  // a whole program word and is printed unshifted.
  const ul s = o.SCR >> 8;
  std::fprintf(f, "SCR: %04lx  Trace=%d  Brk mode=%lx  TC=%06lx\n", s, (s & OSCR_TME) ? 1 : 0, s & OSCR_BC_MASK,
               ul{tc});
  std::fprintf(f, "FIFO:");
  for (std::uint32_t e : o.PABfifo) std::fprintf(f, " %04lx", ul{e >> 8});
  std::fprintf(f, "  Fetch=%04lx  PDB=%06lx\n", ul{o.PABFR >> 8}, ul{o.PDBR});
  std::fprintf(f, "   X1:X0=   %06lx:%06lx\t", ul{r.X1}, ul{r.X0});
  std::fprintf(f, "   Y1:Y0=   %06lx:%06lx\n", ul{r.Y1}, ul{r.Y0});
  std::fprintf(f, "A2:A1:A0=%s\t", acc_text(r.A2, r.A1, r.A0).c_str());
  std::fprintf(f, "B2:B1:B0=%s\n", acc_text(r.B2, r.B1, r.B0).c_str());
  // Each pass prints register sets i and i + 4 side by side, so pass 1 shows R1 and R5.
  for (int i = 0; i < 4; ++i) {
    std::fprintf(f, "   R%d=%04x  N%d=%04x  M%d=%04x\t", i, r.R[i], i, r.N[i], i, r.M[i]);
    std::fprintf(f, "   R%d=%04x  N%d=%04x  M%d=%04x\n", i + 4, r.R[i + 4], i + 4, r.N[i + 4], i + 4, r.M[i + 4]);
  }
  std::fprintf(f, "SR=%04x  OMR=%04x  SP=%04x   LA=%04x  LC=%04x\n", r.SR, r.OMR, r.SP, r.LA, r.LC);
  std::fprintf(f, "SR: %s\n", sr_bits(r.SR).c_str());
  std::fprintf(f, "SSH=%s  SSL=%s  ", stack_top(c, true).c_str(), stack_top(c, false).c_str());
  if (c.stack_empty) std::fprintf(f, "stack empty");
  else std::fprintf(f, "stack depth %u", static_cast<unsigned>(r.SP & kSpPointer));
  if (r.SP & kSpError) std::fprintf(f, ", SE");
  if (r.SP & kSpUnderflow) std::fprintf(f, ", UF");
  std::fprintf(f, "\n");
  dline_out(f);
  disasm56(static_cast<std::uint16_t>(o.PABDR >> 8), kPIL, f);
}

// b is the reading before, a the one after. Values are compared as the text to be shown, so two
// empty stacks are equal whatever ssh and ssl hold, and a change in one part of an accumulator
// lists it whole.
std::string core_changes(const CoreRegs& b, const CoreRegs& a) {
  std::string out;
  auto change = [&](const std::string& name, const std::string& was, const std::string& is) {
    if (was == is) return;
    if (!out.empty()) out += ", ";
    out += name + ": " + was + " -> " + is;
  };
  auto reg24 = [&](const char* name, std::uint32_t was, std::uint32_t is) {
    change(name, format("%06lx", was), format("%06lx", is));
  };
  auto reg16 = [&](const std::string& name, std::uint32_t was, std::uint32_t is) {
    change(name, format("%04lx", was), format("%04lx", is));
  };
  reg24("x0", b.r.X0, a.r.X0);
  reg24("x1", b.r.X1, a.r.X1);
  reg24("y0", b.r.Y0, a.r.Y0);
  reg24("y1", b.r.Y1, a.r.Y1);
  change("a", acc_text(b.r.A2, b.r.A1, b.r.A0), acc_text(a.r.A2, a.r.A1, a.r.A0));
  change("b", acc_text(b.r.B2, b.r.B1, b.r.B0), acc_text(a.r.B2, a.r.B1, a.r.B0));
  const char* groups[] = {"r", "n", "m"};
  // Pointers to the array members let one loop walk r0 to r7, n0 to n7, then m0 to m7; a step of
  // R3 from 0100 to 0101 adds "r3: 0100 -> 0101".
  const std::array<std::uint16_t, 8> DSPregs::*fields[] = {&DSPregs::R, &DSPregs::N, &DSPregs::M};
  for (int g = 0; g < 3; ++g)
    for (int i = 0; i < 8; ++i) reg16(groups[g] + std::to_string(i), (b.r.*fields[g])[i], (a.r.*fields[g])[i]);
  reg16("sr", b.r.SR, a.r.SR);
  reg16("omr", b.r.OMR, a.r.OMR);
  reg16("sp", b.r.SP, a.r.SP);
  change("ssh", stack_top(b, true), stack_top(a, true));
  change("ssl", stack_top(b, false), stack_top(a, false));
  reg16("la", b.r.LA, a.r.LA);
  reg16("lc", b.r.LC, a.r.LC);
  return out;
}

}  // namespace kel2::dsp56dbg
