// KELTEST's older configuration from the bitstream file: no header check,
// the data length taken at offset 64.
#include "board/board.h"
#include "fpga/fpga.h"
#include "fpga/fpgaconf_steps.h"

namespace kel2 {

using namespace fpgaconf;

int keltest::fpgaconfPC() {
  port_out(FPGA_PROGRAM, 1);
  delay_ms(100);
  port_out(FPGA_PROGRAM, 0);
  unsigned t = 0;
  if (!wait_init(t)) return 1;
  con_printf("FPGA is reset (t=%04x)\n", t);

  FilePtr f = dos_fopen(fn, "rb");
  if (!f) {
    con_printf("Missing file %s\n", fn);
    return 1;
  }
  int result = kConfigured;
  std::uint32_t length = 0;
  int len[4] = {EOF, EOF, EOF, EOF};
  if (std::fseek(f.get(), 64, SEEK_SET) == 0)
    for (int& b : len) b = std::fgetc(f.get());
  if (len[3] == EOF) result = kFileEnd;  // too short to hold the length
  else
    length = static_cast<std::uint32_t>(len[0]) << 24 | static_cast<std::uint32_t>(len[1]) << 16 |
             static_cast<std::uint32_t>(len[2]) << 8 | static_cast<std::uint32_t>(len[3]);

  std::int16_t count = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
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
    count = static_cast<std::int16_t>(count + 1);
  }
  f.reset();
  con_printf("%d bytes written\n", count);

  if (result == kConfigured) {
    port_out(FPGA_DATA, 0xFF);
    delay_ms(100);
    if (!(port_in(FPGA_DONE) & 1)) result = kNotDone;
  }
  return report(result, static_cast<std::uint16_t>(count));
}

}  // namespace kel2
