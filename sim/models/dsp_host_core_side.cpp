// The host interface as the DSP core sees it: HCR, HSR and HRX/HTX at
// X:$FFE8-$FFEB, the other face of the registers the PC reaches at
// 0x340-0x347 (dsp_host.cpp).
//
// HCR (X:$FFE8, read/write): bit 0 HRIE, 1 HTIE, 2 HCIE (the receive,
// transmit and command interrupt enables), 3 HF2, 4 HF3 (shown to the PC in
// ISR bits 3 and 4).  HSR (X:$FFE9, read only): bit 0 HRDF (a word from the
// PC waits in HRX), 1 HTDE (HTX may take a word), 2 HCP (the PC's host
// command is pending), 3 HF0, 4 HF1 (the PC's ICR bits 3 and 4), 7 DMA (0).
// X:$FFEA is reserved and reads 0.  X:$FFEB: reading takes HRX (the next
// word the PC left waiting moves in), writing gives HTX to the PC.
//
// Faults on this path: dsp_fault=no_cksum loses every word the core writes
// to HTX, bad_cksum delivers it one higher, preboot_error raises the
// illegal-instruction interrupt with the first word the program reads
// from HRX; dspprog_fault acts on a shipped program's words here
// (sim/programs/shipped_fault.h).
#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_interrupts.h"

namespace kel2::sim {

std::uint32_t DspHost::core_side_read(DspHostState& h, std::uint16_t a, bool& changed) {
  auto& l = h.live;
  auto& c = l.core;
  switch (a) {
    case kHcrAddress: return c.periph[kHcrAddress - kPeriphBase];
    case kHsrAddress: return dsp_hsr(h);
    case kHrxAddress: {
      if (!l.hrx_full) return l.hrx;
      changed = true;
      if (h.opt.fault == DspFault::preboot_error && c.hrx_reads == 0) c.exc_pending |= kExcIllegal;
      ++c.hrx_reads;
      return take_host_word();
    }
    default: return 0;
  }
}

void DspHost::core_side_write(std::uint16_t a, std::uint32_t v) {
  auto& l = st().live;
  switch (a) {
    case kHcrAddress:
      l.core.periph[kHcrAddress - kPeriphBase] = v & 0x1F;
      set_host_flags((v & kHcrHf2) != 0, (v & kHcrHf3) != 0);
      break;
    case kHrxAddress: {
      if (fault() == DspFault::no_cksum) break;
      std::uint32_t w = fault() == DspFault::bad_cksum ? v + 1 : v;
      if (l.shipped_run.fault != ProgFault::off && !shipped_word(w)) break;
      send_host_word(w);
      break;
    }
    default: break;  // HSR is read only, X:$FFEA reserved
  }
}

// What the RESET instruction does to the on-chip peripherals: IPR, HCR (so
// HF2 and HF3), the ports and the serial interfaces are cleared; words in
// the host interface's data registers stay where they are.
void DspHost::reset_peripherals() {
  auto& c = st().live.core;
  for (std::uint16_t a = 0xFFE0; a != 0; ++a) {
    if (a == kOgdbrAddress || a == 0xFFFD) continue;  // the OnCE register and the PLL control
    c.periph[a - kPeriphBase] = 0;
  }
  set_host_flags(false, false);
  if (peripheral_reset_) peripheral_reset_();
}

}  // namespace kel2::sim
