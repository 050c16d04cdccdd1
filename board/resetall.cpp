#include "board/board.h"

namespace kel2 {

DelayUnit ProgramDelay = DelayUnit::ms;

void wait_ms(unsigned ms) {
  if (ProgramDelay == DelayUnit::us) delay_us(ms * 1000u);
  else delay_ms(ms);
}

void resetall() {
  port_out(T_ANALYSE, 0);
  port_out(T_RESET, 0);
  port_out(BOARD_CTL2, 1);
  port_out(BOARD_CTL3, 0);
  port_out(T_RESET, 1);  // transputer reset asserted
  port_out(DSP_RUN, 0);  // DSP held in reset
  port_out(FPGA_MODE, 0);
  port_out(DSP_BOOTSRC, 0);
  port_out(FPGA_PROGRAM, 0);
  wait_ms(100);
  port_out(T_RESET, 0);  // transputer reset released
}

}  // namespace kel2
