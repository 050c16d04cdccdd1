/*
 * Polls the shared window in one loop: each round prints the counter and latest input, offers
 * output values for about a second, then checks the keyboard.
 */
#include "programs/probe/probe.h"

#include <cstdint>

#include "board/board.h"

namespace kel2::probe {

namespace {

constexpr FarPtr kWindow{0xCC00, 0};
constexpr unsigned kCounter = 0x348, kOutput = 0x354, kInput = 0x356, kFlags = 0x358;
constexpr std::uint8_t kInputWaiting = 0x01, kOutputWaiting = 0x02;

std::uint16_t read16(unsigned off) {
  std::uint8_t lo = win_read(kWindow + off);
  return static_cast<std::uint16_t>(lo | win_read(kWindow + off + 1) << 8);
}

void write16(unsigned off, std::uint16_t v) {
  win_write(kWindow + off, static_cast<std::uint8_t>(v));
  win_write(kWindow + off + 1, static_cast<std::uint8_t>(v >> 8));
}

std::uint32_t read32(unsigned off) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v |= std::uint32_t{win_read(kWindow + off + i)} << (8 * i);
  return v;
}

}  // namespace

int probe_main(int, char**) {
  write16(kOutput, 0);
  // Set after the value is stored, so the flag never announces an unwritten output; this also
  // clears a pending input bit.
  win_write(kWindow + kFlags, kOutputWaiting);
  double last = 0;
  std::uint16_t shown = 0, v = 0;
  for (;;) {
    const double d = read32(kCounter) / 10000.0;
    std::uint8_t flags = win_read(kWindow + kFlags);
    if (flags & kInputWaiting) {
      shown = read16(kInput);
      win_write(kWindow + kFlags, static_cast<std::uint8_t>(flags & ~kInputWaiting));
    }
    con_printf("%12lf\t%04x\n", d, shown);
    // Equal raw counts give equal doubles, so exact comparison works; a first reading of 0 also
    // ends the run.
    if (d == last) {
      con_printf("\a\a\n");
      return 1;
    }
    last = d;
    for (int i = 0; i < 100; ++i) {
      const std::uint16_t w = v;
      // Advances even when nothing is posted, so the board may see gaps; 0x4000 wraps to 1, and 0
      // occurs only at the start.
      v = static_cast<std::uint16_t>((v & 0x3FFF) + 1);
      flags = win_read(kWindow + kFlags);
      if (!(flags & kOutputWaiting)) {
        write16(kOutput, w);
        win_write(kWindow + kFlags, static_cast<std::uint8_t>(flags | kOutputWaiting));
      }
      delay_ms(10);
    }
    if (key_available()) {
      read_key();
      return 0;
    }
  }
}

}  // namespace kel2::probe
