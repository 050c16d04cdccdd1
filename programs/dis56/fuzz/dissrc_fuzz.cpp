// dis56 -S on arbitrary load-file text (records and _SYMBOL sections).
#include <cstdint>
#include <cstdio>

#include "board/platform.h"
#include "programs/dis56/dissrc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::con_redirect(sink, sink);
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!f) return 0;
  kel2::dissrc_file(f, "fuzz.lod");
  std::fclose(f);
  return 0;
}
