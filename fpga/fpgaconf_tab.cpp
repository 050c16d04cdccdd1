// KELINIT's configuration from the table built into the program.
#include "board/board.h"
#include "fpga/fpga.h"
#include "fpga/fpgaconf_steps.h"

namespace kel2 {

using namespace fpgaconf;

int fpgaconfTAB(std::span<const std::uint8_t> table) {
  program_pulse([] { delay_us(200000); });
  unsigned t = 0;
  if (!wait_init(t)) return 1;
  con_printf("FPGA is reset (t=%04x)\n", t);

  int result = kConfigured;
  int count = 0;
  // Masked for the whole transfer, and once more before every byte.
  irq_off();
  for (std::uint8_t byte : table) {
    irq_off();
    if (!wait_ready()) {
      result = kBusy;
      break;
    }
    port_out(FPGA_DATA, byte);
    delay_us(10);
    if ((result = check_lines()) != kConfigured) break;
    ++count;
  }
  irq_on();

  // The start-up byte; a DONE still low after it decides the result.
  if (!(port_in(FPGA_DONE) & 1)) {
    port_out(FPGA_DATA, 0xFF);
    delay_us(10);
    if (!(port_in(FPGA_INIT) & 1)) result = kInitLow;
    if (!(port_in(FPGA_DONE) & 1)) result = kNotDone;
  }
  con_printf("%d/%ld bytes written\n", count, 0L);
  return report(result, static_cast<unsigned>(count));
}

}  // namespace kel2
