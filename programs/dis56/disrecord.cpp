// Stepping disasm56 through one run of program words.
#include "board/platform.h"
#include "dis56/disasm56.h"
#include "programs/dis56/dis56cmd.h"

namespace kel2 {

P56Record discur;
std::size_t disindex = 0;
std::uint32_t disnext = 0;

std::uint32_t disfetch(std::uint16_t /*a*/, int n) {
  std::size_t i = disindex + (n != 0 ? 1 : 0);
  if (i < discur.words.size()) return discur.words[i];
  return i == discur.words.size() ? disnext : 0;
}

void disrecord() {
  for (disindex = 0; disindex < discur.words.size();) {
    auto a = static_cast<std::uint16_t>(discur.address + disindex);
    disindex += static_cast<std::size_t>(disasm56(a, disfetch, con_out()));
  }
}

void diswords(std::uint16_t start, std::span<const std::uint32_t> words) {
  discur.address = start;
  discur.words.assign(words.begin(), words.end());
  disnext = 0;
  disrecord();
}

}  // namespace kel2
