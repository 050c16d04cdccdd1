// FPGABITS from the table BITTAB wrote at build time.
#include "fpga/fpgabits.h"

#include <span>

#include "fpga/fpga.h"

namespace kel2 {

#include "fpgabits.i"

const std::size_t FPGABITS_size = sizeof FPGABITS;

int fpgaconfTAB() { return fpgaconfTAB(std::span<const std::uint8_t>(FPGABITS, FPGABITS_size)); }

}  // namespace kel2
