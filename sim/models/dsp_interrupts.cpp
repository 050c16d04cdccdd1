/*
 * Chooses the one interrupt the core takes next by reading state alone: latched exceptions first,
 * then the host sources that HCR enables, if the IPR level passes SR's mask. Nothing is cleared
 * here, so the result carries the latched bit to the caller.
 */
#include "sim/models/dsp_interrupts.h"

#include "sim/models/dsp_host.h"

namespace kel2::sim {
namespace {

std::uint32_t periph(const DspHostState& h, std::uint16_t a) { return h.live.core.periph[a - kPeriphBase]; }

}  // namespace

bool dsp_any_request(const DspHostState& h) {
  return h.live.core.exc_pending != 0 || (periph(h, kHcrAddress) & (kHcrHrie | kHcrHtie | kHcrHcie)) != 0;
}

bool dsp_pending_interrupt(const DspHostState& h, DspInterrupt& out) {
  const auto& c = h.live.core;
  const int mask = static_cast<int>((c.d.sr >> 8) & 3);
  if (c.exc_pending) {
    static constexpr struct {
      std::uint32_t bit;
      std::uint16_t vector;
    } kLevel3[] = {
        {kExcStackError, kVecStackError}, {kExcTrace, kVecTrace}, {kExcSwi, kVecSwi}, {kExcIllegal, kVecIllegal}};
    for (const auto& e : kLevel3) {
      if (c.exc_pending & e.bit) {
        out = {e.vector, 3, e.bit, IrqSource::exception};
        return true;
      }
    }
  }
  const std::uint32_t hcr = periph(h, kHcrAddress);
  if (!(hcr & (kHcrHrie | kHcrHtie | kHcrHcie))) return false;
  // The host field is IPR bits 10-11. A field of 2 gives level 1, which masks 0 and 1 admit and
  // masks 2 and 3 hold back.
  const int ipl = ipl_of_field(periph(h, kIprAddress) >> 10);
  if (ipl < 0 || ipl < mask) return false;
  const auto& l = h.live;
  if ((hcr & kHcrHcie) && (l.cvr & 0x80)) {
    // CVR's low five bits number a two-word slot, so $12 gives vector $24.
    out = {static_cast<std::uint16_t>((l.cvr & 0x1F) * 2), ipl, 0, IrqSource::host_command};
    return true;
  }
  if ((hcr & kHcrHrie) && l.hrx_full) {
    out = {kVecHostReceive, ipl, 0, IrqSource::host_receive};
    return true;
  }
  if ((hcr & kHcrHtie) && !l.htx_full) {
    out = {kVecHostTransmit, ipl, 0, IrqSource::host_transmit};
    return true;
  }
  return false;
}

}  // namespace kel2::sim
