// The resident programs' handlers that the simulated PC can run.
//
// On a PC, code that stayed resident runs whenever an interrupt comes
// through a vector into it, whatever program is in the foreground.  The
// simulator runs programs as host processes, so a resident image keeps,
// for each handler entry it bound, which routine that is; an interrupt
// through the entry, taken by any later program (or by `kel2sim io`), runs
// that routine in the taking process, on its platform, with the board lock
// released and the interrupt flag off, as the image's own code would run.
// The routines are the system's own code, linked into the simulator, not
// copies:
//   irq9fwd  IRQHOOK's handler (programs/irqhook/irq9fwd.h)
//   foreign  another resident program's IRQ 9 handler, installed at
//            power-on with pc_int71=foreign: it counts its interrupts and
//            sends both EOIs (slave, then master), and has no signature
// A handler the system does not know (none) cannot be run after its
// program ended: its interrupt is taken and never ended.
#pragma once

#include <cstdint>

#include "board/platform.h"

namespace kel2::sim {

enum class ResidentRoutine : std::uint32_t { none = 0, irq9fwd = 1, foreign = 2 };

// The routine a program's vector handler is, or none.
ResidentRoutine resident_routine_of(VectorHandler h);
const char* resident_routine_name(ResidentRoutine r);

// What one run of a routine did: bytes sent to the link and lost.
struct ResidentServed {
  std::uint32_t sent = 0;
  std::uint32_t dropped = 0;
};
// Runs the routine on the current platform; false for none.
bool run_resident_routine(ResidentRoutine r, ResidentServed& served);

}  // namespace kel2::sim
