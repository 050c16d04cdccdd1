/*
 * Prints and sets DSP registers by name over the OnCE port, and prints a whole saved register set
 * with its stopped instruction. OnCEgetregn and OnCEputregn both lower the name, take one-letter
 * pairs first and otherwise let find_regname turn the name into a code for OnCErreg or OnCEwreg.
 * Reads and writes of ssh go through helpers, since each access moves the stack pointer.
 * OnCEshowallreg works from the caller's records and hands the pipeline words to disasm56 through
 * a file-wide pointer, so two calls must not overlap.
 */
#include "once/views.h"

#include <cctype>

#include "board/platform.h"
#include "dis56/disasm56.h"
#include "once/access.h"
#include "once/oncecmd.h"
#include "once/onceport.h"

namespace kel2 {

namespace {

constexpr std::size_t kEntry1 = 3;
constexpr std::size_t kEntry2 = 4;
// The code follows from the entry's position: "r3 " is at offset 45 of regnam1, so 45 / 3 + 4
// gives 19.
constexpr int kFirstCode1 = 4;
// Likewise "lc  " at offset 24 of regnam2 gives 24 / 4 + 57 = 63.
constexpr int kFirstCode2 = 57;

// Pads the name to the entry width and compares it at whole-entry steps only, so text lying across
// two entries never matches. The returned entry is a view into the table passed in.
std::optional<RegName> find_in(std::string_view table, std::size_t width, int first_code, std::string_view name) {
  // A name with a blank must be refused before padding, or "a " would become "a  " and match. A
  // name longer than the entry would be cut by the resize instead of padded.
  if (name.size() > width || name.find(' ') != std::string_view::npos) return std::nullopt;
  std::string padded(name);
  padded.resize(width, ' ');
  for (std::size_t k = 0; k + width <= table.size(); k += width)
    if (table.substr(k, width) == padded)
      return RegName{static_cast<int>(k / width) + first_code, table.substr(k, width)};
  return std::nullopt;
}

void lower_in_place(std::string& p) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

int bad_register(const std::string& p) {
  con_eprintf("Bad register: %s\n", p.c_str());
  return -1;
}

// The register's width as a mask for the read-back compare.
std::uint32_t width_mask(int code) { return code == REG_A2 || code == REG_B2 ? 0xFF : 0xFFFFFF; }

// Only the low four bits of SP count entries; the bits above hold the error flags, so the test for
// an empty stack must mask them off.
constexpr std::uint32_t kSpPointer = 0xF;

// The pipeline words OnCEshowallreg disassembles: those of the record shown.
const OnCEregs* shown = nullptr;
// The callback has no room for a context argument, hence the pointer. Word 0 is PILR and any other
// index gives PDBR; the address is ignored.
std::uint32_t shown_pipeline(std::uint16_t, int n) { return n ? shown->PDBR : shown->PILR; }

// Reads ssh (a pop) and pushes it back; on an empty stack SP is written back
// too, since the pop there sets its error flags.
std::uint32_t read_ssh() {
  // SP has to be read before the pop changes it. If that read timed out, the value is not a real
  // SP and is not written back.
  const std::uint32_t sp = OnCErreg(REG_SP);
  const std::uint32_t v = OnCErreg(REG_SSH);
  OnCEwreg(REG_SSH, v);
  if (sp != kOnceTimeout && (sp & kSpPointer) == 0) OnCEwreg(REG_SP, sp);
  return v;
}

// Replaces the top of the stack with v (pushes it on an empty stack) and
// returns the top read back (and pushed back again).
std::uint32_t write_ssh(std::uint32_t v, bool& failed) {
  const std::uint32_t sp = OnCErreg(REG_SP);
  if (sp == kOnceTimeout) failed = true;
  // This read drops the old top so that the push replaces it: SP 2 goes 1, 2, then 1 and 2 again
  // for the check. On an empty stack it is skipped and SP ends at 1. When SP could not be read,
  // the stack is taken to hold an entry.
  if (sp == kOnceTimeout || (sp & kSpPointer) != 0) OnCErreg(REG_SSH);
  if (OnCEwreg(REG_SSH, v)) failed = true;
  const std::uint32_t back = OnCErreg(REG_SSH);
  if (OnCEwreg(REG_SSH, back)) failed = true;
  return back;
}

}  // namespace

std::optional<RegName> find_regname(std::string_view name) {
  // "a" and "b" do have entries here, with codes 14 and 15, so callers must handle the one-letter
  // pair names before they look a name up.
  if (auto r = find_in(regnam1, kEntry1, kFirstCode1, name)) return r;
  return find_in(regnam2, kEntry2, kFirstCode2, name);
}

int OnCEshowallreg(const DSPregs& r, const OnCEregs& o, std::FILE* fe) {
  std::fprintf(fe, "%.*s\n", static_cast<int>(dline.size()), dline.data());
  const std::uint32_t tc = OnCErdat(ONCE_OTC);
  // The shift comes first because the OSCR masks apply to the shifted value: 0x041C00 becomes
  // 041c, whose mode field is c.
  const unsigned long s = o.SCR >> 8;
  std::fprintf(fe, "SCR: %04lx  Trace=%d  Brk mode=%lx  TC=%06lx\n", s, (s & OSCR_TME) ? 1 : 0, s & OSCR_BC_MASK,
               static_cast<unsigned long>(tc));
  std::fprintf(fe, "FIFO:");
  for (std::uint32_t e : o.PABfifo) std::fprintf(fe, " %04lx", static_cast<unsigned long>(e >> 8));
  std::fprintf(fe, "  Fetch=%04lx  PDB=%06lx\n", static_cast<unsigned long>(o.PABFR >> 8),
               static_cast<unsigned long>(o.PDBR));
  using ul = unsigned long;
  std::fprintf(fe, "   X1:X0=   %06lx:%06lx\t", ul{r.X1}, ul{r.X0});
  std::fprintf(fe, "   Y1:Y0=   %06lx:%06lx\n", ul{r.Y1}, ul{r.Y0});
  std::fprintf(fe, "A2:A1:A0=%02x:%06lx:%06lx\t", r.A2, ul{r.A1}, ul{r.A0});
  std::fprintf(fe, "B2:B1:B0=%02x:%06lx:%06lx\n", r.B2, ul{r.B1}, ul{r.B0});
  for (std::size_t i = 0; i < 4; ++i) {
    std::fprintf(fe, "   R%d=%04x  N%d=%04x  M%d=%04x\t", static_cast<int>(i), r.R[i], static_cast<int>(i), r.N[i],
                 static_cast<int>(i), r.M[i]);
    std::fprintf(fe, "   R%d=%04x  N%d=%04x  M%d=%04x\n", static_cast<int>(i + 4), r.R[i + 4],
                 static_cast<int>(i + 4), r.N[i + 4], static_cast<int>(i + 4), r.M[i + 4]);
  }
  std::fprintf(fe, "SR=%04x  OMR=%04x  ", r.SR, r.OMR);
  std::fprintf(fe, "SP=%04x   LA=%04x  ", r.SP, r.LA);
  std::fprintf(fe, "LC=%04x\n", r.LC);
  std::fprintf(fe, "%.*s\n", static_cast<int>(dline.size()), dline.data());
  // The pointer is set just for the disasm56 call and cleared after it, so it never outlives the
  // caller's record.
  shown = &o;
  const int words = disasm56(static_cast<std::uint16_t>(o.PABDR >> 8), shown_pipeline, fe);
  shown = nullptr;
  return words;
}

int OnCEgetregn(std::string& p, std::FILE* fe) {
  lower_in_place(p);
  using ul = unsigned long;
  if (p.size() == 1) {
    switch (p[0]) {
      case 'a':
      case 'b': {
        const bool a = p[0] == 'a';
        // A2 and B2 read sign-extended, so ffffff has to be cut to ff to fit the two-digit field.
        const ul hi = OnCErreg(a ? REG_A2 : REG_B2) & 0xFF;
        std::fprintf(fe, "%c = %02lx:", a ? 'A' : 'B', hi);
        const ul mid = OnCErreg(a ? REG_A1 : REG_B1);
        const ul lo = OnCErreg(a ? REG_A0 : REG_B0);
        std::fprintf(fe, "%06lx:%06lx\n", mid, lo);
        return 0;
      }
      case 'x':
      case 'y': {
        const bool x = p[0] == 'x';
        const ul hi = OnCErreg(x ? REG_X1 : REG_Y1);
        const ul lo = OnCErreg(x ? REG_X0 : REG_Y0);
        std::fprintf(fe, "%c = %06lx:%06lx\n", x ? 'X' : 'Y', hi, lo);
        return 0;
      }
      default: return bad_register(p);
    }
  }
  const auto reg = find_regname(p);
  if (!reg) return bad_register(p);
  const ul v = reg->code == REG_SSH ? read_ssh() : OnCErreg(reg->code);
  const std::string_view e = reg->entry;
  // Codes from 16 up (r0 onwards) are shown as 16 bits in four digits, lower ones as 24-bit data
  // in six. The padding of the entry lines up the equals sign, as in "r3 =".
  if (reg->code >= 16) std::fprintf(fe, "%c%c%c=%04lx\n", e[0], e[1], e[2], v & 0xFFFF);
  else std::fprintf(fe, "%c%c%c=%06lx\n", e[0], e[1], e[2], v);
  return 0;
}

int OnCEputregn(std::string& p, std::uint32_t v) {
  lower_in_place(p);
  if (p.size() == 1) {
    switch (p[0]) {
      case 'a':
      case 'b': {
        const bool a = p[0] == 'a';
        // Bit 23 of v is copied through the extension: 800000 gives ff, 123456 gives 0. All three
        // writes are made even if an earlier one fails, and no part is read back.
        int failed = OnCEwreg(a ? REG_A2 : REG_B2, (v & 0x800000) ? 0xFF : 0);
        failed |= OnCEwreg(a ? REG_A1 : REG_B1, v);
        failed |= OnCEwreg(a ? REG_A0 : REG_B0, 0);
        return failed ? -1 : 0;
      }
      case 'x':
      case 'y': con_eprintf("Can change only X/Y0,X/Y1\n"); return 0;
      default: return bad_register(p);
    }
  }
  const auto reg = find_regname(p);
  if (!reg) return bad_register(p);
  bool failed = false;
  std::uint32_t back;
  if (reg->code == REG_SSH) {
    back = write_ssh(v, failed);
  } else {
    failed = OnCEwreg(reg->code, v) != 0;
    back = OnCErreg(reg->code);
  }
  // A timeout is kept unmasked so that the message shows it as such and not as a plausible
  // register value.
  const std::uint32_t shown_back = back == kOnceTimeout ? back : back & width_mask(reg->code);
  // v is compared unmasked, so 1ff written to a2 fails against ff, though the register has already
  // changed. The separate timeout test keeps a failed read from matching a v of the same value.
  if (!failed && back != kOnceTimeout && shown_back == v) return 0;
  con_eprintf("Register not correctly set: %06lx\n", static_cast<unsigned long>(shown_back));
  return -1;
}

}  // namespace kel2
