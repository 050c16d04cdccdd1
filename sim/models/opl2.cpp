/*
 * Answers the DSP core at the OPL2's two addresses and works out the timer flags on demand instead
 * of scheduling events. Writes store an index or a register and, through register 4, the times the
 * timers started. A status read compares those times with the core's clock, latches what has
 * expired and returns the flags with the time until which they hold.
 */
#include "sim/models/opl2.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

// The flags sit at their status bit positions, so a read can OR them in unshifted: timer 1 alone
// gives 0x40 | 0x80 = 0xC0.
constexpr std::uint32_t kT1Flag = 0x40, kT2Flag = 0x20, kIrq = 0x80;
constexpr std::uint8_t kStartT1 = 0x01, kStartT2 = 0x02, kMaskT2 = 0x20, kMaskT1 = 0x40, kIrqReset = 0x80;

}  // namespace

Opl2::Opl2(SimBoard& board) : ChipModel(board) {}

Opl2State& Opl2::st() { return board_.state().keltest.opl2; }
const Opl2State& Opl2::st() const { return board_.state().keltest.opl2; }
bool Opl2::fitted() const { return board_.state().keltest.programs.opt.opl2 == PartFit::ok; }

void Opl2::power_on() { st().live = {}; }

std::uint64_t Opl2::update_flags(std::uint64_t now) {
  auto& l = st().live;
  const std::uint8_t ctl = l.reg[4];
  std::uint64_t next = kStableForever;
  auto timer = [&](std::uint8_t start_bit, std::uint8_t mask_bit, std::uint32_t flag, std::uint8_t count,
                   std::uint64_t unit, std::uint64_t started, std::uint64_t from) {
    if (!(ctl & start_bit) || (ctl & mask_bit) || (l.flags & flag)) return;
    // The first expiry after `from`.
    const std::uint64_t period = (256u - count) * unit;
    // Expiries stay on the grid laid down at the start, wherever `from` falls. With count 0xFF
    // (period 80000), start 0 and a clear at 200000, 200000 / 80000 = 2, so the next is 3 * 80000
    // = 240000. An expiry exactly at `from` does not count again.
    const std::uint64_t expiry = started + ((from - started) / period + 1) * period;
    if (now >= expiry) l.flags |= flag;
    else if (expiry < next) next = expiry;
  };
  timer(kStartT1, kMaskT1, kT1Flag, l.reg[2], kOpl2Timer1UnitNs, l.t1_start, l.t1_from);
  timer(kStartT2, kMaskT2, kT2Flag, l.reg[3], kOpl2Timer2UnitNs, l.t2_start, l.t2_from);
  return next;
}

DspBusRead Opl2::core_read(DspSpace, std::uint16_t a) {
  if (!fitted()) return {0xFF, kStableForever};
  if (a != kOpl2Index) return {0, kStableForever};  // the data register reads nothing back
  // This must run before the flags are read, as it latches them.
  const std::uint64_t until = update_flags(board_.dsp().core_time_ns());
  const std::uint32_t f = st().live.flags;
  return {(f ? kIrq : 0) | f, until};
}

void Opl2::core_write(DspSpace, std::uint16_t a, std::uint32_t v) {
  if (!fitted()) return;
  auto& l = st().live;
  const auto b = static_cast<std::uint8_t>(v);
  if (a == kOpl2Index) {
    l.index = b;
    return;
  }
  if (a != kOpl2Data) return;
  const std::uint64_t now = board_.dsp().core_time_ns();
  if (l.index != 4) {
    l.reg[l.index] = b;
    return;
  }
  update_flags(now);  // what expired before the write stays
  if (b & kIrqReset) {
    l.flags = 0;
    // Without moving these, the expiry just cleared would set its flag again at the next read. The
    // start times stay, so the timers keep their phase.
    l.t1_from = l.t2_from = now;
    return;
  }
  // Writing the start bit again to a running timer does not restart it.
  if ((b & kStartT1) && !(l.reg[4] & kStartT1)) l.t1_start = l.t1_from = now;
  if ((b & kStartT2) && !(l.reg[4] & kStartT2)) l.t2_start = l.t2_from = now;
  l.reg[4] = b;
}

void Opl2::status(std::string& out) const {
  if (!fitted()) return;
  const auto& l = st().live;
  if (!(l.reg[4] & (kStartT1 | kStartT2)) && !l.flags) return;
  char line[120];
  std::snprintf(line, sizeof line, "opl2: timer control %02x, timer 1 count %02x, flags %02x\n", l.reg[4],
                l.reg[2], l.flags);
  out += line;
}

}  // namespace kel2::sim
