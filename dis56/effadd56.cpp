// Effective addresses and register fields.
#include <cstring>

#include "dis56/disasm56.h"

namespace kel2 {

namespace {

// The text of every effective address that takes no extension word.
void EffAddText(Dis56& d, int space, int ea) {
  ea &= 0x3F;
  if (space != 0 && ea != 0x34) {  // an immediate value has no memory space
    d.put(static_cast<char>(space));
    d.put(':');
  }
  const char r = static_cast<char>('0' + (ea & 7));
  const char reg[2] = {'r', r};
  const char off[2] = {'n', r};
  const std::string_view rn(reg, 2), nn(off, 2);
  switch (ea >> 3) {
    case 0: d.put('('), d.put(rn), d.put(")-"), d.put(nn); break;
    case 1: d.put('('), d.put(rn), d.put(")+"), d.put(nn); break;
    case 2: d.put('('), d.put(rn), d.put(")-"); break;
    case 3: d.put('('), d.put(rn), d.put(")+"); break;
    case 4: d.put('('), d.put(rn), d.put(')'); break;
    case 5: d.put('('), d.put(rn), d.put('+'), d.put(nn), d.put(')'); break;
    case 6:
      if ((ea & 7) == 4) {
        d.put("#$");
        d.ext_hex(6);
      } else if ((ea & 7) == 0) {
        d.put(">$");
        d.ext_hex(4);
      } else {
        d.put("???");
      }
      break;
    default: d.put("-("), d.put(rn), d.put(')'); break;
  }
}

// Memory spaces by letter: 0 (none), X, Y, P, L; -1 for any other.
int SpaceIndex(int space) {
  switch (space) {
    case 0: return 0;
    case 'X': return 1;
    case 'Y': return 2;
    case 'P': return 3;
    case 'L': return 4;
    default: return -1;
  }
}

// Made once: the texts of the effective addresses without an extension
// word, by memory space and field.
struct EffAddTable {
  std::array<std::array<Text16, 64>, 5> text;
  EffAddTable() {
    constexpr int kSpaces[5] = {0, 'X', 'Y', 'P', 'L'};
    for (int s = 0; s < 5; ++s)
      for (int ea = 0; ea < 64; ++ea) {
        if ((ea >> 3) == 6) continue;
        Dis56 d;
        EffAddText(d, kSpaces[s], ea);
        Text16& t = text[static_cast<std::size_t>(s)][static_cast<std::size_t>(ea)];
        std::memcpy(t.text.data(), d.DABUF.data(), static_cast<std::size_t>(d.Dp));
        t.len = static_cast<std::uint8_t>(d.Dp);
      }
  }
};

// Made on first use, so no other file's start-up code can find it unmade.
const EffAddTable& effadd_table() {
  static const EffAddTable table;
  return table;
}

}  // namespace

void EffAdd(Dis56& d, int space, int ea) {
  ea &= 0x3F;
  const int s = SpaceIndex(space);
  if (s >= 0 && (ea >> 3) != 6) {
    d.put(effadd_table().text[static_cast<std::size_t>(s)][static_cast<std::size_t>(ea)]);
    return;
  }
  EffAddText(d, space, ea);
}

const Name56& D5enc(int d) {
  if (d < 0 || d >= 32) return kNoName;
  const unsigned i = static_cast<unsigned>(d) & 7;
  switch (d >> 3) {
    case 0: return (d & 4) ? NameAt(n56::DD, i & 3) : n56::DD[4];
    case 1: return NameAt(n56::DDD, i);
    case 2: return NameAt(n56::TTT, i);
    default: return NameAt(n56::NNN, i);
  }
}

const Name56& D6enc(int d) {
  if (d < 0 || d >= 64) return kNoName;
  if ((d & 0x20) == 0) return D5enc(d);
  switch ((d >> 3) & 3) {
    case 0: return NameAt(n56::FFF, static_cast<unsigned>(d) & 7);
    case 3: return NameAt(n56::GGG, static_cast<unsigned>(d) & 7);
    default: return kNoName;
  }
}

}  // namespace kel2
