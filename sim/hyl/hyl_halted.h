// The HYL real-time kernel halted in a transputer node: the board-side
// program whose memory LURK's post-mortem analyser reads.
//
// The kernel itself is outside the system; what the simulator holds of it is
// what a halted system leaves: its data structures in the node's memory
// (written by `kel2sim hyl load`, sim/hyl/hyl_system.h) and the processor's
// registers at the halt, which the analyse sequence stores in reserved memory
// (word offsets 11-17: Wdesc, Iptr, Areg, Breg, Creg, status, Ereg) in place
// of the registers of whatever the node ran before.  The registers stay until
// the next `hyl load` of the node or a power-on; the memory is the node's
// own, so a program that writes it changes what the analyser finds, as on the
// real network.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/chip_model.h"
#include "sim/hyl/hyl_system.h"
#include "sim/models/transputer.h"

namespace kel2::sim {

inline constexpr std::size_t kHylScenarioName = 24;

struct HylHaltedNode {
  std::uint32_t held;  // 1: the node holds a halted HYL system
  std::uint32_t seed;
  std::array<std::uint32_t, 7> regs;  // Wdesc, Iptr, Areg, Breg, Creg, status, Ereg at the halt
  std::array<char, kHylScenarioName> scenario;
};

struct HylHaltedState {
  struct {
  } opt;
  struct {
    std::array<HylHaltedNode, kTnetNodes> node;
  } live;
};

class HylHalted final : public ChipModel {
 public:
  explicit HylHalted(SimBoard& board) : ChipModel(board) {}
  const char* name() const override { return "hyl"; }
  void power_on() override;
  void status(std::string& out) const override;
  // The registers analyse stores for `node`, when it holds a halted system.
  const std::array<std::uint32_t, 7>* halted_regs(int node) const;
  // Writes the system into `node`'s memory (from kHylLoadFrom to its end)
  // and keeps its registers for the next analyse.  Refused, with a one-line
  // reason in `error`, for a node that is absent, a 16-bit T2, or whose
  // fitted memory ends before the system does.
  bool load(int node, const HylSystem& sys, std::string_view scenario, std::uint32_t seed, std::string& error);
};

}  // namespace kel2::sim
