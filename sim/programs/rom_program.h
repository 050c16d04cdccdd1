// The board's monitor program (dsp/asm/kel2mon.asm, shipped as
// C:\KEL2\LOD\KEL2MON.LOD and held in flash segment 0 of a new board), as
// the PC sees it.  It is recognised by its marker words ("KEL", then "MON")
// wherever it starts at P:0000: after the boot from flash, or booted over
// the host port.
//
// Started, it sets itself up (kRomStartNs of simulated time), announces itself
// with the word 0x056002 and then serves the memory-service host commands:
//   0x12 read:  header, count n from the PC; n words back
//   0x13 write: header, count n, n words from the PC
//   0x14 fill:  header, count n, one value from the PC
// The header is the space code (0x000000 X, 0x010000 Y, 0x020000 P) OR the
// 16-bit address; the count's low 16 bits count, and 0 moves no word.
// Addresses wrap at 0xFFFF.  Other host commands are taken and ignored.
// Fault dsp_fault=silent: the program never announces itself nor answers.
// The flash contents belong to sim/models/flash.h; this model is the
// program's behaviour only.
#pragma once

#include <cstdint>
#include <memory>

namespace kel2::sim {

class DspProgramModel;

inline constexpr std::uint32_t kRomHelloWord = 0x056002;
inline constexpr std::uint32_t kMonitorCode = 0x4D4F4E;   // "MON"
inline constexpr std::uint64_t kRomStartNs = 20'000'000;  // 20 ms

enum class RomPhase : std::uint32_t { hello = 0, idle, header, count, read, write, fill };

struct RomProgramState {
  RomPhase phase;
  std::uint32_t command;  // vector of the command being served
  std::uint32_t header;
  std::uint32_t count;
  std::uint32_t done;      // words moved so far
  std::uint32_t commands;  // commands served since start
};

std::unique_ptr<DspProgramModel> make_rom_program();

class DspHost;
// One step of the memory service (every phase but hello), as a program
// model's step(): shared by the ROM program and the shipped test programs
// that serve the same host commands.
std::int64_t memory_service_step(DspHost& dsp, RomProgramState& r);

}  // namespace kel2::sim
