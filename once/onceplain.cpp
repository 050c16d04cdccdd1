/*
 * Moves OnCE words over the ports one byte at a time, high byte first. A transfer is a command
 * byte, which has to be acknowledged, followed by three data bytes out or in. The data phase
 * starts only if the command succeeded, and waits for an acknowledge only when the caller asks.
 */
#include "once/onceplain.h"

#include "board/platform.h"
#include "board/regs.h"
#include "once/onceport.h"
#include "once/oncewait.h"

namespace kel2 {

int OnCEwr8(std::uint32_t n) {
  port_out(ONCE_DATA, static_cast<std::uint8_t>(n));
  port_out(ONCE_SHIFT, 0);
  if (!once_shift_wait()) return 1;
  return once_ack_wait(kOncePlainPolls) ? 0 : 1;
}

int OnCEwr24(std::uint32_t v, int ack) {
  // 0x0AF080 goes out as 0A, F0, 80, and each byte must finish shifting before the next is loaded.
  for (int shift = 16; shift >= 0; shift -= 8) {
    port_out(ONCE_DATA, static_cast<std::uint8_t>(v >> shift));
    port_out(ONCE_SHIFT, 0);
    if (!once_shift_wait()) return 1;
  }
  if (!ack) return 0;
  return once_ack_wait(kOncePlainPolls) ? 0 : 1;
}

std::uint32_t OnCErd24(int ack) {
  std::uint32_t w = 0;
  port_out(ONCE_DATA, 0);
  for (int i = 0; i < 3; ++i) {
    port_out(ONCE_SHIFT, 0);
    if (!once_shift_wait()) return kOnceTimeout;
    w = w << 8 | port_in(ONCE_DATA);
  }
  if (ack && !once_ack_wait(kOncePlainPolls)) return kOnceTimeout;
  return w;
}

std::uint32_t ONCErdat(std::uint32_t reg, int ack) {
  if (OnCEwr8((reg & 0x1F) | 0x80)) return kOnceTimeout;
  return OnCErd24(ack);
}

int ONCEwdat(std::uint32_t reg, std::uint32_t v, int ack) {
  if (OnCEwr8(reg)) return 1;
  return OnCEwr24(v, ack);
}

}  // namespace kel2
