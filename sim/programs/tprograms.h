// Transputer programs the simulated network recognises when a node boots.
//
// A node that has taken a boot program (a length byte n and n bytes) hands
// the bytes to recognise_boot(), which names the program by its content:
//  - LURK's programs by their exact bytes: the error-setting loop (pfix 1,
//    opr 0 = seterr, then a jump onto itself), the error-clearing loop
//    (testerr, same jump), the 65-byte resident boot program and the first
//    stage of the iskip loader (35 bytes after its length byte 0x23);
//  - the 15-byte start of a T2's ROM monitor that the resident boot program
//    sends to its link-1 neighbour;
//  - the three bootstrap stages of the public toolset's boot files: stage 1
//    is 240 bytes with an information record at offsets 0x48-0xCF that
//    differs from file to file, stage 2 is 84 bytes whose byte 1 differs,
//    stage 3 is 76 bytes; they are known by a hash of the bytes that do not
//    differ;
//  - the capture code of the board files' capture.btl, by its marker.
// Anything else is unknown code.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kel2::sim {

enum class TProgram : std::uint32_t {
  none = 0,     // nothing booted since reset
  unknown,      // code the simulator does not know: takes nothing, answers nothing
  set_error,    // LURK's SE program: error flag set, then an endless loop
  clear_error,  // LURK's CE program: error flag cleared, then an endless loop
  resident,     // LURK's resident boot program
  iskip,        // LURK's iskip loader (first stage)
  t2_monitor,   // the start of a T2's ROM monitor
  btl_stage1,   // the public boot files' stages
  btl_stage2,
  btl_stage3,
  net_loader,  // the toolset's network loader, started by stage 3
  monitor,     // a ROM monitor (started by reset on a ROM node)
  capture,     // the capture code of capture.btl (sim/programs/capture_code.h)
};

TProgram recognise_boot(std::span<const std::uint8_t> code);
const char* tprogram_name(TProgram p);

// The second stage of the iskip loader: 96 bytes its first stage takes in
// and stores at kIskipSecondAt.
inline constexpr std::uint32_t kIskipSecondAt = 0x800F0000u;
std::span<const std::uint8_t> iskip_second_stage();
// What the resident boot program sends on link 1: the length 0x0F and the
// 15 bytes that start a T2 neighbour's ROM monitor.
std::span<const std::uint8_t> resident_link1_message();
// Where each known looping program spins (offset from MemStart).
std::uint32_t tprogram_loop_offset(TProgram p);

}  // namespace kel2::sim
