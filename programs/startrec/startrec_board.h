// STARTREC's own forms of the board check and the reset sequence, and the
// check of the link adapter that both ends of a capture run make.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace kel2::startrec {

// Board check without KELQRAM: the mode line must follow port 0x164
// (HWxmode is not stored), then the FPGA loopback must work: 0x178 <- 1
// gives 0x179 bit 5 = 1, 0x178 <- 0 gives bit 5 = 0.  1 only if all hold.
int KEL2present();

// Resets transputer and DSP and leaves the DSP running with boot source 0
// (host port), which the DSP bootstrap that follows relies on.
void resetall();

// Whether a link adapter status register (0x152 or 0x153) read this value:
// bits 2-7 read 0 on a C012 (KELINIT's adapter test relies on that), while
// a slot where nothing answers reads 0xFF.  Both ends of a capture run look
// at a status port before they rely on the link, without writing to it.
bool c012_status_valid(std::uint8_t status);

}  // namespace kel2::startrec
