// HOSTBOOT's board check: the FPGA mode line must read 1 while port 0x164
// holds 0 and 0 while it holds 1.  No window, no HWxmode.
#include "board/board.h"
#include "programs/hostboot/hostboot.h"

namespace kel2::hostboot {

int KEL2present() {
  port_out(FPGA_MODE, 0);
  int first = port_in(FPGA_MODELINE) & 1;
  int second = 1;
  if (first == 1) {
    port_out(FPGA_MODE, 1);
    second = port_in(FPGA_MODELINE) & 1;
    port_out(FPGA_MODE, 0);
  }
  return first == 1 && second == 0;
}

}  // namespace kel2::hostboot
