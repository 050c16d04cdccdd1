// kel2sim bus: bus traffic on the simulated PC bus while a capture runs.
#pragma once

#include <string>
#include <vector>

namespace kel2::sim {

// bus play FILE | bus gen COUNT RATE_HZ [seed=S]; the exit code.
int cmd_bus(const std::vector<std::string>& args);

}  // namespace kel2::sim
