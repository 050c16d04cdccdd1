/*
 * Boots small test programs into the DSP through the host port and prints or checks what they send
 * back. A test runs dsp_boot, waits a bounded time for the first word, then compares a greeting or
 * reads data in the fixed order the program sends it. Boot failures, time-outs and wrong greetings
 * go through shared helpers that print, may enter the OnCE display and return 1, so a test can
 * return the helper's result directly. OnCEonerr, iscapt and QRAM are globals that the caller sets
 * before running a test.
 */
#include "programs/keltest/dsptest.h"

#include "board/regs.h"
#include "capture/captctl.h"
#include "dsp/hostport.h"
#include "once/keltest_once.h"

namespace kel2 {

int OnCEonerr = 1;
int iscapt = 0;
FarPtr QRAM{};
int (*OnCE_display)(int) = testOnCE;

namespace {

void once_on_error() {
  // Both the flag and the pointer must be non-zero, so clearing either one keeps a failure from
  // entering the display.
  if (OnCEonerr && OnCE_display) OnCE_display(1);
}

constexpr std::uint16_t kCaptestPort = 0x3BC;

}  // namespace

int dsp_boot(const char* path) {
  if (bootDSP(path, BootForm::keltest) == 0) return 0;
  con_printf("Error booting DSP: %s\n", path);
  con_printf("\a\n");
  once_on_error();
  return 1;
}

int dsp_init_timeout() {
  con_printf("DSP init timeout, HF=%02x\n", port_in(HOST_ISR));
  if (OnCEonerr) {
    once_on_error();
  } else {
    for (std::uint16_t p = HOST_ICR; p <= HOST_TXL; ++p) con_printf("%02x ", port_in(p));
    con_printf("\n");
  }
  // The DSP is stopped only after the display or the register dump, so both see the state the
  // time-out left. The wrong-answer path does not touch DSP_RUN.
  port_out(DSP_RUN, 0);
  return 1;
}

int dsp_wait_isread() { return dspIsread(1000000) ? dsp_init_timeout() : 0; }

int dsp_wrong_answer() {
  con_printf("\a\n");
  once_on_error();
  return 1;
}

// DSPtest1: the host interface's IVR takes the sixteen values 0-15 while
// the DSP waits for its bootstrap; then boot.lod says 0x056002 and sends the
// 40 words of X:FFC0-FFE7, of which the low bytes are shown.
int DSPtest1() {
  port_out(DSP_RUN, 1);
  delay_ms(10);
  con_printf("DSP: ");
  for (std::uint16_t p = HOST_ICR; p <= HOST_TXL; ++p) con_printf("%02x ", port_in(p));
  int i = 0;
  // Only sixteen matching echoes leave i at 16. If the value 5 reads back wrong, the loop stops
  // with i=5, which is printed and fails the test.
  for (; i < 16; ++i) {
    port_out(HOST_IVR, static_cast<std::uint8_t>(i));
    if (port_in(HOST_IVR) != i) break;
  }
  if (i == 16) con_printf(" reset Ok");
  else con_printf(" reset ERR i=%d", i);
  con_printf("\n");
  // Written before the result is judged, so the DSP is stopped on the failure return too.
  port_out(DSP_RUN, 0);
  if (i != 16) return 1;

  if (dsp_boot(kBootPath)) return 1;
  std::uint32_t w = dspread_t(500000);
  if (w == kDspTimeout) return dsp_init_timeout();
  con_printf("DSP init says: %06lx\n", static_cast<unsigned long>(w));
  if (w != kBootHello) return dsp_wrong_answer();
  // Five rows of eight words make the 40; the last row is labelled FFE0 (0xFFC0 + 32). The words
  // are shown but do not affect the result.
  for (unsigned j = 0; j < 5; ++j) {
    con_printf("%04x: ", 0xFFC0 + 8 * j);
    for (int k = 0; k < 8; ++k) con_printf("%02x ", static_cast<unsigned>(dspread_t(20000) & 0xFF));
    con_printf("\n");
  }
  return 0;
}

namespace {

// DSPtest2a and DSPtest2b: the four pairs and the flash identification.
int memory_test(const char* path) {
  if (dsp_boot(path)) return 1;
  if (dsp_wait_isread()) return 1;
  for (int i = 0; i < 4; ++i) {
    con_printf("Test %d: ", i);
    std::uint32_t w1 = dspread_t(200000) & 0xFFFFFFu;
    std::uint32_t w2 = dspread_t(20000) & 0xFFFFFFu;
    con_printf("%06lx %06lx\n", static_cast<unsigned long>(w1), static_cast<unsigned long>(w2));
    // A non-zero first word sounds the bell but leaves the result at 0.
    if (w1 != 0) con_printf("\a");
  }
  con_printf("FLASH id= %02x ", static_cast<unsigned>(dspread_t(20000) & 0xFF));
  con_printf("%02x ", static_cast<unsigned>(dspread_t(20000) & 0xFF));
  con_printf("%02x\n", static_cast<unsigned>(dspread_t(20000) & 0xFF));
  return 0;
}

// Waits while `bit` of the status port is set, at most kM401Polls polls;
// false when it stayed set.
bool m401_wait(std::uint16_t status, std::uint8_t bit) {
  // The bound lets a port that never becomes ready end in a counted time-out instead of a hang.
  for (long n = 0; n < kM401Polls; ++n)
    if (!(port_in(status) & bit)) return true;
  return false;
}

constexpr std::uint8_t kM401Full = 0x40;   // the port cannot take a byte yet
constexpr std::uint8_t kM401Empty = 0x80;  // no byte to read

}  // namespace

int DSPtest2a() { return memory_test(kMemtest1Path); }
int DSPtest2b() { return memory_test(kMemtest2Path); }

int DSPtest3() {
  if (dsp_boot(kAdtestPath)) return 1;
  if (dsp_wait_isread()) return 1;
  unsigned long codec = dspread_t(20000) & 0xFFFFu;
  con_printf("Test AD%04lx:\n", codec);
  if (codec != kAdtestHello) return dsp_wrong_answer();
  // Shows bits 8-15 of each word: 0x123456 prints as 34.
  for (int i = 0; i < 16; ++i) con_printf("%02x ", static_cast<unsigned>((dspread_t(200000) >> 8) & 0xFF));
  con_printf("\n");
  con_printf("OPL2 stat = %02x\n", static_cast<unsigned>((dspread_t(20000) >> 13) & 7));
  return 0;
}

int DSPtest4() {
  port_outw(FPGA_DATA, 0x0008);
  port_outw(FPGA_DATA, 0x0000);
  if (dsp_boot(kM401testPath)) return 1;
  std::uint32_t w = dspread_t(500000);
  // The time-out value is compared with the whole word, before the mask for printing cuts it to 24
  // bits.
  if (w == kDspTimeout) return dsp_init_timeout();
  con_printf("Test %06lx:\n", static_cast<unsigned long>(w & 0xFFFFFFu));
  // Each register value is the top four bits of a 24-bit word, so 0x500000 prints as 5.
  con_printf("TFR=%x ", static_cast<unsigned>((dspread() >> 20) & 0xF));
  con_printf("RFR=%x ", static_cast<unsigned>((dspread() >> 20) & 0xF));
  con_printf("AFR=%x\n", static_cast<unsigned>((dspread() >> 20) & 0xF));

  int errors = 0, result = 0;
  // Keeps the code of the first error only. If a wait runs out and the echo is then wrong as well,
  // errors is 2 but the result stays kM401Timeout.
  auto count = [&](int code) {
    ++errors;
    if (result == 0) result = code;
  };
  for (int k = 0; k < kM401Passes; ++k) {
    if ((k & 0xFF) == 0) con_printf(".");
    // The test byte is the low byte of the pass and is inverted after each port: pass 5 sends 05,
    // FA, 05, FA to the four ports.
    auto c = static_cast<std::uint8_t>(k);
    for (int j = 0; j < kM401Ports; ++j) {
      const auto p = static_cast<std::uint16_t>(DSPIO_FIRST + 2 * j);
      const auto status = static_cast<std::uint16_t>(p + 1);
      // A wait that runs out does not leave the exchange, so one faulty port can print several
      // letters.
      if (!m401_wait(status, kM401Full)) count(kM401Timeout), con_printf("W%04d:%d", k, j);
      port_out(p, c);
      if (!m401_wait(status, kM401Empty)) count(kM401Timeout), con_printf("R%04d:%d", k, j);
      if (port_in(p) != static_cast<std::uint8_t>(~c)) count(kM401BadData), con_printf("D");
      if (!m401_wait(status, kM401Full)) count(kM401Timeout), con_printf("W%04d:%d", k, j);
      // A write to the status address sends a command; its answer is read from the data address
      // like an echo.
      port_out(status, c);
      if (!m401_wait(status, kM401Empty)) count(kM401Timeout), con_printf("R%04d:%d", k, j);
      if (port_in(p) != kM401Ack) count(kM401NoAck), con_printf("A");
      c = static_cast<std::uint8_t>(~c);
      // Checked once the port's data and command exchanges are both done, so the first faulty port
      // ends the test with its complete set of letters.
      if (errors) {
        con_printf("\a\n");
        once_on_error();
        return result;
      }
    }
  }
  con_printf("no");
  con_printf(" errs in xmit/recv M401 port %d\n", kM401Ports);
  return 0;
}

// The capture into the DSP: captest answers "BUS", then records each element
// of its capture input into the shared RAM.  With no window chosen (QRAM 0)
// the dump is skipped: linear 0000:0000 is the PC's vector table, not the
// shared RAM.
int DSPtest5() {
  if (dsp_boot(kCaptestPath)) return 1;
  if (dsp_wait_isread()) return 1;
  std::uint32_t w = dspread_t(20000) & 0xFFFFFFu;
  con_printf("Test %06lx:\n", static_cast<unsigned long>(w));
  if (w != kCaptestHello) return dsp_wrong_answer();
  port_out(FPGA_DATA, FPGA_CAPT_DSP);
  // Makes 192 writes, each value from 0 to 47 four times, while capture to the DSP is switched on.
  for (int i = 0; i < 48; ++i)
    for (int k = 0; k < 4; ++k) port_out(kCaptestPort, static_cast<std::uint8_t>(i));
  port_out(FPGA_DATA, FPGA_CAPT_OFF);
  // The dump is for the operator: 256 bytes in pairs, then the byte at offset 0x200. Its contents
  // do not change the result, which depends on the boot and the greeting.
  if (iscapt && !QRAM.null()) {
    for (unsigned m = 0; m < 128; ++m) {
      std::uint8_t a = win_read(QRAM + 2 * m);
      std::uint8_t b = win_read(QRAM + (2 * m + 1));
      con_printf("%02x%02x ", a, b);
    }
    con_printf("\n%02x\n", win_read(QRAM + 0x200));
  }
  return 0;
}

}  // namespace kel2
