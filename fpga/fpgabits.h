// The configuration table built into KELINIT: FPGABITS, compiled from the
// fpgabits.i that BITTAB makes from the design's PROM file at build time.
// Programs that carry the table link the library "fpgabits".
#pragma once

#include <cstddef>

namespace kel2 {

extern unsigned char FPGABITS[];
extern const std::size_t FPGABITS_size;  // sizeof FPGABITS, fixed by the build

// KELINIT: configures the FPGA from FPGABITS (see fpgaconfTAB in fpga/fpga.h).
int fpgaconfTAB();

}  // namespace kel2
