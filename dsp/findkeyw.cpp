// Keyword lookup of the load-file reader.
#include <cctype>

#include "dsp/lodfile.h"

namespace kel2 {

// Only the text is folded to upper case, so a table entry with a lower-case letter could never
// match; the matching index becomes the rectyp, which ties the order of kLodKeywords to the
// enumerators.
rectyp findkeyw(std::string_view text) {
  for (std::size_t k = 0; k < kLodKeywords.size(); ++k) {
    std::string_view kw = kLodKeywords[k];
    if (kw.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < kw.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(text[i])) == kw[i];
    if (same) return static_cast<rectyp>(k);
  }
  return sNorec;
}

char LodRecord::space_upper() const { return static_cast<char>(std::toupper(static_cast<unsigned char>(space))); }

}  // namespace kel2
