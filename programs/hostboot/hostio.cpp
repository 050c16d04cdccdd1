// HOSTBOOT's own host-port word transfers: polled, bounded, interrupts on.
#include "board/board.h"
#include "programs/hostboot/hostboot.h"

namespace kel2::hostboot {
namespace {

constexpr std::uint8_t kReceiveFull = 0x01;
constexpr std::uint8_t kTransmitEmpty = 0x02;

// Gives up after kPollLimit reads of the status port, so a DSP that never answers costs a bounded
// wait and not a hang.
bool ready(std::uint8_t bit) {
  for (int i = 0; i < kPollLimit; ++i)
    if (port_in(HOST_ISR) & bit) return true;
  return false;
}

}  // namespace

// The low byte goes last because writing it is what hands the 24-bit word to the DSP; bits 24-31
// of value are dropped.
int dspwrite(std::uint32_t value) {
  if (!ready(kTransmitEmpty)) return -1;
  port_out(HOST_TXH, static_cast<std::uint8_t>(value >> 16));
  port_out(HOST_TXM, static_cast<std::uint8_t>(value >> 8));
  port_out(HOST_TXL, static_cast<std::uint8_t>(value));
  return 0;
}

// A 24-bit word is never negative here, so -1 can only mean a time-out.
std::int32_t dspread() {
  if (!ready(kReceiveFull)) return -1;
  std::int32_t high = port_in(HOST_TXH);
  std::int32_t middle = port_in(HOST_TXM);
  std::int32_t low = port_in(HOST_TXL);
  return high << 16 | middle << 8 | low;
}

}  // namespace kel2::hostboot
