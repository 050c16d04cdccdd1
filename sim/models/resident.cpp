/*
 * Turns a bound interrupt handler into a small routine number and runs the routine for that number
 * later, reporting the link bytes it sent and dropped.
 */
#include "sim/models/resident.h"

#include "programs/irqhook/irq9fwd.h"

namespace kel2::sim {
namespace {

// The other program's handler: acknowledges at both controllers.
void foreign_handler() {
  // The slave controller gets its end of interrupt before the master it is cascaded through.
  port_out(0xA0, 0x20);
  port_out(0x20, 0x20);
}

}  // namespace

ResidentRoutine resident_routine_of(VectorHandler h) {
  if (h == &irqhook::irq9fwd) return ResidentRoutine::irq9fwd;
  return ResidentRoutine::none;
}

const char* resident_routine_name(ResidentRoutine r) {
  switch (r) {
    case ResidentRoutine::irq9fwd: return "IRQHOOK irq9fwd";
    case ResidentRoutine::foreign: return "foreign handler";
    case ResidentRoutine::none: break;
  }
  return "unknown code";
}

bool run_resident_routine(ResidentRoutine r, ResidentServed& served) {
  switch (r) {
    case ResidentRoutine::irq9fwd: {
      irqhook::Irq9Forwarded f = irqhook::irq9fwd_element();
      served.sent = static_cast<std::uint32_t>(f.sent);
      served.dropped = static_cast<std::uint32_t>(f.dropped);
      return true;
    }
    // This routine moves no link bytes, so served keeps whatever the caller put in it.
    case ResidentRoutine::foreign: foreign_handler(); return true;
    case ResidentRoutine::none: break;
  }
  return false;
}

}  // namespace kel2::sim
