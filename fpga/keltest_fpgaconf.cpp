// KELTEST's older configuration from the bitstream file: no header check,
// the data length taken at offset 64.
#include "board/board.h"
#include "fpga/fpga.h"
#include "fpga/fpgaconf_steps.h"

namespace kel2 {

using namespace fpgaconf;

int keltest::fpgaconfPC() {
  program_pulse([] { delay_ms(100); });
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

  std::uint32_t sent = 0;
  if (result == kConfigured) result = send_file(f.get(), length, sent);
  f.reset();
  // This loader counts in 16 bits, as it always did.
  const auto count = static_cast<std::int16_t>(sent);
  con_printf("%d bytes written\n", count);

  if (result == kConfigured) result = start_up([] { delay_ms(100); });
  return report(result, static_cast<std::uint16_t>(count));
}

}  // namespace kel2
