/*
 * Checks the QRAM window, the link adapter and the transputer's memory, reporting by return code
 * with 0 for success. Both memtest forms find a window by writing through a port and watching for
 * the value in memory, then run the same five passes over it. C012test and T_test work through the
 * link adapter; C012test also pulses the transputer's reset.
 */
#include "board/selftest.h"

#include <array>

#include "board/board.h"
#include "board/link.h"

namespace kel2 {
namespace {

constexpr std::array<std::uint16_t, 3> kWindowSegments = {QRAM_SEG_C800, QRAM_SEG_CC00, QRAM_SEG_D000};
constexpr unsigned kTestedBytes = 1024;

// The probe of one candidate window through the port 0x306 mirror.  The
// byte kept from offset 0x306 goes back only when the candidate fails.
bool probe_window(std::uint32_t base) {
  std::uint32_t at = base + QRAM_PROBE_OFFSET;
  std::uint8_t kept = win_read(at);
  port_out(QRAM_PROBE_PORT, 0x55);
  // Two complementary values are needed: a byte that happens to hold 0x55 already would pass the
  // first check, but cannot also follow the change to 0xAA.
  if (win_read(at) == 0x55) {
    port_out(QRAM_PROBE_PORT, 0xAA);
    if (win_read(at) == 0xAA) return true;
  }
  win_write(at, kept);
  return false;
}

bool search(std::uint32_t& base) {
  for (std::uint16_t seg : kWindowSegments) {
    std::uint32_t b = std::uint32_t{seg} << 4;
    if (probe_window(b)) {
      base = b;
      return true;
    }
  }
  return false;
}

// The five passes; `third` is the value of the third pass (0xFF or 0x55).
int five_passes(std::uint32_t base, std::uint8_t third) {
  con_printf("*");
  for (unsigned i = 0; i < kTestedBytes; ++i) win_write(base + i, 0xAA);
  con_printf("*");
  // Each loop checks what the previous pass left and writes the next value in the same step, so
  // the stars printed show which pass failed. The offset is cut to its low byte: 0x101 is stored
  // as 0x01.
  for (unsigned i = 0; i < kTestedBytes; ++i) {
    if (win_read(base + i) != 0xAA) return 1;
    win_write(base + i, static_cast<std::uint8_t>(i));
  }
  con_printf("*");
  for (unsigned i = 0; i < kTestedBytes; ++i) {
    if (win_read(base + i) != static_cast<std::uint8_t>(i)) return 1;
    win_write(base + i, third);
  }
  con_printf("*");
  for (unsigned i = 0; i < kTestedBytes; ++i) {
    if (win_read(base + i) != third) return 1;
    win_write(base + i, 0);
  }
  con_printf("*");
  for (unsigned i = 0; i < kTestedBytes; ++i)
    if (win_read(base + i) != 0) return 1;
  return 0;
}

}  // namespace

int memtest(std::uint32_t& qram) {
  if (qram == 0) {
    con_printf("Memory test");
    std::uint32_t found = 0;
    if (!search(found)) return 1;
    qram = found;
  } else {
    con_printf("Environment");
  }
  con_printf(" says QRAM at %08lx ", static_cast<unsigned long>(qram));
  return five_passes(qram, 0xFF);
}

int memtest(FarPtr& qram) {
  qram = FarPtr{};
  con_printf("Memory test");
  std::uint32_t found = 0;
  if (!search(found)) return 1;
  // The segment is the linear address divided by 16: 0xCC000 becomes CC00:0000, printed as
  // cc000000.
  qram = FarPtr{static_cast<std::uint16_t>(found >> 4), 0};
  // The far pointer printed as one 32-bit value: segment high, offset low.
  con_printf(" says QRAM at %08lx ", static_cast<unsigned long>((std::uint32_t{qram.seg} << 16) | qram.off));
  return five_passes(found, 0x55);
}

int C012test(bool loopback, bool newline) {
  port_out(T_RESET, 1);
  wait_ms(100);
  port_out(T_RESET, 0);
  // Both status registers are sampled before the data registers, since reading the C012's input
  // data clears its byte-waiting flag.
  std::uint8_t s153 = port_in(LINK_OUT_STATUS);
  std::uint8_t s152 = port_in(LINK_IN_STATUS);
  std::uint8_t d151 = port_in(LINK_OUT_DATA);
  std::uint8_t d150 = port_in(LINK_IN_DATA);
  con_printf("C012: %02x %02x %02x %02x%s", d150, d151, s152, s153, newline ? "\n" : "");
  if (s152 != 0 || s153 != 1) return 1;
  port_out(LINK_IN_STATUS, 2);
  if (port_in(LINK_IN_STATUS) != 2) return 2;
  port_out(LINK_IN_STATUS, 0);
  port_out(LINK_OUT_STATUS, 2);
  // 3 is the enable bit just written (2) plus the ready bit (1), which stays set while nothing is
  // being sent.
  if (port_in(LINK_OUT_STATUS) != 3) return 3;
  port_out(LINK_OUT_STATUS, 0);
  if (!loopback) return 0;
  for (int i = 0; i < 256; ++i) {
    if (!(port_in(LINK_OUT_STATUS) & 1)) continue;
    port_out(LINK_OUT_DATA, static_cast<std::uint8_t>(i));
    // Gives the byte time to come back through the plug, as the input status is looked at just
    // once per value.
    wait_ms(1);
    if (port_in(LINK_IN_STATUS) & 1) {
      if (port_in(LINK_IN_DATA) != i) return kC012LoopbackMismatch;
    }
  }
  con_printf("C012 loopback test OK\n");
  return 0;
}

int T_test() {
  struct Probe {
    std::uint32_t addr, pattern;
  };
  for (Probe p : {Probe{0x80000080u, 0x55AA5AA5u}, Probe{0x80000800u, 0xAA334679u}}) {
    // A transputer waiting to boot from its link takes a first byte of 0 as a poke (address, then
    // data) and 1 as a peek (address, then it sends the word back), so this needs one that has
    // been reset and not yet booted.
    wr1link(0);
    wr4link(p.addr);
    wr4link(p.pattern);
    wr1link(1);
    wr4link(p.addr);
    if (rd4link() != p.pattern) return 1;
  }
  return 0;
}

}  // namespace kel2
