// The OnCE controller's command byte and register selects, shared by the
// OnCE library and the simulated OnCE controller.
//
// Command byte: bit 7 read (a word comes back) or write (a word follows),
// bit 6 GO (execute the instruction in the latch once the transfer is
// done), bit 5 EX (with GO: leave debug mode), bits 4-0 the register.
// The status register and the program-address registers travel in bits
// 8-23 of the 24-bit word.
#pragma once

#include <cstdint>

namespace kel2 {

inline constexpr std::uint32_t ONCE_READ = 0x80;
inline constexpr std::uint32_t ONCE_GO = 0x40;
inline constexpr std::uint32_t ONCE_EX = 0x20;
inline constexpr std::uint32_t ONCE_RS_MASK = 0x1F;

// Register selects.
inline constexpr std::uint32_t ONCE_OSCR = 0x00;      // status and control
inline constexpr std::uint32_t ONCE_OMBC = 0x01;      // memory breakpoint counter
inline constexpr std::uint32_t ONCE_OTC = 0x03;       // trace counter
inline constexpr std::uint32_t ONCE_OMULR = 0x06;     // memory upper limit
inline constexpr std::uint32_t ONCE_OMLLR = 0x07;     // memory lower limit
inline constexpr std::uint32_t ONCE_OGDBR = 0x08;     // global data bus (X:$FFFC)
inline constexpr std::uint32_t ONCE_OPDBR = 0x09;     // program data bus
inline constexpr std::uint32_t ONCE_OPABFR = 0x0A;    // program address for fetch
inline constexpr std::uint32_t ONCE_OPILR = 0x0B;     // program instruction latch
inline constexpr std::uint32_t ONCE_OPABFIFO = 0x11;  // program address FIFO
inline constexpr std::uint32_t ONCE_OPABDR = 0x13;    // program address for decode
inline constexpr std::uint32_t ONCE_NOREG = 0x1F;     // no register: GO alone repeats

// Command bytes as the debug operations compose them.
inline constexpr std::uint32_t ONCE_CMD_EXECUTE = ONCE_OPDBR | ONCE_GO;           // 0x49
inline constexpr std::uint32_t ONCE_CMD_RESUME = ONCE_OPDBR | ONCE_GO | ONCE_EX;  // 0x69
inline constexpr std::uint32_t ONCE_CMD_REPEAT = ONCE_NOREG | ONCE_GO;            // 0x5F

// Status and control register (as the 16-bit register, before the shift to
// bits 8-23): bits 0-3 breakpoint control, bit 4 trace mode; read-only bits
// 8 software debug (debug instruction), 9 memory breakpoint, 10 trace.
inline constexpr std::uint32_t OSCR_BC_MASK = 0x0F;
inline constexpr std::uint32_t OSCR_TME = 0x10;
inline constexpr std::uint32_t OSCR_WRITABLE = 0x1F;
inline constexpr std::uint32_t OSCR_SWO = 0x100;
inline constexpr std::uint32_t OSCR_MBO = 0x200;
inline constexpr std::uint32_t OSCR_TO = 0x400;

// Breakpoint control (OSCR bits 0-3): bits 3-2 the memory space, bits 1-0
// the access; 0 disables.  A space with access 00 is fetch for P and
// disabled for X and Y.
inline constexpr std::uint32_t BC_SPACE_X = 0x4;
inline constexpr std::uint32_t BC_SPACE_Y = 0x8;
inline constexpr std::uint32_t BC_SPACE_P = 0xC;
inline constexpr std::uint32_t BC_FETCH = 0x0;
inline constexpr std::uint32_t BC_READ = 0x1;
inline constexpr std::uint32_t BC_WRITE = 0x2;
inline constexpr std::uint32_t BC_READ_WRITE = 0x3;

// The two words that make a resuming DSP jump: jmp to the address in the
// second word.
inline constexpr std::uint32_t kJumpAbsolute = 0x0AF080;

}  // namespace kel2
