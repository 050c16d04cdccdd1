// FPGA configuration: serially from a bitstream file, from a table built
// into the program, or by the FPGA itself from the board's PROM.
//
// Before a configuration the caller chooses the source through port 0x164
// (fpgamodePROM, fpgamodePC); after a successful one it runs the loopback
// check (fpgaloopback) and writes fpgamodePC for normal operation.  Every
// routine returns 0 when the FPGA is configured and 1 when not, after its
// message.
//
// Decisions where the board's programs left things open:
//  - The poll of INIT/ERR after the PROGRAM pulse is bounded: after
//    kInitPollLimit polls that saw it low the routine prints
//    "INIT/ERR stays low after reset\n" and returns 1 without sending data
//    (a healthy part clears within a few thousand polls).
//  - Text fields of the bitstream header longer than the 32-byte buffer are
//    cut to 31 characters; the rest of the field is read and dropped, so
//    files of newer tools with long design names still load.
//  - A file that ends before its data length is sent stops the transfer with
//    "end of file at %04x\n" and result 1; no byte past the end is sent.
//  - KELTEST's older loader counts in 16 bits, as it always did, but its
//    loop runs on the 32-bit length, so a long file cannot make it spin.
//  - The KELINIT routines wait with the microsecond delay (the 32-bit
//    program's platform), KELTEST's with the millisecond delay.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

namespace kel2 {

// Entry b is b with its bit order reversed.  Complete at program start.
extern std::array<std::uint8_t, 256> INV;
// Recomputes entries 0 to 254 (what KELINIT and KELTEST do at start).
void fillINV();

inline constexpr unsigned kInitPollLimit = 0xFFFF;  // polls of INIT/ERR after the PROGRAM pulse
inline constexpr unsigned kReadyPolls = 10000;      // polls of the ready bit per byte

// The header of a bitstream file (.bit).
struct BitHeader {
  std::array<char, 32> design{};  // each a zero-terminated text, cut to 31 characters
  std::array<char, 32> part{};
  std::array<char, 32> date{};
  std::array<char, 32> time{};
  std::uint32_t length = 0;  // bytes of configuration data that follow
};

// Reads and checks the header from the start of `f`, printing
// "Configuring from: %s", " for part %s", " - %s" and " %s\n" as the design
// name, part, date and time arrive.  0: `f` stands at the first data byte;
// 1: the header does not match (no message for it).
int bitheader_read(std::FILE* f, BitHeader& h);

// KELINIT: configures from bitstream file `name`.  Prints "Missing file %s\n"
// before touching the FPGA when it cannot be opened; a header that does not
// match returns 1 silently, without touching the FPGA.
int fpgaconfPC(const char* name);
// KELINIT: configures from `table`, bytes in PROM order (sent unchanged)
// with interrupts masked.  fpgaconfTAB() in fpga/fpgabits.h sends FPGABITS.
int fpgaconfTAB(std::span<const std::uint8_t> table);
// KELINIT: the FPGA loads itself from the PROM; 10000 checks of DONE, 1 ms apart.
int fpgaconfPROM();

// Writes HWxmode to port 0x164: the FPGA takes its configuration from the PROM.
void fpgamodePROM();
// Writes the complement of HWxmode: configuration from the PC, and normal
// operation after any configuration.
void fpgamodePC();
// Loopback check of the configured FPGA: port 0x178 bit 0 must show at port
// 0x179 bit 5, at 1 and at 0.  0 = passed; 1 = the 1 did not show; 2 = the 0 did not.
int fpgaloopback();

namespace keltest {
// KELTEST's bitstream file.
inline constexpr char fn[] = "c:\\kel2\\kel2x.bit";
// KELTEST's older loader: clears the FPGA first, then reads `fn` without
// its header (the data length at offset 64, the data from offset 68).
int fpgaconfPC();
// KELTEST's PROM configuration: 100 checks of DONE, about 100 ms.
int fpgaconfPROM();
}  // namespace keltest

}  // namespace kel2
