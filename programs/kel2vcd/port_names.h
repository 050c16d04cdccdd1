// Names of the board's I/O ports in a waveform, from the register map.
#pragma once

#include <cstdint>
#include <string>

namespace kel2 {

// True for the board control lines 0x160-0x167, whose written bit 0 is a
// line level.
bool is_control_line(std::uint16_t port);

// The name of `port` as written (`read` false) or read: "T_RESET",
// "FPGA_INIT", "HOST_ISR", "IDE_3", ...; a port outside the map is
// "PORT_3F8".
std::string port_name(std::uint16_t port, bool read);

}  // namespace kel2
