// The KEL2 board's I/O register map and QRAM window places.
// All registers are 8 bits wide unless noted; where only bit 0 is named, the
// programs write the other bits as 0.
#pragma once

#include <cstdint>

namespace kel2 {

// Link adapter (C012).
inline constexpr std::uint16_t LINK_IN_DATA = 0x150;     // read: input data byte
inline constexpr std::uint16_t LINK_OUT_DATA = 0x151;    // write: output data byte
inline constexpr std::uint16_t LINK_IN_STATUS = 0x152;   // bit 0 byte waiting, bit 1 int enable
inline constexpr std::uint16_t LINK_OUT_STATUS = 0x153;  // bit 0 ready, bit 1 int enable

// Board control lines.
inline constexpr std::uint16_t T_RESET = 0x160;        // write bit 0: transputer reset (1 = asserted)
inline constexpr std::uint16_t FPGA_INIT = 0x160;      // read bit 0: FPGA INIT/ERR line
inline constexpr std::uint16_t T_ANALYSE = 0x161;      // write bit 0: transputer analyse
inline constexpr std::uint16_t BOARD_CTL2 = 0x162;     // write: board control output
inline constexpr std::uint16_t BOARD_CTL3 = 0x163;     // write: board control output
inline constexpr std::uint16_t FPGA_MODE = 0x164;      // write bit 0: FPGA mode select
inline constexpr std::uint16_t FPGA_DONE = 0x164;      // read bit 0: FPGA DONE line
inline constexpr std::uint16_t DSP_RUN = 0x165;        // write bit 0: 0 = DSP in reset, 1 = running
inline constexpr std::uint16_t DSP_BOOTSRC = 0x166;    // write bit 0: 1 = ROM/flash, 0 = host port
inline constexpr std::uint16_t FPGA_PROGRAM = 0x167;   // write bit 0: PROGRAM pulse 1 then 0
inline constexpr std::uint16_t FPGA_MODELINE = 0x168;  // read bit 0: mode line as the board sees it
inline constexpr std::uint16_t LOCAL_MODE = 0x16C;     // read bit 0: local mode, active low

// IDE interface.
inline constexpr std::uint16_t IDE_DATA = 0x170;  // also 16-bit
inline constexpr std::uint16_t IDE_FIRST = 0x170;
inline constexpr std::uint16_t IDE_LAST = 0x177;
inline constexpr std::uint16_t IDE_ALTSTATUS = 0x376;

// FPGA data/control and status.
inline constexpr std::uint16_t FPGA_DATA = 0x178;    // config byte / control reg; read: ready bit 7 / data
inline constexpr std::uint16_t FPGA_STATUS = 0x179;  // read: status (bit 5 loopback)

// Ports answered by the running DSP program; 0x306 also shows in the QRAM.
inline constexpr std::uint16_t DSPIO_FIRST = 0x300;
inline constexpr std::uint16_t DSPIO_LAST = 0x307;
inline constexpr std::uint16_t QRAM_PROBE_PORT = 0x306;
inline constexpr std::uint16_t QRAM_PROBE_OFFSET = 0x306;

// DSP host interface.
inline constexpr std::uint16_t HOST_ICR = 0x340;  // interface control
inline constexpr std::uint16_t HOST_CVR = 0x341;  // command vector
inline constexpr std::uint16_t HOST_ISR = 0x342;  // interface status
inline constexpr std::uint16_t HOST_IVR = 0x343;  // interrupt vector
inline constexpr std::uint16_t HOST_TXH = 0x345;  // data high byte
inline constexpr std::uint16_t HOST_TXM = 0x346;  // data middle byte
inline constexpr std::uint16_t HOST_TXL = 0x347;  // data low byte

// DSP OnCE port: an 8-bit shift engine in front of the DSP's serial OnCE lines.
inline constexpr std::uint16_t ONCE_STATUS = 0x348;   // read: bit 3 shift done, bit 2 acknowledge,
                                                      // bits 1-0 chip status (00 debug), bit 4 request
inline constexpr std::uint16_t ONCE_CONTROL = 0x348;  // write bit 0: debug request (1 = asserted)
inline constexpr std::uint16_t ONCE_DATA = 0x349;     // byte to send / byte received by the last shift
inline constexpr std::uint16_t ONCE_SHIFT = 0x34A;    // write: start one 8-bit shift (value ignored)
inline constexpr std::uint16_t ONCE_FIRST = 0x348;
inline constexpr std::uint16_t ONCE_LAST = 0x34A;
inline constexpr std::uint8_t ONCE_SHIFT_DONE = 0x08;
inline constexpr std::uint8_t ONCE_ACK = 0x04;
inline constexpr std::uint8_t ONCE_CHIP_STATUS = 0x03;
inline constexpr std::uint8_t ONCE_DEBUG_STATE = 0x04;  // status & 7: acknowledge, chip status 00

// Status read by the FPGA interrupt test.
inline constexpr std::uint16_t FPGA_IRQ_STATUS = 0x34B;

// The QRAM window: 16 KB at one of three places in upper memory.
inline constexpr std::uint32_t QRAM_SIZE = 0x4000;
inline constexpr std::uint16_t QRAM_SEG_C800 = 0xC800;
inline constexpr std::uint16_t QRAM_SEG_CC00 = 0xCC00;
inline constexpr std::uint16_t QRAM_SEG_D000 = 0xD000;
inline constexpr std::uint32_t QRAM_LIN_C800 = 0xC8000;
inline constexpr std::uint32_t QRAM_LIN_CC00 = 0xCC000;
inline constexpr std::uint32_t QRAM_LIN_D000 = 0xD0000;

}  // namespace kel2
