// TABGEN's line writer: three bytes per word, four words a line.
#include <algorithm>

#include "programs/tabgen/tabgen.h"

namespace kel2 {

int lpos = 0;
std::FILE* tabout = nullptr;

int twfeed(std::uint32_t /*address*/, std::uint16_t count, std::span<const std::uint32_t> words) {
  std::size_t n = std::min<std::size_t>(count, words.size());
  for (std::uint32_t w : words.first(n)) {
    if (lpos == 0) std::fputs("\t  ", tabout);
    std::fprintf(tabout, "0x%02x,0x%02x,0x%02x,", (w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF);
    if (++lpos == 4) {
      lpos = 0;
      std::fputs("\n  ", tabout);
    }
  }
  return 1;
}

}  // namespace kel2
