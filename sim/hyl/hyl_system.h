// Halted HYL systems for the simulated transputer network: the memory image
// a halted kernel leaves in its node, the registers analyse then stores, and
// the symbol file of its program.
//
// The layout is the kernel's as the PC side reads it: the fixed words at
// 0x800000B0-0x800000FC (main channel, system state, error code or halted
// workspace, its Iptr, rnet and movr channels, and the addresses of the object
// list headers, of the system information table, of moncnt and of the timer
// list head); ten 12-byte object list headers whose first word is the first
// 24-byte record of a list (link, -, kind word, id, name address, control
// block), each list ended by a record with link 0; 15 system information
// entries of 28 bytes (a 24-byte name, a pointer); task blocks (128 bytes),
// timer records (20), semaphores (one word), resources (28), partitions (32),
// queues (52), the monitor ring (256 entries of 16 bytes) and network buffers
// (48).  Everything is written from this file's own description of that
// layout; nothing is shared with LURK.
//
// Scenarios (hyl_scenarios()) each build one system from a seed; the seed
// varies only values no listing depends on in shape (workspace words, buffer
// parameters), so the same scenario and seed always give the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kel2::sim {

inline constexpr std::uint32_t kHylBase = 0x80000000u;
// The first byte a load writes: everything below is the processor's
// reserved memory (save area, event channel) and stays as it is.
inline constexpr std::uint32_t kHylLoadFrom = 0x800000B0u;

struct HylSystem {
  std::vector<std::uint8_t> mem;  // bytes from kHylBase
  std::array<std::uint32_t, 7> regs{};
  std::vector<std::uint8_t> symbols;  // the symbol file (26-byte records)
  // The end of the image: the node's fitted memory must reach it.
  std::uint32_t end() const { return kHylBase + static_cast<std::uint32_t>(mem.size()); }
};

struct HylScenario {
  const char* name;
  const char* description;
};

std::span<const HylScenario> hyl_scenarios();
// Nothing for an unknown scenario name.
std::optional<HylSystem> make_hyl_system(std::string_view scenario, std::uint32_t seed);

}  // namespace kel2::sim
