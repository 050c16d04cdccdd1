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

  // The pulse is the first step that disturbs the FPGA, so both checks of the file must stay ahead
  // of it.
  program_pulse([] { delay_us(200000); });
  unsigned t = 0;
  if (!wait_init(t)) return 1;
  con_printf("FPGA is reset (t=%04x) ... ", t);

  std::uint32_t count = 0;
  int result = send_file(f.get(), h.length, count);
  f.reset();
  con_printf("%d bytes written\n", static_cast<int>(count));

  // Start-up follows only a complete transfer; any other result goes to report() unchanged,
  // together with the bytes sent.
  if (result == kConfigured) result = start_up([] { delay_us(50000); });
  return report(result, count);
}

}  // namespace kel2
