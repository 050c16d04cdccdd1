// Test support: a program booted through the DSP's host bootstrap as the PC
// does it (boot source 0, reset released, 512 words over the host port).
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/regs.h"
#include "dsp/lodfile.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"

namespace kel2::sim {

// Starts the host bootstrap and sends it the image's 512 words.
inline void host_boot(SimBoard& b, const DspImage& image) {
  b.outb(DSP_BOOTSRC, 0);
  b.outb(DSP_RUN, 0);
  b.outb(DSP_RUN, 1);
  for (std::size_t i = 0; i < kDspBootstrapWords; ++i) {
    while (!(b.inb(HOST_ISR) & 0x02)) {
    }
    b.outb(HOST_TXH, static_cast<std::uint8_t>(image[i] >> 16));
    b.outb(HOST_TXM, static_cast<std::uint8_t>(image[i] >> 8));
    b.outb(HOST_TXL, static_cast<std::uint8_t>(image[i]));
  }
}

}  // namespace kel2::sim
