// Exceptions of the simulated DSP56002 core: the vector table, the
// interrupt priority register and the choice of the interrupt to take.
//
// The silicon.  Every exception has a two-word slot in the first 64 words of
// P memory: $00 reset, $02 stack error, $04 trace, $06 SWI, $08 IRQA, $0A
// IRQB, $0C-$12 SSI, $14-$1C SCI, $1E NMI, $20 host receive data, $22 host
// transmit data, $24 host command (the default; the PC may name any slot by
// writing its number, the address / 2, to CVR), $3E illegal instruction.
// Stack error, trace, SWI and illegal instruction are level 3 and cannot be
// masked.  The others take their level from the IPR (X:$FFFF): bits 0-1
// IRQA, 3-4 IRQB, 10-11 the host interface, 12-13 SSI, 14-15 SCI; a field
// of 0 disables the source, 1-3 give levels 0-2.  SR's I1:I0 admits the
// levels at or above it (00 all, 11 only level 3).  Within a level, the
// fixed order: stack error, trace, SWI, illegal; IRQA, IRQB, host command,
// host receive, host transmit, SSI, SCI.
//
// Taking an interrupt starts a fast interrupt: the two words at the vector
// run as if inserted in the program, with no change of SR, and the program
// goes on where it was; a subroutine call among them makes it a long
// interrupt (PC and SR stacked, LF, T, S1 and S0 cleared, the mask raised
// above the level taken), which ends with RTI.  Neither REP's repeated
// instruction nor the words of a fast interrupt are interrupted.
//
// What raises them here: the core itself (stack overflow and underflow,
// trace, SWI, illegal words) and the host interface (dsp_host.h, its core
// side at X:$FFE8-$FFEB).  IRQA, IRQB, NMI, SSI and SCI are plain vectors
// that nothing on the simulated board raises.
#pragma once

#include <cstdint>

namespace kel2::sim {

struct DspHostState;

// Latched level-3 requests (DspCoreState::exc_pending).
inline constexpr std::uint32_t kExcStackError = 1, kExcTrace = 2, kExcSwi = 4, kExcIllegal = 8;

inline constexpr std::uint16_t kVecReset = 0x00, kVecStackError = 0x02, kVecTrace = 0x04, kVecSwi = 0x06,
                               kVecIrqa = 0x08, kVecIrqb = 0x0A, kVecNmi = 0x1E, kVecHostReceive = 0x20,
                               kVecHostTransmit = 0x22, kVecHostCommand = 0x24, kVecIllegal = 0x3E;

// On-chip registers the exceptions use (X memory).
inline constexpr std::uint16_t kIprAddress = 0xFFFF;
inline constexpr std::uint16_t kHcrAddress = 0xFFE8, kHsrAddress = 0xFFE9, kHrxAddress = 0xFFEB;

// HCR bits: receive, transmit and command interrupt enables, host flags 2 and 3.
inline constexpr std::uint32_t kHcrHrie = 0x01, kHcrHtie = 0x02, kHcrHcie = 0x04, kHcrHf2 = 0x08, kHcrHf3 = 0x10;
// HSR bits: receive data full, transmit data empty, command pending, host flags 0 and 1.
inline constexpr std::uint32_t kHsrHrdf = 0x01, kHsrHtde = 0x02, kHsrHcp = 0x04, kHsrHf0 = 0x08, kHsrHf1 = 0x10;

enum class IrqSource : std::uint8_t { exception, host_command, host_receive, host_transmit };

struct DspInterrupt {
  std::uint16_t vector = 0;
  int ipl = 0;
  std::uint32_t exc = 0;  // the latched bit it clears, 0 for a level-sensitive source
  IrqSource source = IrqSource::exception;
};

// The interrupt level of a two-bit IPR field: -1 disabled, else 0-2.
inline int ipl_of_field(std::uint32_t field) { return static_cast<int>(field & 3) - 1; }

// The highest-priority request that SR's mask admits; false when none.
bool dsp_pending_interrupt(const DspHostState& h, DspInterrupt& out);

// Whether any request may be raised at all (masked or not): the quick test
// the core makes before each instruction, on the latched exceptions and
// HCR's enables.
inline bool dsp_any_request(std::uint32_t exc_pending, std::uint32_t hcr) {
  return exc_pending != 0 || (hcr & (kHcrHrie | kHcrHtie | kHcrHcie)) != 0;
}
bool dsp_any_request(const DspHostState& h);

}  // namespace kel2::sim
