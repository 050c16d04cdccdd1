// HOSTBOOT's preboot program running on the simulated DSP.
//
// The real program is 158 words that HOSTBOOT sends as the first words of
// the host bootstrap; the simulator recognises it by exactly those words at
// P:0000 and then behaves as its code does:
//  - it initialises the core (about four word times) and clears the host
//    flags;
//  - it loops on command words from the host port: bit 19 set: stop (the core
//    waits for ever); else bit 18 set: jump to the low 16 bits (the program
//    found there is started, see DspHost); else a block header: low 16 bits
//    the start address, bit 16 set Y memory, clear X memory.  The next word is
//    the count (low 16 bits; 0 means 65536 words, as the core's DO loop
//    takes it), then the count words are stored at consecutive addresses
//    (wrapping at 0xFFFF) and added up, and the low 24 bits of the sum go
//    back as one word;
//  - its error routine sets HF2 and HF3, writes 0x455252 twice to the host
//    transmit register without waiting (the second may overwrite the first
//    if the PC has not taken it) and stops.  The routine is reached through
//    the exception vectors only; with interrupts masked by the program that
//    is the fault dsp_fault=preboot_error, taken at the first command word.
// Faults no_cksum (no answer to a block) and bad_cksum (the sum plus one)
// change the answers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kel2::sim {

class DspProgramModel;

enum class PrebootPhase : std::uint32_t { command = 0, count, data, answer, stopped, error };

struct PrebootState {
  PrebootPhase phase;
  std::uint32_t space;      // 0 X, 1 Y
  std::uint32_t address;    // next address of the block (R0)
  std::uint32_t remaining;  // words still to come
  std::uint32_t sum;        // low 24 bits of the block's sum
  std::uint32_t blocks;     // blocks answered
  std::uint32_t last_command;
};

inline constexpr std::size_t kPrebootWordCount = 158;
// The program's words as it is sent (word 0 at P:0000).
extern const std::array<std::uint32_t, kPrebootWordCount> kPrebootProgram;

std::unique_ptr<DspProgramModel> make_preboot_program();

}  // namespace kel2::sim
