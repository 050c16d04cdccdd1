/*
 * Port sequences for startrec_main: the board check comes before any reset, and the reset before
 * either boot.
 */
#include "programs/startrec/startrec_board.h"

namespace kel2::startrec {

int KEL2present() {
  int mode = 0;
  if (!mode_line_follows(mode)) return 0;
  port_out(FPGA_DATA, 1);
  bool high = (port_in(FPGA_STATUS) & 0x20) != 0;
  port_out(FPGA_DATA, 0);
  // Both levels are tested because a bit stuck at 1 or 0 would pass one of them.
  bool low = (port_in(FPGA_STATUS) & 0x20) == 0;
  return (high && low) ? 1 : 0;
}

void resetall() {
  port_out(DSP_RUN, 0);
  port_out(DSP_BOOTSRC, 0);
  port_out(T_ANALYSE, 0);
  port_out(T_RESET, 0);
  port_out(T_RESET, 1);
  delay_ms(20);
  port_out(T_RESET, 0);
  delay_ms(20);
  port_out(FPGA_DATA, 0);
  port_out(DSP_RUN, 1);
}

bool c012_status_valid(std::uint8_t status) { return (status & 0xFC) == 0; }

}  // namespace kel2::startrec
