// Fuzz target: the PROM file reader behind the board option fpga_prom.  A
// file it accepts must fit the PROM and read back the same after writing.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/design/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMax = 0x10000;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> image;
  std::string err;
  if (!kel2::sim::read_intel_hex(text, kMax, image, err)) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  if (image.size() > kMax) __builtin_trap();
  std::vector<std::uint8_t> back;
  if (!kel2::sim::read_intel_hex(kel2::sim::make_mcs_file(image), kMax, back, err) || back != image)
    __builtin_trap();
  return 0;
}
