#include "dsp/dspview.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/platform.h"
#include "board/regs.h"
#include "dsp/hostport.h"
#include "dsp/lodfile.h"

namespace kel2 {
namespace {

constexpr std::size_t kLineChars = 127;
constexpr unsigned long kDumpDefault = 0x40;
constexpr unsigned long kFillDefault = 1;
constexpr unsigned long kDumpMost = kDspImageWords;  // DSPBUF
constexpr unsigned long kFillMost = 0xFFFF;          // a fill request's 16-bit count
constexpr int kStrayMost = 64;                       // stray words dropped before one command

enum class Cmd { input, output, dump, fill, quit, help, error };

struct ViewCommand {
  Cmd cmd = Cmd::help;
  int space = 0;
  std::uint16_t addr = 0;
  std::uint32_t val = 0;
  unsigned long n = 0;
};

bool blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p) {
  while (blank(*p)) ++p;
  return p;
}

// Past the rest of a number's text, then the blanks after it.
const char* next_field(const char* p) {
  while (*p && !blank(*p)) ++p;
  return skip_blanks(p);
}

// A hexadecimal number as "%lx" reads it (leading blanks, a sign, 0x);
// false when there is none.  On success p is just past its digits.
bool hex_number(const char*& p, unsigned long& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(p, &end, 16);
  if (end == p) return false;
  value = v;
  p = end;
  return true;
}

int space_number(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x': return 0;
    case 'y': return 1;
    case 'p': return 2;
    default: return -1;
  }
}

// One console line (a NUL-terminated text) into its command.
ViewCommand parse(const char* line) {
  ViewCommand c;
  const char* p = skip_blanks(line);
  switch (std::tolower(static_cast<unsigned char>(*p))) {
    case 'i': c.cmd = Cmd::input; break;
    case 'o': c.cmd = Cmd::output; break;
    case 'd': c.cmd = Cmd::dump; break;
    case 'f': c.cmd = Cmd::fill; break;
    case 'q': c.cmd = Cmd::quit; return c;
    default: c.cmd = Cmd::help; return c;
  }
  ViewCommand err;
  err.cmd = Cmd::error;
  p = skip_blanks(p + 1);
  c.space = *p ? space_number(*p) : -1;
  if (c.space < 0 || p[1] != ':') return err;
  p += 2;
  unsigned long addr = 0;
  if (!hex_number(p, addr)) return err;
  c.addr = static_cast<std::uint16_t>(addr & 0xFFFF);
  if (c.cmd == Cmd::output || c.cmd == Cmd::fill) {
    p = next_field(p);
    unsigned long val = 0;
    if (!hex_number(p, val)) return err;
    c.val = static_cast<std::uint32_t>(val);
  }
  if (c.cmd == Cmd::dump || c.cmd == Cmd::fill) {
    p = next_field(p);
    if (!hex_number(p, c.n)) c.n = c.cmd == Cmd::dump ? kDumpDefault : kFillDefault;
    c.n = std::min(c.n, c.cmd == Cmd::dump ? kDumpMost : kFillMost);
  }
  return c;
}

void list_words(std::uint16_t addr, unsigned long n) {
  for (unsigned long k = 0; k < n; ++k) {
    if (k % 8 == 0) con_printf("%04x:", static_cast<unsigned>((addr + k) & 0xFFFF));
    con_printf(" %06lx", static_cast<unsigned long>(DSPBUF[k] & 0xFFFFFF));
    if (k % 8 == 7) con_printf("\n");
  }
}

// Words the DSP sent that no request asked for (a program out of step with
// the console: its code overwritten, or not serving the memory service)
// would be taken as the next request's answers: they are taken first,
// dropped and said.  At most kStrayMost a command, so a DSP that never
// stops sending cannot hold the console.
void drop_stray_words() {
  if (!HostPort) return;
  // The status alone: a wait (dspIsread) would also ring for a DSP in
  // debug mode, which the request itself reports.
  auto word_waits = [] { return (port_in(HOST_ISR) & HostPort->read_mask) != 0; };
  int n = 0;
  std::uint32_t last = 0;
  while (n < kStrayMost && word_waits()) {
    last = dspread_t(1);
    ++n;
  }
  if (n == 0) return;
  con_eprintf(
      "DSP sent %s%d word%s no request asked for (the last %06lx), dropped: its program is out of step "
      "with the console\n",
      n == kStrayMost ? "at least " : "", n, n == 1 ? "" : "s", static_cast<unsigned long>(last & 0xFFFFFF));
}

// Runs one command; false when the console is to end.
bool run(const ViewCommand& c) {
  if (c.cmd == Cmd::input || c.cmd == Cmd::output || c.cmd == Cmd::dump || c.cmd == Cmd::fill) drop_stray_words();
  switch (c.cmd) {
    case Cmd::quit: return false;
    case Cmd::help:
      con_printf("<I>nput s:addr       <O>utput s:addr val\n");
      con_printf("<D>ump s:addr n      <F>ill s:addr val n\n");
      break;
    case Cmd::error: con_printf("ERR\n"); break;
    case Cmd::input: {
      const std::uint32_t w = DSPpeek(c.space, c.addr);
      if (w != kDspTimeout) con_printf("%06lx\n", static_cast<unsigned long>(w & 0xFFFFFF));
      break;
    }
    case Cmd::output: DSPpoke(c.space, c.addr, c.val); break;
    case Cmd::dump:
      if (DSPblkpeek(c.space, c.addr, static_cast<std::int16_t>(c.n), DSPBUF) == 0) list_words(c.addr, c.n);
      break;
    case Cmd::fill:
      DSPfill(c.space, c.addr, static_cast<std::int16_t>(static_cast<std::uint16_t>(c.n)), c.val);
      break;
  }
  return true;
}

}  // namespace

int DSPview() {
  std::string line;
  do {
    con_printf(">");
    con_flush();
    if (!line_input(line)) return 0;
    if (line.size() > kLineChars) line.resize(kLineChars);
  } while (run(parse(line.c_str())));
  return 0;
}

}  // namespace kel2
