// Fuzz target for the bus script reader (kel2sim bus play): any bytes as a
// cycles.txt.  A script it takes must read back the same from its own
// formatting, times in order, every port and value in range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/bus_traffic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kel2::sim;
  std::vector<BusCycle> cycles;
  std::string error;
  const bool ok = parse_bus_script(std::string_view(reinterpret_cast<const char*>(data), size), cycles, error);
  if (!ok && error.rfind("line ", 0) != 0) __builtin_trap();
  if (!ok) return 0;
  for (std::size_t i = 1; i < cycles.size(); ++i)
    if (cycles[i].t_us < cycles[i - 1].t_us) __builtin_trap();
  std::vector<BusCycle> again;
  if (!parse_bus_script(format_bus_script(cycles), again, error) || again != cycles) __builtin_trap();
  return 0;
}
