/*
 * Turns a port number and a direction into the signal name shown in the waveform. A table of
 * single ports is searched first, then the numbered ranges, and whatever is left is named by its
 * hex address. The conversion compares the read and written names of a port to decide whether both
 * directions share one signal.
 */
#include "programs/kel2vcd/port_names.h"

#include <array>
#include <cstdio>

#include "board/regs.h"

namespace kel2 {
namespace {

struct Named {
  std::uint16_t port;
  const char* write;
  const char* read;  // nullptr: as written
};

// The size must equal the number of rows: a spare one would be port 0 with a null name, and
// port_name would build a string from it.
constexpr std::array<Named, 27> kNames = {{
    {LINK_IN_DATA, "LINK_IN_DATA", nullptr},
    {LINK_OUT_DATA, "LINK_OUT_DATA", nullptr},
    {LINK_IN_STATUS, "LINK_IN_STATUS", nullptr},
    {LINK_OUT_STATUS, "LINK_OUT_STATUS", nullptr},
    {T_RESET, "T_RESET", "FPGA_INIT"},
    {T_ANALYSE, "T_ANALYSE", nullptr},
    {BOARD_CTL2, "BOARD_CTL2", nullptr},
    {BOARD_CTL3, "BOARD_CTL3", nullptr},
    {FPGA_MODE, "FPGA_MODE", "FPGA_DONE"},
    {DSP_RUN, "DSP_RUN", nullptr},
    {DSP_BOOTSRC, "DSP_BOOTSRC", nullptr},
    {FPGA_PROGRAM, "FPGA_PROGRAM", nullptr},
    {FPGA_MODELINE, "FPGA_MODELINE", nullptr},
    {LOCAL_MODE, "LOCAL_MODE", nullptr},
    {IDE_DATA, "IDE_DATA", nullptr},
    {IDE_ALTSTATUS, "IDE_ALTSTATUS", nullptr},
    {FPGA_DATA, "FPGA_DATA", nullptr},
    {FPGA_STATUS, "FPGA_STATUS", nullptr},
    {HOST_ICR, "HOST_ICR", nullptr},
    {HOST_CVR, "HOST_CVR", nullptr},
    {HOST_ISR, "HOST_ISR", nullptr},
    {HOST_IVR, "HOST_IVR", nullptr},
    {HOST_TXH, "HOST_TXH", "HOST_RXH"},
    {HOST_TXM, "HOST_TXM", "HOST_RXM"},
    {HOST_TXL, "HOST_TXL", "HOST_RXL"},
    {FPGA_IRQ_STATUS, "FPGA_IRQ_STATUS", nullptr},
    {QRAM_PROBE_PORT, "DSPIO_6", nullptr},
}};

std::string numbered(const char* base, unsigned n) { return std::string(base) + "_" + std::to_string(n); }

}  // namespace

// Holds only while the control ports lie next to each other, T_RESET lowest and FPGA_PROGRAM
// highest.
bool is_control_line(std::uint16_t port) { return port >= T_RESET && port <= FPGA_PROGRAM; }

std::string port_name(std::uint16_t port, bool read) {
  // The table goes before the ranges, so a port in both keeps its own name.
  for (const Named& n : kNames)
    if (n.port == port) return read && n.read ? n.read : n.write;
  // IDE_FIRST itself is excluded, so the numbers start at IDE_1.
  if (port > IDE_FIRST && port <= IDE_LAST) return numbered("IDE", port - IDE_FIRST);
  if (port >= DSPIO_FIRST && port <= DSPIO_LAST) return numbered("DSPIO", port - DSPIO_FIRST);
  if (port >= ONCE_FIRST && port <= ONCE_LAST) return numbered("ONCE", port - ONCE_FIRST);
  char b[16];
  // At least three digits: 0x20 gives PORT_020, and 0x1234 gives PORT_1234.
  std::snprintf(b, sizeof b, "PORT_%03X", port);
  return b;
}

}  // namespace kel2
