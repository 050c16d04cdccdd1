// dspprog_fault on code the core runs: the shipped programs' generic faults
// (sim/programs/captest.h names them) acted out where the program's words
// leave the core, so they hit every shipped program the same way.
//
// A shipped program starts when the core starts at, or jumps to, its four
// marker words (move #>"KEL",y0; move #>CODE,y1) and no behavioural model
// takes it.  Its start is counted for the fault's @K; then, when the fault
// names it:
//   silent   the core stops at once (STOP): none of its words reaches the PC
//   wrong    the first word it writes to HTX arrives one higher
//   stall:N  once N of its words have gone to the PC the core stops (STOP;
//            stall:0 stops it at its start)
//   debug:N  once N of its words have gone to the PC the core enters debug
//            mode after that instruction, as a DEBUG instruction does
//            (debug:0: before its first instruction)
// The words are counted from the program's start.
#pragma once

#include <cstdint>

#include "sim/programs/captest.h"

namespace kel2::sim {

// The running shipped program's fault (DspHostState::live.shipped_run).
struct ShippedRunState {
  ShippedProgram prog;  // none: no shipped program, or one a model runs
  ProgFault fault;      // the fault acting on this run (off: none)
  std::uint32_t n;      // stall, debug: words to give before it acts
  std::uint32_t words;  // words given to the PC since the start
};

// The shipped program whose code stands in its marker, none for another.
ShippedProgram shipped_program_of_code(std::uint32_t code);

}  // namespace kel2::sim
