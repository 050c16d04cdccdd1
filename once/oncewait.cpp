/*
 * Polls the OnCE status port in bounded loops; with a limit of zero, once_ack_wait fails without a
 * single read, and only once_shift_wait prints.
 */
#include "once/oncewait.h"

#include "board/platform.h"
#include "board/regs.h"

namespace kel2 {

bool once_shift_wait() {
  for (long i = 0; i < kOnceShiftPolls; ++i)
    if (port_in(ONCE_STATUS) & ONCE_SHIFT_DONE) return true;
  con_eprintf("OnCE port: shift not done after %ld polls\n", kOnceShiftPolls);
  return false;
}

bool once_ack_wait(long limit) {
  for (long i = 0; i < limit; ++i)
    if (port_in(ONCE_STATUS) & ONCE_ACK) return true;
  return false;
}

}  // namespace kel2
