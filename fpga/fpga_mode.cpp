// The configuration source and the loopback check around a configuration.
#include "board/board.h"
#include "fpga/fpga.h"

namespace kel2 {

void fpgamodePROM() { port_out(FPGA_MODE, static_cast<std::uint8_t>(HWxmode)); }

void fpgamodePC() { port_out(FPGA_MODE, HWxmode ? 0 : 1); }

int fpgaloopback() {
  int result = 0;
  port_out(FPGA_DATA, 1);
  if (!(port_in(FPGA_STATUS) & 0x20)) result = 1;
  port_out(FPGA_DATA, 0);
  if ((port_in(FPGA_STATUS) & 0x20) && result == 0) result = 2;
  return result;
}

}  // namespace kel2
