/*
 * Moves bytes through the adapter by polling bit 0 of a status port before touching the data port.
 * The four-byte calls loop over the single-byte ones, so each byte has its own kLinkPolls
 * allowance, while rlink_byte() stops only for a byte or a key.
 */
#include "board/link.h"

#include "board/board.h"

namespace kel2 {

void wr1link(std::uint8_t b) {
  for (int i = 0; i < kLinkPolls; ++i) {
    if (port_in(LINK_OUT_STATUS) & 1) {
      port_out(LINK_OUT_DATA, b);
      return;
    }
  }
}

int rd1link() {
  for (int i = 0; i < kLinkPolls; ++i)
    if (port_in(LINK_IN_STATUS) & 1) return port_in(LINK_IN_DATA);
  return -1;
}

void wr4link(std::uint32_t w) {
  // 0x12345678 goes out as 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) wr1link(static_cast<std::uint8_t>(w >> shift));
}

std::uint32_t rd4link() {
  std::uint32_t w = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // A time-out's -1 is all ones: shifted, it fills its byte and all above.
    std::uint32_t r = static_cast<std::uint32_t>(rd1link());
    w |= r << shift;
  }
  return w;
}

bool rlink_byte(std::uint8_t& b) {
  for (;;) {
    if (port_in(LINK_IN_STATUS) & 1) {
      b = port_in(LINK_IN_DATA);
      return true;
    }
    if (key_available()) return false;
  }
}

std::uint8_t rlink() {
  std::uint8_t b = 0xFF;
  return rlink_byte(b) ? b : 0xFF;
}

}  // namespace kel2
