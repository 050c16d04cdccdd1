// The simulated DSP56002's board bus: the devices of the board that answer
// the core's accesses in P, X or Y space in place of memory (the board
// design's registers, the QRAM, the flash window, the OPL2, the SSI codec).
//
// A device is attached to an address range of one space with
// DspHost::attach (SimBoard's constructor does it); from then on every data
// access of the core in that range (moves, MOVEP, MOVEM, bit operations,
// DO counts) goes to the device, and in P space the instruction fetch too.
// Addresses no device claims stay the memories and the core's own
// peripheral words (dsp_host.h's map).  Two attachments never overlap.
//
// The core looks up a 256-word page table first, so an access to a page no
// device touches costs one byte load more than plain memory.
//
// Time: during an access, DspHost::core_time_ns() is the board time at which
// the accessing instruction starts.  A read also says until when its value
// holds (stable_until_ns), which bounds the idle-loop skipper (dsp_core.h):
// a polling loop is skipped over in whole passes only up to the smallest
// bound of the reads in its pass, so the core sees a value that changes on
// its own at the board time it changes.
#pragma once

#include <cstdint>

namespace kel2::sim {

enum class DspSpace : std::uint8_t { P, X, Y };

// What a bus device says of a read: the value, and until when (board time,
// ns) a read at that address gives the same value with no write of the
// core's in between; the idle-loop skipper never skips past it.
// kStableForever: it changes only when something outside the DSP acts, and
// that something brings the DSP up to date first (DspHost::sync) before it
// acts.  0: the read itself has an effect (it takes an element) or the value
// moves on its own.
inline constexpr std::uint64_t kStableForever = ~std::uint64_t{0};

struct DspBusRead {
  std::uint32_t value;
  std::uint64_t stable_until_ns;
};

class DspBusDevice {
 public:
  virtual ~DspBusDevice() = default;
  virtual DspBusRead core_read(DspSpace space, std::uint16_t address) = 0;
  virtual void core_write(DspSpace space, std::uint16_t address, std::uint32_t value) = 0;
};

}  // namespace kel2::sim
