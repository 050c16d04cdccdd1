// The memory service of the board's monitor (dsp/asm/hostsvc.inc) as the
// behavioural models of the shipped test programs act it out, until those
// run as code.  (The monitor itself, kel2mon in flash segment 0, runs as
// code on the core after the boot from flash.)
//
// Host commands:
//   0x12 read:  header, count n from the PC; n words back
//   0x13 write: header, count n, n words from the PC
//   0x14 fill:  header, count n, one value from the PC
// The header is the space code (0x000000 X, 0x010000 Y, 0x020000 P) OR the
// 16-bit address; the count's low 16 bits count, and 0 moves no word.
// Addresses wrap at 0xFFFF.  Other host commands are taken and ignored.
#pragma once

#include <cstdint>
#include <memory>

namespace kel2::sim {

class DspProgramModel;

inline constexpr std::uint32_t kRomHelloWord = 0x056002;
inline constexpr std::uint32_t kMonitorCode = 0x4D4F4E;  // "MON"

enum class RomPhase : std::uint32_t { hello = 0, idle, header, count, read, write, fill };

struct RomProgramState {
  RomPhase phase;
  std::uint32_t command;  // vector of the command being served
  std::uint32_t header;
  std::uint32_t count;
  std::uint32_t done;      // words moved so far
  std::uint32_t commands;  // commands served since start
};

class DspHost;
// One step of the memory service (every phase but hello), as a program
// model's step(): shared by the shipped test programs' models.
std::int64_t memory_service_step(DspHost& dsp, RomProgramState& r);

}  // namespace kel2::sim
