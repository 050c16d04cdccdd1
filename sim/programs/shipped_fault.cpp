/*
 * Applies the fault option to shipped programs that run as code on the DSP core. start_shipped_run
 * identifies the program at its start and stores the fault in the run state; shipped_word then
 * decides for each word the program sends whether it goes out, and may change it.
 */
#include "sim/programs/shipped_fault.h"

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/programs/test_programs.h"
#include "sim/sim_board.h"

namespace kel2::sim {

ShippedProgram shipped_program_of_code(std::uint32_t code) {
  struct Entry {
    std::uint32_t code;
    ShippedProgram prog;
  };
  static constexpr Entry kCodes[] = {
      {kCaptestCode, ShippedProgram::captest},   {kBootProgCode, ShippedProgram::boot},
      {kMemtest1Code, ShippedProgram::memtest1}, {kMemtest2Code, ShippedProgram::memtest2},
      {kAdtestCode, ShippedProgram::adtest},     {kM401testCode, ShippedProgram::m401test},
      {0x464C53, ShippedProgram::flash},  // "FLS", flash.asm
  };
  for (const Entry& e : kCodes)
    if (e.code == code) return e.prog;
  return ShippedProgram::none;
}

void DspHost::start_shipped_run(std::uint16_t start) {
  auto& l = st().live;
  // Cleared before the marker test, so that a program not recognised here does not inherit the
  // last one's fault.
  l.shipped_run = {};
  auto at = [&](unsigned i) { return peek(DspSpace::P, static_cast<std::uint16_t>(start + i)); };
  if (at(0) != 0x46F400 || at(1) != kShippedMarker || at(2) != 0x47F400) return;
  const ShippedProgram prog = shipped_program_of_code(at(3));
  if (prog == ShippedProgram::none) return;
  auto& shipped = board_.state().shipped;
  // The start is counted before the fault is looked up, so the lookup sees this start included.
  count_prog_start(shipped, prog);
  ShippedRunState& r = l.shipped_run;
  r.prog = prog;
  r.fault = active_prog_fault(shipped, prog);
  r.n = shipped.opt.n;
  // With N = 0 no word may go out, so the fault has to strike now and not wait for shipped_word.
  const bool at_once = r.n == 0 && (r.fault == ProgFault::stall || r.fault == ProgFault::debug);
  if (r.fault == ProgFault::silent || (at_once && r.fault == ProgFault::stall)) l.core.mode = CoreMode::stop;
  else if (at_once) core_.enter_debug(start, HaltCause::debug_instruction);
}

bool DspHost::shipped_word(std::uint32_t& word) {
  ShippedRunState& r = st().live.shipped_run;
  switch (r.fault) {
    case ProgFault::off: return true;
    case ProgFault::silent: return false;
    case ProgFault::wrong:
      // Only the first word is changed, by one within 24 bits: 0xFFFFFF becomes 0.
      if (r.words++ == 0) word = (word + 1) & 0xFFFFFF;
      return true;
    case ProgFault::stall:
    case ProgFault::debug: {
      if (r.words >= r.n) return false;  // (the core is already on its way out)
      // With N = 3 the first two words return here, the third goes out below and ends the run, and
      // a fourth is refused above.
      if (++r.words < r.n) return true;
      // The N-th word goes out; then the program acts no more.
      auto& c = st().live.core;
      if (r.fault == ProgFault::stall) c.mode = CoreMode::stop;
      else c.data_bp_pending = kHaltAsDebugInstruction;
      return true;
    }
  }
  return true;
}

}  // namespace kel2::sim
