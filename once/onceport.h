// The OnCE port of the DSP56002 as the OnCE library reaches it: the masked
// transfer routines, the debug request and the host-port idle boot.
//
// A command byte (bit 7 read, bit 6 GO, bit 5 EX, bits 4-0 register select)
// goes out alone; a 24-bit word follows or comes back most significant byte
// first.  The masked routines keep the PC's interrupts off from just before
// the first shift start of a transfer until its last shift is done, write
// the shift start with the byte just placed (0 for the last byte of a word
// and for reads), and release the debug request (0x348 <- 0) right before
// the last shift of every word.  Limits are status reads: 65535 for a
// command acknowledge, 20000 for a data acknowledge, 34464 for the debug
// request's, 10000 for host-port readiness in OnCEfakeboot, and 10000 for
// each shift (see once/oncewait.h).
//
// Reads return kOnceTimeout (-1, which no 24-bit word equals) on a time-out;
// sending routines return 1.  Usage:
//
//     if (enterOnCE(0) == 0) {
//       std::uint32_t pdb = OnCErdat(0x09);     // command 0x89, three reads
//       OnCEwdat(0x09, 0x000000, 1);            // write OPDBR, await the ack
//     }
#pragma once

#include <cstdint>

namespace kel2 {

inline constexpr std::uint32_t kOnceTimeout = 0xFFFFFFFFu;
inline constexpr long kOnceCommandPolls = 65535;
inline constexpr long kOnceDataPolls = 20000;
inline constexpr long kOnceRequestPolls = 34464;
inline constexpr long kFakebootPolls = 10000;
inline constexpr std::uint8_t kFakebootReadyMask = 0xF2;
inline constexpr int kFakebootWords = 512;

// 1 while this program holds the DSP in debug mode (set by enterOnCE).
extern int in_debug_mode;

int send_command(std::uint32_t n);
int send_data24(std::uint32_t v, int ack);
std::uint32_t get_data24(int ack);
// Reads OnCE register `reg` (bit 7 set by the routine); the word read is
// never acknowledged.
std::uint32_t OnCErdat(std::uint32_t reg);
// Sends `reg` as a complete command byte, then the word.
int OnCEwdat(std::uint32_t reg, std::uint32_t v, int ack);

// 1 when the OnCE status shows the debug state (status & 7 == 4).
int OnCEreq();
// The two chip status bits.
int OnCErunmode();
// Brings the DSP into debug mode (through a reset when `reset` is set):
// 0 done, 1 no acknowledge, -1 in_debug_mode already set (no port access).
int enterOnCE(int reset);

// The word OnCEfakeboot sends for P address i (0 for most).
std::uint32_t fakeboot_word(int i);
// Sends the 512-word idle program into a DSP just started in host-bootstrap
// mode: 0 sent, 1 the host port was not ready ("boot:#%d" on stderr).
int OnCEfakeboot();

}  // namespace kel2
