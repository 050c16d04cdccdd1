// kel2sim hyl: writes halted HYL systems into the simulated transputers'
// memory (sim/hyl/hyl_system.h) and their symbol files.
#pragma once

#include <string>
#include <vector>

namespace kel2::sim {

// The arguments after "hyl"; the exit code.
int kel2sim_hyl(const std::vector<std::string>& args);

}  // namespace kel2::sim
