// The core's board bus (dsp_bus.h): attachment and dispatch.
#include <cstdio>
#include <cstdlib>

#include "sim/board_state.h"
#include "sim/models/dsp_bus.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_interrupts.h"

namespace kel2::sim {

void DspHost::attach(DspSpace space, std::uint16_t first, std::uint16_t last, DspBusDevice& device) {
  for (const BusRange& r : bus_ranges_) {
    // Two inclusive ranges overlap when each starts no later than the other ends, so sharing a
    // single address in the same space is enough to abort.
    if (r.space == space && first <= r.last && r.first <= last) {
      std::fprintf(stderr, "kel2 sim: DSP bus range %u:%04x-%04x attached twice\n", static_cast<unsigned>(space),
                   first, last);
      std::abort();
    }
  }
  if (first > last) {
    std::fprintf(stderr, "kel2 sim: DSP bus range %04x-%04x is empty\n", first, last);
    std::abort();
  }
  bus_ranges_.push_back({space, first, last, &device});
  for (unsigned page = first >> 8; page <= static_cast<unsigned>(last >> 8); ++page) {
    // Each space has 256 page flags: the space number sits above the 8-bit page number.
    bus_pages_[static_cast<unsigned>(space) << 8 | page] = 1;
    if (space == DspSpace::P) {
      fetch_pages_[page] |= kFetchPage;
      // A two-word instruction can start on the last word of the page before, so attaching
      // P:1000-10FF also flags page 0F.
      fetch_pages_[(page - 1) & 0xFF] |= kFetchNextPage;  // P:FFFF's second word is P:0000
    }
  }
}

DspBusDevice* DspHost::bus_device(DspSpace space, std::uint16_t a) const {
  // attach keeps ranges within a space disjoint, so the first match is the only one.
  for (const BusRange& r : bus_ranges_)
    if (r.space == space && a >= r.first && a <= r.last) return r.device;
  return nullptr;
}

std::uint32_t DspHost::bus_read(DspHostState& h, DspSpace space, std::uint16_t a, bool& changed) {
  // Host registers win over an attached device, and plain memory comes last; bus_write keeps the
  // same order.
  if (dsp_host_register(space, a)) return core_side_read(h, a, changed);
  if (DspBusDevice* d = bus_device(space, a)) {
    const DspBusRead r = d->core_read(space, a);
    auto& c = h.live.core;
    // Keeps the earliest expiry among the device reads, since a later one must not extend it.
    if (r.stable_until_ns < c.loop_stable_ns) c.loop_stable_ns = r.stable_until_ns;
    return r.value & 0xFFFFFF;
  }
  return dsp_peek(h, space, a);
}

void DspHost::bus_write(DspHostState& h, DspSpace space, std::uint16_t a, std::uint32_t v) {
  v &= 0xFFFFFF;
  if (dsp_host_register(space, a)) {
    core_side_write(a, v);
    return;
  }
  if (DspBusDevice* d = bus_device(space, a)) {
    d->core_write(space, a, v);
    return;
  }
  dsp_poke(h, space, a, v);
}

}  // namespace kel2::sim
