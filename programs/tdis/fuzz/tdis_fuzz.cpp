// tdis's readers: any bytes as a boot file and as raw code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "programs/tdis/tdis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  std::string out;
  kel2::tdis::list_btl(file, 0x80000070u, 0, out);
  out.clear();
  kel2::tdis::list_code(data, size, 0xFFFFFFF0u, 0, out);
  return 0;
}
