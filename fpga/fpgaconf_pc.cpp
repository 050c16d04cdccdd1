// KELINIT's configuration from a bitstream file.
#include "board/board.h"
#include "fpga/fpga.h"
#include "fpga/fpgaconf_steps.h"

namespace kel2 {

using namespace fpgaconf;

int fpgaconfPC(const char* name) {
  FilePtr f = dos_fopen(name, "rb");
  if (!f) {
    con_printf("Missing file %s\n", name);
    return 1;
  }
  BitHeader h;
  if (bitheader_read(f.get(), h)) return 1;

  port_out(FPGA_PROGRAM, 1);
  delay_us(200000);
  port_out(FPGA_PROGRAM, 0);
  unsigned t = 0;
  if (!wait_init(t)) return 1;
  con_printf("FPGA is reset (t=%04x) ... ", t);

  int result = kConfigured;
  int count = 0;
  for (std::uint32_t i = 0; i < h.length; ++i) {
    int c = std::fgetc(f.get());
    if (c == EOF) {
      result = kFileEnd;
      break;
    }
    if (!wait_ready()) {
      result = kBusy;
      break;
    }
    port_out(FPGA_DATA, INV[static_cast<std::uint8_t>(c)]);
    if ((result = check_lines()) != kConfigured) break;
    ++count;
  }
  f.reset();
  con_printf("%d bytes written\n", count);

  if (result == kConfigured) {
    port_out(FPGA_DATA, 0xFF);
    delay_us(50000);
    if (!(port_in(FPGA_DONE) & 1)) result = kNotDone;
  }
  return report(result, static_cast<unsigned>(count));
}

}  // namespace kel2
