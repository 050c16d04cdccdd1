/*
 * Puts a prepared halted system into a transputer node and remembers its registers. load checks
 * the node, writes the memory and fills the node's record in the board state, which status and
 * halted_regs read back. Nothing is kept in the object itself.
 */
#include "sim/hyl/hyl_halted.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/sim_board.h"

namespace kel2::sim {

// Clears the held flags with the rest of the records; node memory is not touched here.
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

// The pointer leads into the live board state, so a later load of the node changes what it shows.
const std::array<std::uint32_t, 7>* HylHalted::halted_regs(int node) const {
  if (node < 0 || node >= kTnetNodes) return nullptr;
  const HylHaltedNode& h = board_.state().hyl.live.node[static_cast<std::size_t>(node)];
  return h.held ? &h.regs : nullptr;
}

// All refusals come before the first write, so a refused load leaves memory and record as they
// were.
bool HylHalted::load(int node, const HylSystem& sys, std::string_view scenario, std::uint32_t seed,
                     std::string& error) {
  Transputer& t = board_.t425();
  char line[200];
  // The range test must come first, as it guards the node_present call.
  if (node < 0 || node >= kTnetNodes || !t.node_present(node)) {
    std::snprintf(line, sizeof line, "there is no transputer node %d", node);
    error = line;
    return false;
  }
  if (t.is_t2(node)) {
    std::snprintf(line, sizeof line, "node %d is a 16-bit T2: a HYL system needs a 32-bit node", node);
    error = line;
    return false;
  }
  const auto& opt = board_.state().t425.opt;
  const std::uint64_t kb = node == 0 ? opt.ext_kb : opt.kb[static_cast<std::size_t>(node)];
  // Summed in 64 bits so that base plus memory size cannot wrap.
  const std::uint64_t fitted = kHylBase + std::uint64_t{kT425OnChip} + kb * 1024;
  if (sys.end() > fitted) {
    std::snprintf(line, sizeof line, "the %.*s system needs memory up to %08x; node %d has memory up to %08llx",
                  static_cast<int>(scenario.size()), scenario.data(), static_cast<unsigned>(sys.end()), node,
                  static_cast<unsigned long long>(fitted));
    error = line;
    return false;
  }
  for (std::uint32_t a = kHylLoadFrom; a < sys.end(); ++a) t.set_mem_byte(a, sys.mem[a - kHylBase], node);
  HylHaltedNode& h = board_.state().hyl.live.node[static_cast<std::size_t>(node)];
  h.held = 1;
  h.seed = seed;
  h.regs = sys.regs;
  // A kernel that halted on an error leaves the processor's error flag set.
  if (sys.regs[5] & 1) board_.state().t425.live.node[static_cast<std::size_t>(node)].error = 1;
  // Cleared first so no tail of a longer earlier name remains; copying at most 23 characters keeps
  // a closing zero.
  h.scenario = {};
  scenario.copy(h.scenario.data(), h.scenario.size() - 1);
  return true;
}

}  // namespace kel2::sim
