// The words of HOSTBOOT's preboot program as HOSTBOOT sends them (word 0
// at P:0000), kept apart from HOSTBOOT's own copy so that tests check the
// words the program really sends.  The simulator does not recognise the
// program: it runs on the DSP core as the code it is (its reset vector
// jumps to P:0056; it reads commands and blocks from HRX, stores them with
// a DO loop, answers the block's sum through HTX, and jumps to the loaded
// program or ends in WAIT).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel2::sim {

inline constexpr std::size_t kPrebootWordCount = 158;
extern const std::array<std::uint32_t, kPrebootWordCount> kPrebootProgram;

}  // namespace kel2::sim
