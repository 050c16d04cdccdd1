// LURK's U command: target memory listed as transputer code, read through
// a 32-byte window of target memory that is kept between commands.
#include "board/platform.h"
#include "programs/lurk/lurk.h"
#include "programs/lurk/tdisasm.h"

namespace kel2::lurk {

std::uint32_t unasmaddr = 0x80000070u;
std::int16_t cycletotal = 0;
CodeCache codecache;

namespace {
bool stopflag = false;
bool ldcpending = false;
std::uint32_t ldcvalue = 0;
}  // namespace

// The byte at addr through the window; sets the stop flag when the
// linkwidth-aligned word holding it is 0 or the stop word.
std::uint8_t fetchbyte(std::uint32_t addr) {
  CodeCache& c = codecache;
  const std::uint32_t lw = static_cast<std::uint32_t>(linkwidth);
  if (!c.filled || addr - c.start > 31) {
    c.start = addr & ~(lw - 1);
    for (std::uint32_t i = 0; i < 32 / lw; ++i) {
      std::uint32_t w = tpeek(c.start + i * lw);
      for (std::uint32_t b = 0; b < lw; ++b) c.bytes[i * lw + b] = static_cast<std::uint8_t>(w >> (8 * b));
    }
    c.filled = true;
  }
  std::uint32_t at = (addr - c.start) & ~(lw - 1), word = 0;
  for (std::uint32_t b = 0; b < lw; ++b) word |= static_cast<std::uint32_t>(c.bytes[at + b]) << (8 * b);
  if (word == 0 || word == stopword) stopflag = true;
  return c.bytes[addr - c.start];
}

void unassemble() {
  std::uint32_t addr = getvalue() + offset;
  std::uint32_t lines = 16;
  if (cmdstat == 0) {
    nexttoken();
    if (tokbuf[0]) {
      lines = parsehex(tokbuf.data());
      if (cmdstat) {
        con_printf(" !!! Error: Illegal hex value in nlines\n");
        cmdstat = 4;
        return;
      }
    }
    cycletotal = 0;
  } else if (cmdstat == 5) {
    addr = unasmaddr;
    cmdstat = 7;
  } else {
    return;
  }
  cmdstat = 0;
  stopflag = false;
  ldcpending = false;
  tdis::ListState st;
  st.cycletotal = cycletotal;
  st.ldcvalue = ldcvalue;
  const auto fetch = [](std::uint32_t a) { return static_cast<int>(fetchbyte(a)); };
  std::array<char, tdis::kLineMax> text;
  for (std::uint32_t n = 0; n < lines && !stopflag; ++n) {
    std::uint32_t at = addr;
    tdis::Decoded d = tdis::decode_with(addr, fetch);
    mputs(std::string_view(text.data(), tdis::format_line(at, d, addr, st, text)));
  }
  cycletotal = st.cycletotal;
  ldcvalue = st.ldcvalue;
  unasmaddr = addr;
}

}  // namespace kel2::lurk
