// LURK's memory, file and byte commands.
//
// Ranges are walked by count, never by comparing addresses: a range
// [start, start + length) is covered exactly (the display in whole lines),
// with addresses wrapping at the top of the 32-bit space, so a range near
// 0xFFFFFFFF or ending at 0 does what it says.  RF and EPR write each word
// at most kMaxWrites times before giving up with status 9.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/dosfile.h"
#include "board/platform.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

std::uint32_t dispaddr = 0x80000000u, displen = 0x100, locval = 0, locstart = 0x80000000u, loclen = 0x1000;

namespace {
constexpr int kMaxWrites = 8;
std::uint32_t ws() { return static_cast<std::uint32_t>(wordsize); }
// How many steps of `step` cover `length` bytes.
std::uint64_t steps(std::uint64_t length, std::uint64_t step) { return step ? (length + step - 1) / step : 0; }

// Appends `lead` and v in `digits` lower-case hex digits ("$%08lx", " %04lx"
// and the like, for values that fit the digits) at `len` of `text`, when
// there is room for it and the closing zero; returns the new length.
template <std::size_t N>
std::size_t put_hex(std::array<char, N>& text, std::size_t len, char lead, std::uint32_t v, int digits) {
  const std::size_t n = 1 + static_cast<std::size_t>(digits);
  if (len + n >= N) return len;
  text[len] = lead;
  for (int i = digits; i > 0; --i, v >>= 4) text[len + static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 0xF];
  text[len + n] = 0;
  return len + n;
}
}  // namespace

void showstatus() {
  static const struct {
    const char* label;
    std::uint32_t word;
  } items[] = {{"STATUS:", 16},   {"   Event: ", 8},  {"   Iptr:  ", 12}, {"   Wdesc: ", 11},
               {"\nAreg:  ", 13}, {"   Breg:  ", 14}, {"   Creg:  ", 15}, {"   Ereg:  ", 17}};
  for (const auto& it : items) {
    mprintf("%s", it.label);
    praddr(tpeek(mostneg + it.word * ws()));
  }
  mprintf("\n");
}

void cmd_display(bool aux) {
  std::uint32_t start = getvalue(), length = 0;
  if (cmdstat == 0) {
    start += offset;
    nexttoken();
    if (!tokbuf[0]) {
      length = displen;
    } else {
      length = parsehex(tokbuf.data());
      if (cmdstat != 0) {
        con_printf(" !!! Error: Illegal hex value in offset\n");
        return;
      }
    }
  } else if (cmdstat == 5) {
    start = dispaddr;
    length = displen;
    cmdstat = 7;
  } else {
    return;
  }
  cmdstat = 0;
  const bool auxlayout = aux || altdisplay;
  const std::uint32_t step = auxlayout ? static_cast<std::uint16_t>(auxstep) : ws();
  const std::uint32_t perline = aux ? step * 4 : altdisplay ? 4 : 16;
  if (length == 0) length = 0x100;
  if (auxlayout) length = step * 64;
  dispaddr = start + length;
  displen = length;
  const bool chars = !auxlayout;
  const bool useaux = aux && !altdisplay;
  const std::uint64_t lines = steps(length, perline), words = steps(perline, step);
  // Each line is formatted whole and written with one mprintf, as the
  // separate prints would write it.
  const bool w16 = proctype == 2;
  std::array<std::uint32_t, 64> kept{};
  for (std::uint64_t line = 0; line < lines && cmdstat == 0; ++line) {
    std::uint32_t a = start + static_cast<std::uint32_t>(line * perline);
    std::array<char, 256> text;
    std::size_t len = put_hex(text, 0, '$', w16 ? a & 0xFFFF : a, w16 ? 4 : 8);
    std::size_t nkept = 0;
    for (std::uint64_t w = 0; w < words && cmdstat == 0; ++w) {
      std::uint32_t p = a + static_cast<std::uint32_t>(w * step);
      std::uint32_t v = useaux ? auxpeek(p) : tpeek(p);
      if (cmdstat == 0) {
        len = put_hex(text, len, ' ', w16 ? v & 0xFFFF : v, w16 ? 4 : 8);
        if (nkept < kept.size()) kept[nkept++] = v;
      }
    }
    std::string tail = " ";
    if (chars && cmdstat == 0)
      for (std::size_t k = 0; k < nkept; ++k)
        for (std::uint32_t b = 0; b < ws(); ++b) {
          unsigned c = (kept[k] >> (8 * b)) & 0xFF;
          tail += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
    tail += "\n";
    mputs(text.data());
    mputs(tail.c_str());
  }
}

void cmd_fill() {
  std::uint32_t addr = getvalue();
  if (cmdstat) return;
  std::uint32_t length = getvalue();
  if (cmdstat) return;
  std::uint32_t value = getvalue();
  if (cmdstat) return;
  for (std::uint64_t i = 0, n = steps(length, ws()); i < n && cmdstat == 0; ++i)
    tpoke(addr + static_cast<std::uint32_t>(i * ws()), value);
}

void cmd_read(int kind) {
  std::uint32_t addr = getvalue();
  if (cmdstat) return;
  praddr(addr);
  mprintf(": ");
  if (kind == 1) prbyte(tpeekbyte(addr));
  else prword(kind == 2 ? auxpeek(addr) : tpeek(addr));
  mprintf("\n");
}

void cmd_write(int kind) {
  std::uint32_t addr = getvalue();
  if (cmdstat) return;
  std::uint32_t value = getvalue();
  if (cmdstat) return;
  if (kind == 1) tpokebyte(addr, value);
  else if (kind == 2) auxpoke(addr, value);
  else tpoke(addr, value);
}

void cmd_locate() {
  std::uint32_t value = getvalue();
  if (cmdstat == 5) value = locval, cmdstat = 0;
  std::uint32_t start = 0, length = 0;
  if (cmdstat == 0) {
    locval = value;
    start = getvalue();
    if (cmdstat == 5 || (cmdstat == 0 && start == 0)) start = locstart, cmdstat = 0;
    else if (cmdstat == 0) locstart = start;
  }
  if (cmdstat == 0) {
    length = getvalue();
    if (cmdstat == 5 || (cmdstat == 0 && length == 0)) length = loclen, cmdstat = 0;
    else if (cmdstat == 0) loclen = length;
  }
  if (cmdstat) return;
  praddr(start);
  mprintf("..");
  praddr(start + length);
  mprintf(": ");
  for (std::uint64_t i = 0, n = steps(length, ws()); i < n; ++i) {
    std::uint32_t p = start + static_cast<std::uint32_t>(i * ws());
    if (tpeek(p) == value) {
      mprintf("Found");
      prword(value);
      mprintf(" at ");
      praddr(p);
      mprintf("\n");
      dispaddr = p;
      locstart = p + ws();
      return;
    }
  }
  mprintf("Not found\n");
  locstart = start + length;
}

void cmd_wks() {
  std::uint32_t addr = getvalue();
  if (cmdstat) return;
  std::uint32_t w = (addr & ~(ws() - 1)) - 5 * ws();
  for (int i = 0; i < 8; ++i) {
    praddr(w);
    std::uint32_t v = tpeek(w);
    if (cmdstat == 0) prword(v);
    mprintf("\t(%d)\n", i - 5);
    w += ws();
  }
}

// A missing name or a file that does not open is said as RUN says it (the
// original did nothing at all, which looked like a load).
void cmd_loadfile(bool eprom) {
  nexttoken();
  if (!tokbuf[0]) {
    con_printf(" !!! Missing filename\n");
    cmdstat = 5;
    return;
  }
  FilePtr fp = dos_fopen(tokbuf.data(), "rb");
  if (!fp) {
    con_printf("Could not open '%s' for input!\n\n", tokbuf.data());
    return;
  }
  std::FILE* f = fp.get();
  std::uint32_t addr = 0;
  if (!eprom) {
    addr = getvalue();
    if (cmdstat) {
      return;
    }
  }
  std::fseek(f, 0, SEEK_END);
  long fsize = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::uint32_t size = fsize < 0 ? 0 : static_cast<std::uint32_t>(fsize);
  std::int32_t limit = static_cast<std::int32_t>(size);
  if (eprom) {
    if (wordsize == 4) {
      con_printf("Cannot EPROM a 32-bit device\n");
      return;
    }
    if (size > 0x10000) {
      // A larger image would wrap onto its own start in a 16-bit space.
      con_printf("EPROM image too big\n");
      return;
    }
    addr = mostneg - size;
    if (addr & 1) {
      con_printf("Odd EPROM start address\n");
      return;
    }
    con_printf("EPROM starts at %lx\n", static_cast<unsigned long>(addr));
  } else {
    nexttoken();
    if (tokbuf[0]) {
      std::uint8_t before = 0;
      std::uint32_t l = parsehex(tokbuf.data());
      before = cmdstat;
      if (static_cast<std::int32_t>(l) < 1) {
        cmdstat = 9;
        return;
      }
      limit = static_cast<std::int32_t>(std::min(l, size));
      cmdstat = 0;
      if (before == 4) cmdstat = 4;  // reported after the load
    }
  }
  const std::uint8_t status_before = cmdstat;
  cmdstat = 0;
  std::uint32_t word = 0;
  while (limit > 0) {
    std::array<std::uint8_t, 4> buf{};
    std::size_t got = std::fread(buf.data(), 1, ws(), f);
    if (got < ws()) {
      if (limit > 1 || got == 0) {
        cmdstat = 9;
        break;
      }
      // The last byte of the file: the target keeps its other bytes.
      std::uint32_t mask = ws() == 2 ? 0xFF00u : 0xFFFFFF00u;
      word = (tpeek(addr) & mask) | buf[0];
      if (cmdstat) break;
    } else {
      word = 0;
      for (std::uint32_t b = 0; b < ws(); ++b) word |= static_cast<std::uint32_t>(buf[b]) << (8 * b);
    }
    int writes = 0;
    for (;;) {
      tpoke(addr, word);
      ++writes;
      std::uint32_t back = tpeek(addr);
      if (cmdstat) break;
      if ((ws() == 2 ? back & 0xFFFF : back) == word) break;
      if (writes == kMaxWrites) {
        cmdstat = 9;
        break;
      }
    }
    if (cmdstat) break;
    addr += ws();
    limit -= static_cast<std::int32_t>(ws());
  }
  if (cmdstat == 0) cmdstat = status_before;
}

void cmd_run() {
  nexttoken();
  if (!tokbuf[0]) {
    con_printf(" !!! Missing filename\n");
    cmdstat = 5;
    return;
  }
  FilePtr fp = dos_fopen(tokbuf.data(), "rb");
  std::FILE* f = fp.get();
  if (!f) {
    con_printf("Could not open '%s' for input!\n\n", tokbuf.data());
    return;
  }
  con_printf("Running '%s'\n", tokbuf.data());
  for (int c; cmdstat == 0 && (c = std::fgetc(f)) != EOF;) lputbyte(static_cast<std::uint8_t>(c));
}

void cmd_xmit() {
  cmdstat = 0;
  nexttoken();
  if (!tokbuf[0]) {
    con_printf(" !!! Missing hex value\n");
    cmdstat = 5;
    return;
  }
  std::uint32_t v = parsehex(tokbuf.data());
  if (cmdstat) {
    con_printf(" !!! Error: Illegal hex value\n");
    return;
  }
  if (v > 0xFF) {
    con_printf(" !!! Error: Overflow in hex value\n");
    cmdstat = 8;
    return;
  }
  lputbyte(static_cast<std::uint8_t>(v));
}

void cmd_get() {
  cmdstat = 0;
  int b = lgetbyte();
  if (cmdstat == 0) con_printf("received byte: %x\n", b);
}

}  // namespace kel2::lurk
