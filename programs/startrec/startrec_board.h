// STARTREC's own forms of the board check and the reset sequence.
#pragma once

#include "board/board.h"

namespace kel2::startrec {

// Board check without KELQRAM: the mode line must follow port 0x164
// (HWxmode is not stored), then the FPGA loopback must work: 0x178 <- 1
// gives 0x179 bit 5 = 1, 0x178 <- 0 gives bit 5 = 0.  1 only if all hold.
int KEL2present();

// Resets transputer and DSP and leaves the DSP running with boot source 0
// (host port), which the DSP bootstrap that follows relies on.
void resetall();

}  // namespace kel2::startrec
