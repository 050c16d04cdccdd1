// TABGEN's line writer: three bytes per word, four words a line.
//
// The text is built in a block from a table of byte texts and written a
// block at a time; it is exactly what "0x%02x,0x%02x,0x%02x," per word, a
// "\t  " before a line's first word and "\n  " after its fourth give.
#include <algorithm>
#include <array>
#include <cstring>

#include "programs/tabgen/tabgen.h"

namespace kel2 {

int lpos = 0;
std::FILE* tabout = nullptr;

namespace {

// "0xhh," for every byte value.
constexpr std::array<std::array<char, 5>, 256> kByteText = [] {
  constexpr char hex[] = "0123456789abcdef";
  std::array<std::array<char, 5>, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = {'0', 'x', hex[b >> 4], hex[b & 15], ','};
  return t;
}();

constexpr std::size_t kBlockBytes = 32 * 1024;
constexpr std::size_t kMaxWordText = 3 + 15 + 3;  // line start, word, line end

}  // namespace

int twfeed(std::uint32_t /*address*/, std::uint16_t count, std::span<const std::uint32_t> words) {
  std::size_t n = std::min<std::size_t>(count, words.size());
  std::array<char, kBlockBytes> block;
  std::size_t used = 0;
  for (std::uint32_t w : words.first(n)) {
    if (used > block.size() - kMaxWordText) {
      std::fwrite(block.data(), 1, used, tabout);
      used = 0;
    }
    char* p = block.data() + used;
    if (lpos == 0) {
      std::memcpy(p, "\t  ", 3);
      p += 3;
    }
    std::memcpy(p, kByteText[(w >> 16) & 0xFF].data(), 5);
    std::memcpy(p + 5, kByteText[(w >> 8) & 0xFF].data(), 5);
    std::memcpy(p + 10, kByteText[w & 0xFF].data(), 5);
    p += 15;
    if (++lpos == 4) {
      lpos = 0;
      std::memcpy(p, "\n  ", 3);
      p += 3;
    }
    used = static_cast<std::size_t>(p - block.data());
  }
  if (used > 0) std::fwrite(block.data(), 1, used, tabout);
  return 1;
}

}  // namespace kel2
