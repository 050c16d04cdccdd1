// The board's OPL2 (YM3812) as the DSP core reaches it: Y:$FFC4 the index
// (write) and status (read), Y:$FFC5 the data (write); a bus device
// (sim/models/dsp_bus.h).
//
// The silicon, as far as a timer test goes (the AdLib card's detection):
// register 2 is timer 1's count (80 us units), register 3 timer 2's (320
// us units); register 4 is the timer control: bit 0 starts timer 1, bit 1
// timer 2, bit 6 masks timer 1's flag, bit 5 timer 2's; a write with bit 7
// set clears the flags and changes nothing else.  A running timer expires
// every (256 - count) units from when it was started; an expiry of a timer
// whose flag is not masked sets the flag (again after a clear).  The
// status: bit 7 IRQ (a flag is set), bit 6 timer 1's flag, bit 5 timer 2's;
// bits 0-4 read 0.  The other registers (the sound) are kept and not
// played.  The OPL2 is an 8-bit device: bits 8-23 of a read are 0 as the
// board design drives them; writes use bits 0-7.
//
// Time: the flags are worked out from the core's time at the read; a status
// read before an unmasked running timer expires holds until it does, which
// bounds the idle-loop skipper.
//
// Fault: dsp_opl2=absent (declared with the board test's options,
// sim/programs/test_programs.h): no OPL2, the data lines float high: every
// read gives 0xff, writes vanish.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/chip_model.h"
#include "sim/models/dsp_bus.h"

namespace kel2::sim {

inline constexpr std::uint16_t kOpl2Index = 0xFFC4, kOpl2Data = 0xFFC5;
inline constexpr std::uint64_t kOpl2Timer1UnitNs = 80'000, kOpl2Timer2UnitNs = 320'000;

struct Opl2State {
  struct {
    std::uint32_t index;
    std::array<std::uint8_t, 256> reg;
    std::uint32_t flags;               // bit 6 timer 1, bit 5 timer 2 (latched)
    std::uint64_t t1_start, t2_start;  // when each timer was started
    std::uint64_t t1_from, t2_from;    // an expiry after this sets the flag (the start or the last clear)
  } live;
};

class Opl2 final : public ChipModel, public DspBusDevice {
 public:
  explicit Opl2(SimBoard& board);
  const char* name() const override { return "opl2"; }
  void power_on() override;
  void status(std::string& out) const override;

  DspBusRead core_read(DspSpace space, std::uint16_t address) override;
  void core_write(DspSpace space, std::uint16_t address, std::uint32_t value) override;

 private:
  Opl2State& st();
  const Opl2State& st() const;
  bool fitted() const;
  // Latches the flags of the timers that expired by `now`; returns when the
  // next unmasked running timer without its flag expires (kStableForever: none).
  std::uint64_t update_flags(std::uint64_t now);
};

}  // namespace kel2::sim
