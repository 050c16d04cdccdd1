/*
 * Carries OnCE commands and data words over the ports with interrupts masked while bytes are
 * shifting, and brings the DSP into debug mode. OnCErdat and OnCEwdat send a command byte and, if
 * it is acknowledged, move one 24-bit word. enterOnCE has to succeed before such transfers make
 * sense, and it records the result in in_debug_mode, which callers clear when they let the DSP go.
 */
#include "once/onceport.h"

#include "board/platform.h"
#include "board/regs.h"
#include "once/oncewait.h"

namespace kel2 {

int in_debug_mode = 0;

namespace {

std::uint8_t byte_of(std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); }

}  // namespace

int send_command(std::uint32_t n) {
  const std::uint8_t b = static_cast<std::uint8_t>(n);
  port_out(ONCE_DATA, b);
  irq_off();
  port_out(ONCE_SHIFT, b);
  const bool shifted = once_shift_wait();
  // Interrupts return before the acknowledge wait, so they are held off for a single byte only.
  irq_on();
  if (!shifted) return 1;
  return once_ack_wait(kOnceCommandPolls) ? 0 : 1;
}

int send_data24(std::uint32_t v, int ack) {
  port_out(ONCE_DATA, byte_of(v, 16));
  irq_off();
  port_out(ONCE_SHIFT, byte_of(v, 16));
  if (!once_shift_wait()) {
    // Every exit after irq_off has to pass an irq_on, or the machine would be left with interrupts
    // masked.
    irq_on();
    return 1;
  }
  port_out(ONCE_DATA, byte_of(v, 8));
  port_out(ONCE_SHIFT, byte_of(v, 8));
  if (!once_shift_wait()) {
    irq_on();
    return 1;
  }
  port_out(ONCE_DATA, byte_of(v, 0));
  // The debug request is released before the last byte. If this word resumes the DSP, a request
  // still held would stop it again.
  port_out(ONCE_CONTROL, 0);
  port_out(ONCE_SHIFT, 0);
  const bool shifted = once_shift_wait();
  irq_on();
  if (!shifted) return 1;
  if (!ack) return 0;
  return once_ack_wait(kOnceDataPolls) ? 0 : 1;
}

std::uint32_t get_data24(int ack) {
  std::uint32_t w = 0;
  for (int i = 0; i < 3; ++i) {
    port_out(ONCE_DATA, 0);
    // Masked once, before the first shift, and kept so until all three bytes are in.
    if (i == 0) irq_off();
    if (i == 2) port_out(ONCE_CONTROL, 0);
    port_out(ONCE_SHIFT, 0);
    if (!once_shift_wait()) {
      irq_on();
      return kOnceTimeout;
    }
    w = w << 8 | port_in(ONCE_DATA);
  }
  irq_on();
  if (ack && !once_ack_wait(kOnceDataPolls)) return kOnceTimeout;
  return w;
}

std::uint32_t OnCErdat(std::uint32_t reg) {
  if (send_command(reg | 0x80)) return kOnceTimeout;
  return get_data24(0);
}

int OnCEwdat(std::uint32_t reg, std::uint32_t v, int ack) {
  if (send_command(reg)) return 1;
  return send_data24(v, ack);
}

int OnCEreq() { return (port_in(ONCE_STATUS) & 7) == ONCE_DEBUG_STATE ? 1 : 0; }

int OnCErunmode() { return port_in(ONCE_STATUS) & ONCE_CHIP_STATUS; }

int enterOnCE(int reset) {
  if (in_debug_mode) return -1;
  // A DSP that has already stopped by itself is taken over without a request.
  if (!reset && OnCEreq()) {
    port_out(ONCE_CONTROL, 0);
    in_debug_mode = 1;
    return 0;
  }
  // The request is raised before the reset pulse, so it is already waiting when the DSP starts
  // again.
  port_out(ONCE_CONTROL, 1);
  if (reset) {
    port_out(DSP_RUN, 0);
    delay_ms(1);
    port_out(DSP_RUN, 1);
  }
  const bool acked = once_ack_wait(kOnceRequestPolls);
  // Released on a time-out too, so a late DSP is not left with a standing request.
  port_out(ONCE_CONTROL, 0);
  if (!acked) return 1;
  in_debug_mode = 1;
  return 0;
}

// The idle program: a jump to P:0040, a PLL setting, then two nops and a
// short jump back to them for ever.
std::uint32_t fakeboot_word(int i) {
  switch (i) {
    case 0x00: return 0x0AF080;  // jmp $0040
    case 0x01: return 0x000040;
    case 0x40: return 0x44F400;  // move #$1F000A,x0
    case 0x41: return 0x1F000A;
    case 0x42: return 0x08C43D;  // movep x0,X:$FFFD (PLL control)
    case 0x45: return 0x0C0043;  // jmp $0043 (0x43, 0x44: nop)
    default: return 0x000000;
  }
}

int OnCEfakeboot() {
  // Words go out in sequence without addresses, so the gap from 2 to 0x3F has to be sent as zeros.
  for (int i = 0; i < kFakebootWords; ++i) {
    bool ready = false;
    for (long n = 0; n < kFakebootPolls && !ready; ++n) ready = (port_in(HOST_ISR) & kFakebootReadyMask) != 0;
    if (!ready) {
      con_eprintf("boot:#%d\n", i);
      return 1;
    }
    const std::uint32_t w = fakeboot_word(i);
    port_out(HOST_TXM, byte_of(w, 8));
    port_out(HOST_TXM, byte_of(w, 8));
    port_out(HOST_TXH, byte_of(w, 16));
    port_out(HOST_TXH, byte_of(w, 16));
    // The low byte goes last, since writing it is what hands the whole word to the DSP.
    port_out(HOST_TXL, byte_of(w, 0));
  }
  return 0;
}

}  // namespace kel2
