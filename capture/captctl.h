// Values the capture tools write to the FPGA control register (port 0x178
// after configuration).  Reading port 0x178 then gives the data byte and
// port 0x179 the event byte of the current element (see captelem.h).
#pragma once

#include <cstdint>

namespace kel2 {

// Capture and interrupt routing off.
inline constexpr std::uint8_t FPGA_CAPT_OFF = 0x00;
// Capture on; the PC polls each element from ports 0x178 and 0x179.
inline constexpr std::uint8_t FPGA_CAPT_IO = 0x80;
// Capture on with one interrupt on IRQ 9 per element.
inline constexpr std::uint8_t FPGA_CAPT_IRQ = 0x81;
// Capture into the DSP, which records the elements (capture runs).
inline constexpr std::uint8_t FPGA_CAPT_DSP = 0xA0;
// Written one after the other before the check of port 0x278.
inline constexpr std::uint8_t FPGA_PORT278_FIRST = 0x08;
inline constexpr std::uint8_t FPGA_PORT278_SECOND = 0x40;
// Lets the link adapter's interrupt through to IRQ 10.
inline constexpr std::uint8_t FPGA_LINK_IRQ10 = 0x02;
// Register loopback: bit 5 of port 0x179 follows bit 0 of this register.
inline constexpr std::uint8_t FPGA_LOOPBACK = 0x01;

}  // namespace kel2
