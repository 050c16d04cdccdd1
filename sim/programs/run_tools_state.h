// The state of the board-side programs of the capture tools (capture run,
// probe counter) and the off-card device of kel2sim bus play: one block of
// BoardState.
#pragma once

#include "sim/programs/capture_code.h"
#include "sim/programs/probe_program.h"

namespace kel2::sim {

struct RunToolsState {
  CaptureCodeState code;
  ProbeProgramState probe;
  OffCardAnswer offcard;
};

}  // namespace kel2::sim
