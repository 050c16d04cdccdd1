// The flash loader that KELFLASH boots into the DSP (dsp/asm/flash.asm,
// shipped as C:\KEL2\FLASH.LOD), as the simulator runs it: recognised by
// its marker words ("KEL", then "FLS") at P:0000.
//
// Dialogue (24-bit host-port words):
//   sends 0x29F010, then the flash identification (0x002001; ffffff
//   without a flash);
//   takes the segment word; 0-7: erases that segment (flash_erase_ms of
//   simulated time) and answers 0x434C00 + segment, or 0x455200 + segment
//   when the erase fails (flash_fault=no_erase, no flash) or the number is
//   out of range (then its low byte); after a failed erase it stops;
//   takes 16384 words of which the low byte counts, programs each into the
//   segment (kFlashByteNs each) and reads it back;
//   sends the number of bytes that did not verify, and stops.
// dspprog_fault=flash:silent|wrong|stall:N|debug:N[@K] as for every
// shipped program (sim/programs/captest.h).
#pragma once

#include <cstdint>
#include <memory>

namespace kel2::sim {

class DspProgramModel;
class SimBoard;

inline constexpr std::uint32_t kFlashLoaderCode = 0x464C53;  // "FLS"
inline constexpr std::uint32_t kFlashLoaderHello = 0x29F010;
inline constexpr std::uint32_t kFlashErased = 0x434C00;       // "CL" + segment
inline constexpr std::uint32_t kFlashEraseFailed = 0x455200;  // "ER" + segment

std::unique_ptr<DspProgramModel> make_flash_loader(SimBoard& board);

}  // namespace kel2::sim
