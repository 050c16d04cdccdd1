// KELTEST's own OnCE transfers: the plain routines.  Same bytes as the
// masked ones of once/onceport.h but without interrupt masking, with 0 as
// every shift start value, no debug-request release, and 20000 polls for
// every acknowledge.  A stuck shift engine ends a transfer after 10000
// polls with a message (once/oncewait.h) and the routine's time-out value.
#pragma once

#include <cstdint>

namespace kel2 {

inline constexpr long kOncePlainPolls = 20000;

int OnCEwr8(std::uint32_t n);
int OnCEwr24(std::uint32_t v, int ack);
std::uint32_t OnCErd24(int ack);
// Reads register reg & 0x1F (command (reg & 0x1F) | 0x80).
std::uint32_t ONCErdat(std::uint32_t reg, int ack);
// Sends `reg` unmasked as the command byte, then the word.
int ONCEwdat(std::uint32_t reg, std::uint32_t v, int ack);

}  // namespace kel2
