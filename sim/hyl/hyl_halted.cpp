#include "sim/hyl/hyl_halted.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/sim_board.h"

namespace kel2::sim {

void HylHalted::power_on() { board_.state().hyl.live = {}; }

void HylHalted::status(std::string& out) const {
  const auto& s = board_.state().hyl.live;
  for (int n = 0; n < kTnetNodes; ++n) {
    const HylHaltedNode& h = s.node[static_cast<std::size_t>(n)];
    if (!h.held) continue;
    char line[160];
    std::snprintf(line, sizeof line, "hyl: node %d holds a halted HYL system (%.*s, seed %u), Iptr %08x\n", n,
                  static_cast<int>(kHylScenarioName), h.scenario.data(), static_cast<unsigned>(h.seed),
                  static_cast<unsigned>(h.regs[1]));
    out += line;
  }
}

const std::array<std::uint32_t, 7>* HylHalted::halted_regs(int node) const {
  if (node < 0 || node >= kTnetNodes) return nullptr;
  const HylHaltedNode& h = board_.state().hyl.live.node[static_cast<std::size_t>(node)];
  return h.held ? &h.regs : nullptr;
}

}  // namespace kel2::sim
