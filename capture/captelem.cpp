#include "capture/captelem.h"

namespace kel2 {

int capt_write_elems(std::FILE* f, std::span<const CaptElem> elems) {
  if (elems.empty()) return 0;
  // The array is the stored form: db, eb, db, eb, ...
  return std::fwrite(elems.data(), CAPT_ELEM_SIZE, elems.size(), f) == elems.size() ? 0 : 1;
}

}  // namespace kel2
