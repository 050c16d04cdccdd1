/*
 * Carries out the memory commands a host gives the DSP: read, write and fill. A host command picks
 * the operation, a header word gives space and start address, a count word the length, and then
 * the data words pass one per step. The caller owns the RomProgramState and calls the step again
 * and again; it returns the time used, or kWait when the host port is not ready, with the phase
 * unchanged.
 */
#include "sim/programs/rom_program.h"

#include <cstdio>
#include <string>

#include "sim/models/dsp_host.h"

namespace kel2::sim {
namespace {

DspSpace space_of(std::uint32_t header) {
  // P is tested first, so it wins when both space bits are set. Header 0x010100 means Y:0100.
  if (header & 0x020000) return DspSpace::P;
  if (header & 0x010000) return DspSpace::Y;
  return DspSpace::X;
}

std::uint16_t address_of(std::uint32_t header, std::uint32_t i) {
  return static_cast<std::uint16_t>((header & 0xFFFF) + i);
}

void finish(RomProgramState& r) {
  r.phase = RomPhase::idle;
  ++r.commands;
}

}  // namespace

std::int64_t memory_service_step(DspHost& dsp, RomProgramState& r) {
  constexpr std::int64_t kHalt = DspProgramModel::kHalt, kWait = DspProgramModel::kWait;
  const std::int64_t t = dsp.word_ns();
  switch (r.phase) {
    case RomPhase::idle: {
      int vector = 0;
      if (!dsp.take_host_command(vector)) return kWait;
      // Any other vector is taken and dropped at the cost of one word time, and the service stays
      // idle.
      if (vector == 0x12 || vector == 0x13 || vector == 0x14) {
        r.command = static_cast<std::uint32_t>(vector);
        r.phase = RomPhase::header;
      }
      return t;
    }
    case RomPhase::header:
      if (!dsp.host_word_ready()) return kWait;
      r.header = dsp.take_host_word();
      r.phase = RomPhase::count;
      return t;
    case RomPhase::count:
      if (!dsp.host_word_ready()) return kWait;
      r.count = dsp.take_host_word() & 0xFFFF;
      r.done = 0;
      r.phase = r.command == 0x12 ? RomPhase::read : r.command == 0x13 ? RomPhase::write : RomPhase::fill;
      // A read or write of no words must end here, because its test for the end comes after the
      // first word. A fill of none goes on: its value word still has to be taken, or it would be
      // read as the next command's header.
      if (r.count == 0 && r.phase != RomPhase::fill) finish(r);
      return t;
    case RomPhase::read:
      if (!dsp.can_send()) return kWait;
      dsp.send_host_word(dsp.peek(space_of(r.header), address_of(r.header, r.done)));
      if (++r.done == r.count) finish(r);
      return t;
    case RomPhase::write:
      if (!dsp.host_word_ready()) return kWait;
      dsp.poke(space_of(r.header), address_of(r.header, r.done), dsp.take_host_word());
      if (++r.done == r.count) finish(r);
      return t;
    case RomPhase::fill: {
      if (!dsp.host_word_ready()) return kWait;
      std::uint32_t v = dsp.take_host_word();
      for (std::uint32_t i = 0; i < r.count; ++i) dsp.poke(space_of(r.header), address_of(r.header, i), v);
      finish(r);
      return t + static_cast<std::int64_t>(r.count) * 20;  // a store per word in a hardware loop
    }
    default: break;
  }
  return kHalt;
}

}  // namespace kel2::sim
