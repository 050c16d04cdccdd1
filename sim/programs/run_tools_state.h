// The state of the transputer's capture code of a capture run and the
// off-card device of kel2sim bus play: one block of BoardState.
#pragma once

#include "sim/programs/capture_code.h"

namespace kel2::sim {

struct RunToolsState {
  CaptureCodeState code;
  OffCardAnswer offcard;
};

}  // namespace kel2::sim
