/*
 * Drives an interactive look at a halted DSP by feeding it single instructions through OnCE.
 * testOnCE opens the log and calls run_test, which enters debug mode, saves the two pipeline
 * words, prints the registers, hands over to the DSPOview prompt and finally resumes the DSP with
 * the saved words. Registers and memory come out the same way: an executed movep puts the value in
 * the global data bus register, and a OnCE read fetches it. Memory blocks pass through the shared
 * DSPBUF, printed lines through the shared Sbuf.
 */
#include "once/keltest_once.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/platform.h"
#include "board/regs.h"
#include "dsp/lodfile.h"
#include "once/oncecmd.h"
#include "once/onceplain.h"
#include "once/onceport.h"

namespace kel2 {

std::array<char, kSbufChars> Sbuf{};
int Olog = 0;
FilePtr flog;
std::uint32_t savePDB = 0, savePIL = 0;

namespace {

// This module's own separator line.
constexpr const char* kDline = "-------------------------------------------------------------------";

// The register code belongs in bits 8-13 of this word. Code 16, r0, gives 0x08C03C | 0x1000 =
// 0x08D03C, the constant used for r0 below.
constexpr std::uint32_t kMovepRegToGdb = 0x08C03C;
// Adding the space selects the memory: X turns 0x08D87C into 0x08D8BC, Y into 0x08D8FC.
constexpr std::uint32_t kMovepMemToGdb = 0x08D87C;  // + space
constexpr std::uint32_t kMovepR0ToGdb = 0x08D03C;
constexpr std::uint32_t kMoveImmR0 = 0x60F400;
constexpr std::uint32_t kMovecImmM0 = 0x05F420;
constexpr std::uint32_t kLinear = 0xFFFF;
constexpr int kCodeM0 = 32;

unsigned status5() { return port_in(ONCE_STATUS) & 0x1F; }

void load_m0(std::uint32_t v) {
  // A two-word instruction: the opcode is written without GO, and only the operand that follows
  // carries GO, so the pair executes as one.
  ONCEwdat(ONCE_OPDBR, kMovecImmM0, 1);
  ONCEwdat(ONCE_CMD_EXECUTE, v, 1);
}

}  // namespace

int Lprint() {
  const std::size_t n = ::strnlen(Sbuf.data(), Sbuf.size() - 1);
  if (Olog && flog) std::fwrite(Sbuf.data(), 1, n, flog.get());
  // Sbuf is passed as data with an explicit length, so percent signs in it are not taken as
  // formats.
  con_printf("%.*s", static_cast<int>(n), Sbuf.data());
  return static_cast<int>(n);
}

int Lprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 511 characters is cut. The arguments must not point into Sbuf, which is being
  // overwritten here.
  std::vsnprintf(Sbuf.data(), Sbuf.size(), fmt, ap);
  va_end(ap);
  return Lprint();
}

int getmblock(int space, std::uint32_t a, int n) {
  if (n <= 0) return 0;
  // Anything above 511 becomes 512, so 512 stays as it is and 600 is cut.
  if (n > kBlockWords - 1) n = kBlockWords;
  // m0 linear for the (r0)+ reads.
  const std::uint32_t m0 = ONCErreg(static_cast<std::uint32_t>(kCodeM0) << 8);
  const bool restore_m0 = m0 != kOnceTimeout && (m0 & kLinear) != kLinear;
  if (restore_m0) load_m0(kLinear);
  // The block read uses r0 as its pointer, so the halted program's value is fetched first and
  // loaded back at the end.
  ONCEwdat(ONCE_CMD_EXECUTE, kMovepR0ToGdb, 1);
  const std::uint32_t saved = ONCErdat(ONCE_OGDBR, 0);
  ONCEwdat(ONCE_OPDBR, kMoveImmR0, 1);
  ONCEwdat(ONCE_CMD_EXECUTE, a, 1);
  ONCEwdat(ONCE_CMD_EXECUTE, kMovepMemToGdb + static_cast<std::uint32_t>(space), 1);
  DSPBUF[0] = ONCErdat(ONCE_OGDBR, 0);
  for (std::size_t k = 1; k < static_cast<std::size_t>(n); ++k) {
    // GO without a register executes the instruction still in the latch again. r0 has stepped on
    // by itself, so n = 3 takes one full write and two of these short commands.
    OnCEwr8(ONCE_CMD_REPEAT);
    DSPBUF[k] = ONCErdat(ONCE_OGDBR, 0);
  }
  ONCEwdat(ONCE_OPDBR, kMoveImmR0, 1);
  ONCEwdat(ONCE_CMD_EXECUTE, saved, 1);
  if (restore_m0) load_m0(m0);
  // The count is returned even when single words timed out; those show only as 0xFFFFFFFF in
  // DSPBUF.
  return n;
}

std::uint32_t ONCErreg(std::uint32_t r) {
  // r is the code already shifted into place: SR, code 57, comes as 0x3900 and makes the
  // instruction 0x08F93C.
  if (ONCEwdat(ONCE_CMD_EXECUTE, kMovepRegToGdb | r, 1)) return kOnceTimeout;
  return ONCErdat(ONCE_OGDBR, 1);
}

void showallreg() {
  auto rd = [](int code) -> unsigned long { return ONCErreg(static_cast<std::uint32_t>(code) << 8); };
  Lprintf("%s\n", kDline);
  {
    // The values are read into variables first because C++ leaves the evaluation order of call
    // arguments open, and these reads are port transfers.
    const unsigned long x1 = rd(5), x0 = rd(4);
    Lprintf("   X1:X0=   %06lx:%06lx\t", x1, x0);
    const unsigned long y1 = rd(7), y0 = rd(6);
    Lprintf("   Y1:Y0=   %06lx:%06lx\n", y1, y0);
  }
  {
    const unsigned long a2 = rd(10) & 0xFF, a1 = rd(12), a0 = rd(8);
    Lprintf("A2:A1:A0=%02lx:%06lx:%06lx\t", a2, a1, a0);
    const unsigned long b2 = rd(11) & 0xFF, b1 = rd(13), b0 = rd(9);
    Lprintf("B2:B1:B0=%02lx:%06lx:%06lx\n", b2, b1, b0);
  }
  for (int i = 0; i < 4; ++i) {
    // Pairs the registers on a line: i = 0 prints R0, N0, M0 and then R4, N4, M4.
    for (int j : {i, i + 4}) {
      const unsigned long r = rd(16 + j) & 0xFFFF, nn = rd(24 + j) & 0xFFFF, m = rd(32 + j) & 0xFFFF;
      Lprintf(j < 4 ? "   R%d=%04lx  N%d=%04lx  M%d=%04lx\t" : "   R%d=%04lx  N%d=%04lx  M%d=%04lx\n", j, r, j, nn,
              j, m);
    }
  }
  const unsigned long sr = rd(57), omr = rd(58);
  Lprintf("SR=%04lx  OMR=%04lx  ", sr, omr);
  const unsigned long sp = rd(59), la = rd(62);
  Lprintf("SP=%04lx   LA=%04lx  ", sp, la);
  Lprintf("LC=%04lx\n", rd(63));
  Lprintf("%s\n", kDline);
}

namespace {

const char* skip_space(const char* p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// The memory view's own state, fresh for each DSPOview.
struct ViewState {
  int space = kSpaceP;
  unsigned long address = 0;
  unsigned count = 64;
};

void dump(ViewState& v, int space, unsigned long address, unsigned count) {
  const int n = getmblock(space, static_cast<std::uint32_t>(address), static_cast<int>(count));
  // The next plain command starts here: after "d p:40 10" the address is 0x50 and the count stays
  // 16.
  v.address = address + count;
  v.space = space;
  v.count = count;
  std::string line;
  char word[16];
  for (int k = 0; k < n; ++k) {
    if (k % 8 == 0) {
      // Only the label wraps at 16 bits; the running address in the view state does not.
      std::snprintf(word, sizeof word,
                    "%04x:", static_cast<unsigned>((address + static_cast<unsigned long>(k)) & 0xFFFF));
      line = word;
    }
    std::snprintf(word, sizeof word, " %06lx",
                  static_cast<unsigned long>(DSPBUF[static_cast<std::size_t>(k)] & 0xFFFFFF));
    line += word;
    if (k % 8 == 7 || k == n - 1) {
      if (k % 8 == 7) line += "\n";
      Lprintf("%s", line.c_str());
    }
  }
}

// One 'i' or 'd' command after its letter; false for a malformed one.
bool view_command(ViewState& v, int cmd, const char* p) {
  p = skip_space(p);
  int space = v.space;
  unsigned long address = v.address;
  // Without an operand the command carries on from the stored state. With one, the state changes
  // only after the operand has parsed, so a malformed line leaves it alone.
  const bool explicit_form = *p != '\0';
  if (explicit_form) {
    switch (lower(*p)) {
      case 'p': space = kSpaceP; break;
      case 'x': space = kSpaceX; break;
      case 'y': space = kSpaceY; break;
      default: return false;
    }
    if (*++p != ':') return false;
    p = skip_space(p + 1);
    if (std::sscanf(p, "%lx", &address) != 1) return false;
  }
  if (cmd == 'i') {
    getmblock(space, static_cast<std::uint32_t>(address), 1);
    // The count is left alone, so a plain d after i dumps from the next word with the last block
    // size.
    v.space = space;
    v.address = address + 1;
    Lprintf("%06lx\n", static_cast<unsigned long>(DSPBUF[0] & 0xFFFFFF));
    return true;
  }
  unsigned count = v.count;
  if (explicit_form) {
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    p = skip_space(p);
    // The count is hexadecimal, so "100" asks for 256 words; a missing or unreadable count gives
    // 64.
    if (*p == '\0' || std::sscanf(p, "%x", &count) != 1) count = 64;
    if (count > static_cast<unsigned>(kBlockWords)) count = kBlockWords;
  }
  dump(v, space, address, count);
  return true;
}

}  // namespace

int DSPOview() {
  ViewState v;
  for (;;) {
    con_printf(">");
    con_flush();
    std::string line;
    if (!line_input(line)) return 0;
    // The parser works on a C string, which would end at an embedded null and ignore the rest of
    // the line.
    if (line.size() > kViewLineChars || line.find('\0') != std::string::npos) {
      con_printf("ERR\n");
      continue;
    }
    const char* p = skip_space(line.c_str());
    const int cmd = lower(*p);
    if (cmd == 'q') return 0;
    if (cmd == 'i' || cmd == 'd') {
      // Parsing starts right after the letter, so "dp:40" works like "d p:40", while "dump" gives
      // ERR because of its u.
      if (!view_command(v, cmd, p + 1)) con_printf("ERR\n");
      continue;
    }
    con_printf("<I>nput s:addr       <O>utput s:addr val\n");
    con_printf("<D>ump s:addr n      <F>ill s:addr val n\n");
  }
}

namespace {

int run_test() {
  Lprintf("DSP status = %02x\n", status5());
  const int r = enterOnCE(0);
  if (r != 0) {
    con_printf(r < 0 ? "OnCE already active\n" : "Timeout on DR ACK\n");
    return 1;
  }
  Lprintf("Entered OnCE debug mode, status=%02x\n", status5());
  // Both pipeline words must be saved before any register or memory display, because every
  // instruction fed in goes through this same register.
  savePDB = ONCErdat(ONCE_OPDBR, 0);
  if (savePDB == kOnceTimeout) return 2;
  savePIL = ONCErdat(ONCE_OPILR, 0);
  if (savePIL == kOnceTimeout) return 3;
  Lprintf("\nPDB=%06lx  PIL=%06lx\n", static_cast<unsigned long>(savePDB), static_cast<unsigned long>(savePIL));
  // These two addresses are not shown; the reads only check that the transfers succeed.
  if (ONCErdat(ONCE_OPABFR, 0) == kOnceTimeout) return 4;
  if (ONCErdat(ONCE_OPABDR, 0) == kOnceTimeout) return 5;
  std::array<std::uint32_t, 5> fifo{};
  for (std::uint32_t& e : fifo) {
    e = ONCErdat(ONCE_OPABFIFO, 0);
    if (e == kOnceTimeout) return 6;
  }
  std::string line = "FIFO:";
  char word[16];
  for (std::uint32_t e : fifo) {
    std::snprintf(word, sizeof word, " %06lx", static_cast<unsigned long>(e & 0xFFFFFF));
    line += word;
  }
  Lprintf("%s\n", line.c_str());
  showallreg();
  DSPOview();
  // Latch first, then the bus word with GO and EX, which restores the pipeline in the order it was
  // stopped. The second write asks for no acknowledge because the DSP is then running.
  if (ONCEwdat(ONCE_OPDBR, savePIL, 1)) return 7;
  if (ONCEwdat(ONCE_CMD_RESUME, savePDB, 0)) return 8;
  Lprintf("\n");
  port_out(ONCE_CONTROL, 0);
  in_debug_mode = 0;
  Lprintf("DSP status = %02x\n", status5());
  return 0;
}

}  // namespace

int testOnCE(int log) {
  if (log) {
    flog = dos_fopen(kOnceLogName, "at");
    // If the log cannot be opened, the test still runs and prints to the console only.
    Olog = flog ? 1 : 0;
  }
  const int code = run_test();
  // run_test returns from many places, so the log is closed here, once for all of them.
  if (Olog) {
    dos_fclose(flog);
    flog.reset();
    Olog = 0;
  }
  port_out(ONCE_CONTROL, 0);
  return code;
}

void keltest_once_display() { testOnCE(1); }

}  // namespace kel2
