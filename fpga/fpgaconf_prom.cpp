// Configuration by the FPGA itself from the board's PROM.
#include "board/board.h"
#include "fpga/fpga.h"

namespace kel2 {
namespace {

// The PROGRAM pulse, then up to `checks` looks at DONE one `wait(1)` apart;
// `wait` takes milliseconds.
int prom_config(unsigned checks, void (*wait)(unsigned ms)) {
  port_out(FPGA_PROGRAM, 1);
  wait(10);
  port_out(FPGA_PROGRAM, 0);
  for (unsigned i = 0; i < checks; ++i) {
    if (port_in(FPGA_DONE) & 1) return 0;
    wait(1);
    if (!(port_in(FPGA_INIT) & 1) && !(port_in(FPGA_DONE) & 1)) {
      con_printf("INIT/ERR low\n");
      return 1;
    }
  }
  con_printf("not yet DONE\n");
  return 1;
}

}  // namespace

int fpgaconfPROM() {
  return prom_config(10000, [](unsigned ms) { delay_us(ms * 1000u); });
}

int keltest::fpgaconfPROM() {
  return prom_config(100, [](unsigned ms) { delay_ms(ms); });
}

}  // namespace kel2
