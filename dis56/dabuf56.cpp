// The decoder's text buffer and the extension word.
#include <algorithm>
#include <cstring>

#include "dis56/disasm56.h"

namespace kel2 {

namespace {
constexpr char kHexLower[] = "0123456789abcdef";
}  // namespace

// Digits fill t from its right end, so the text is its last n characters. For v = 0x2C and digits
// = 4, t[7] gets 'c', t[6] gets '2' and two zeros follow, giving "002c"; v = 0 still makes one
// digit.
void Dis56::hex(std::uint32_t v, int digits) {
  std::array<char, 8> t;
  int n = 0;
  do {
    t[static_cast<std::size_t>(7 - n++)] = kHexLower[v & 15];
    v >>= 4;
  } while (v != 0 && n < 8);
  for (; n < digits && n < 8; ++n) t[static_cast<std::size_t>(7 - n)] = '0';
  put(std::string_view(t.data() + 8 - n, static_cast<std::size_t>(n)));
}

void Dis56::dec(unsigned v) {
  std::array<char, 10> t;
  int n = 0;
  do {
    t[static_cast<std::size_t>(9 - n++)] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  put(std::string_view(t.data() + 10 - n, static_cast<std::size_t>(n)));
}

bool Dis56::FetchExt() {
  OpcodeLen = 2;
  std::uint32_t w = 0;
  // With a null F the word stays 0 and counts as present, so cut is not set.
  if (F && !F(ctx, static_cast<std::uint16_t>(CurrAdr), 1, w)) {
    // OpcodeLen stays 2; cut is what makes words() return 1.
    cut = true;
    opc2 = 0;
    return false;
  }
  opc2 = w & 0xFFFFFFu;
  return true;
}

void Dis56::ext_hex(int digits) {
  if (FetchExt()) {
    hex(opc2, digits);
    return;
  }
  for (int i = 0; i < digits; ++i) put('?');
}

}  // namespace kel2
