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
  port_out(DSP_RUN, 0);
  return 1;
}

int dsp_wait_isread() { return dspIsread(1000000) ? dsp_init_timeout() : 0; }

int dsp_wrong_answer() {
  con_printf("\a\n");
  once_on_error();
  return 1;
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
  for (int i = 0; i < 48; ++i)
    for (int k = 0; k < 4; ++k) port_out(kCaptestPort, static_cast<std::uint8_t>(i));
  port_out(FPGA_DATA, FPGA_CAPT_OFF);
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
