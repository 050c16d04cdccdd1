/*
 * Takes the FPGA through configuration over its ports: PROGRAM pulse, wait for INIT/ERR, checked
 * data bytes, start-up byte. Callers pass their own delays as callbacks, and report() turns the
 * Result code of the step that stopped them into a message and a 0 or 1.
 */
#include "fpga/fpgaconf_steps.h"

#include "board/board.h"
#include "fpga/fpga.h"

namespace kel2::fpgaconf {

void program_pulse(void (*hold)()) {
  port_out(FPGA_PROGRAM, 1);
  hold();
  port_out(FPGA_PROGRAM, 0);
}

bool wait_init(unsigned& t) {
  t = 0;
  while (!(port_in(FPGA_INIT) & 1)) {
    if (++t >= kInitPollLimit) {
      con_printf("INIT/ERR stays low after reset\n");
      return false;
    }
  }
  return true;
}

bool wait_ready() {
  for (unsigned i = 0; i < kReadyPolls; ++i)
    if (port_in(FPGA_DATA) & 0x80) return true;
  return false;
}

int check_lines() {
  if (!(port_in(FPGA_INIT) & 1)) return kInitLow;
  if (port_in(FPGA_DONE) & 1) return kEarlyDone;
  return kConfigured;
}

int send_file(std::FILE* f, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    int c = std::fgetc(f);
    if (c == EOF) return kFileEnd;
    if (!wait_ready()) return kBusy;
    port_out(FPGA_DATA, INV[static_cast<std::uint8_t>(c)]);
    if (int r = check_lines(); r != kConfigured) return r;
    // Counted only once the lines pass, so the byte that trips INIT/ERR or DONE is left out: a
    // drop on the byte at index 16 reports 0010.
    ++count;
  }
  return kConfigured;
}

int start_up(void (*settle)()) {
  port_out(FPGA_DATA, 0xFF);
  settle();
  return (port_in(FPGA_DONE) & 1) ? kConfigured : kNotDone;
}

int report(int result, unsigned count) {
  switch (result) {
    case kConfigured: return 0;
    case kInitLow: con_printf("INIT/ERR low at %04x\n", count); break;
    case kEarlyDone: con_printf("early DONE at %04x\n", count); break;
    case kNotDone: con_printf("not yet DONE\n"); break;
    case kBusy: con_printf("BUSY timeout\n"); break;
    default: con_printf("end of file at %04x\n", count); break;
  }
  return 1;
}

}  // namespace kel2::fpgaconf
