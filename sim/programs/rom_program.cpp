#include "sim/programs/rom_program.h"

#include <cstdio>
#include <string>

#include "sim/models/dsp_host.h"

namespace kel2::sim {
namespace {

DspSpace space_of(std::uint32_t header) {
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

class RomProgram final : public DspProgramModel {
 public:
  DspProgramId id() const override { return DspProgramId::rom; }

  // Recognised by its marker words at P:0000 ("KEL", then "MON").
  bool recognise(const DspHost& dsp, std::uint16_t start) const override {
    return start == 0 && dsp.peek(DspSpace::P, 0) == 0x46F400 && dsp.peek(DspSpace::P, 1) == 0x4B454C &&
           dsp.peek(DspSpace::P, 2) == 0x47F400 && dsp.peek(DspSpace::P, 3) == kMonitorCode;
  }

  void start(DspHost& dsp, std::uint16_t) override {
    dsp.st().live.rom = {};
    dsp.st().live.next_ns += kRomStartNs;
  }

  std::int64_t step(DspHost& dsp) override {
    RomProgramState& r = dsp.st().live.rom;
    const std::int64_t t = dsp.word_ns();
    switch (r.phase) {
      case RomPhase::hello:
        if (dsp.fault() == DspFault::silent) return kHalt;
        if (!dsp.can_send()) return kWait;
        dsp.send_host_word(kRomHelloWord);
        r.phase = RomPhase::idle;
        return t;
      default: return memory_service_step(dsp, r);
    }
    return kHalt;
  }

  void status(const DspHost& dsp, std::string& out) const override {
    const RomProgramState& r = dsp.st().live.rom;
    static const char* const phases[] = {
        "starting up",  "waiting for a host command", "taking a header", "taking a count", "sending words",
        "taking words", "taking a fill value"};
    char line[160];
    std::snprintf(line, sizeof line, "dsp: ROM program %s; %u host commands served\n",
                  phases[static_cast<std::uint32_t>(r.phase) % 7], r.commands);
    out += line;
  }
};

}  // namespace

std::int64_t memory_service_step(DspHost& dsp, RomProgramState& r) {
  constexpr std::int64_t kHalt = DspProgramModel::kHalt, kWait = DspProgramModel::kWait;
  const std::int64_t t = dsp.word_ns();
  switch (r.phase) {
    case RomPhase::idle: {
      int vector = 0;
      if (!dsp.take_host_command(vector)) return kWait;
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

std::unique_ptr<DspProgramModel> make_rom_program() { return std::make_unique<RomProgram>(); }

}  // namespace kel2::sim
