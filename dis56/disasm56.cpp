// Entry of the DSP56000 disassembler: decode one instruction, make its line.
#include <cstring>

#include "dis56/disasm56.h"

namespace kel2 {

int disasm56(Dis56& d, std::uint16_t a, Fetch56Ctx F, void* ctx) {
  d.Dp = 0;
  d.DABUF[0] = '\0';
  d.CurrAdr = a;
  d.opc2 = 0;
  d.cut = false;
  d.F = F;
  d.ctx = ctx;
  std::uint32_t w = 0;
  if (F && !F(ctx, a, 0, w)) w = 0;
  const std::uint32_t op = w & 0xFFFFFFu;
  d.op = op;
  d.OpcodeLen = 1;
  switch (op >> 16) {
    case 0x00: op_b0(d, op); break;
    case 0x01: op_b1(d, op); break;
    case 0x02: op_b23(d, op, 0); break;
    case 0x03: op_b23(d, op, 1); break;
    case 0x04: op_b4(d, op); break;
    case 0x05: op_b5(d, op); break;
    case 0x06: op_b6(d, op); break;
    case 0x07: op_b7(d, op); break;
    case 0x08:
    case 0x09: parmove1(d, op); break;
    case 0x0A:
    case 0x0B: op_bab(d, op); break;
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F: op_bcf(d, op); break;
    default: parmove2(d, op); break;
  }
  d.DABUF[static_cast<std::size_t>(d.Dp)] = '\0';
  return d.words();
}

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

char* put_hex(char* p, std::uint32_t v, int digits, const char* hex) {
  for (int i = digits - 1; i >= 0; --i) p[i] = hex[(v >> (4 * (digits - 1 - i))) & 15];
  return p + digits;
}

}  // namespace

// "AAAA: WWWWWW eeeeee\t" with an extension word, "AAAA: WWWWWW\t\t"
// without, then the text and the line end.
std::size_t dis56_line(const Dis56& d, char* out) {
  char* p = put_hex(out, d.CurrAdr & 0xFFFF, 4, kHexUpper);
  *p++ = ':';
  *p++ = ' ';
  p = put_hex(p, d.op, 6, kHexUpper);
  if (d.words() == 2) {
    *p++ = ' ';
    p = put_hex(p, d.opc2, 6, kHexLower);
    *p++ = '\t';
  } else {
    *p++ = '\t';
    *p++ = '\t';
  }
  // The whole buffer in one fixed-size copy (out has room for it); the
  // line end goes after the text.
  static_assert(20 + sizeof d.DABUF <= kDis56LineChars);
  std::memcpy(p, d.DABUF.data(), sizeof d.DABUF);
  p += d.Dp;
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

int disasm56(std::uint16_t a, Fetch56Ctx F, void* ctx, std::FILE* fd) {
  Dis56 d;
  const int len = disasm56(d, a, F, ctx);
  if (fd) {
    char line[kDis56LineChars];
    std::fwrite(line, 1, dis56_line(d, line), fd);
  }
  return len;
}

namespace {

struct PlainFetch {
  Fetch56 F;
};

bool plain_fetch(void* ctx, std::uint16_t a, int n, std::uint32_t& word) {
  word = static_cast<PlainFetch*>(ctx)->F(a, n);
  return true;
}

}  // namespace

int disasm56(std::uint16_t a, Fetch56 F, std::FILE* fd) {
  if (!F) return disasm56(a, static_cast<Fetch56Ctx>(nullptr), nullptr, fd);
  PlainFetch plain{F};
  return disasm56(a, plain_fetch, &plain, fd);
}

}  // namespace kel2
