// STARTREC: prepares a capture run.  It checks the board, resets it, clears
// the control area of the shared RAM (window at segment 0xCC00), boots the
// transputer network with the capture code (a .btl file), boots the DSP
// with its capture program (a .lod file) and arms the capture: window byte
// 0x201 <- 1, port 0x162 <- 1, FPGA control 0xA0.  Then it exits; the
// capture goes on by itself until FETCHREC collects it.  Before the reset
// it reads the link adapter's two status ports: with any of bits 2-7 set
// (no adapter answers) it says "No link adapter answers at port 0x150
// (status %02x %02x)\n" on standard error and ends with exit code 1, the
// board untouched; the boot would otherwise send into nothing and succeed.
#pragma once

#include <cstdint>
#include <string>

#include "board/platform.h"

namespace kel2::startrec {

inline constexpr FarPtr kCaptureWindow{0xCC00, 0};
inline constexpr std::uint16_t kRunControl = 0x201;
inline constexpr std::uint16_t kCodeStatus = 0x200;
inline constexpr std::size_t kDspbufBytes = 32768;

// STARTREC t-file dsp-file: exit code 0 when the capture is armed, 1 when
// a step failed (with its message).
int startrec_main(int argc, char** argv);

// The host bootstrap takes the first 512 words of the image, P:0000-01FF:
// a DSP file with P words beyond them would boot cut short, one without
// a P word would boot nothing, and either would leave a capture that
// seems armed.  Reads the file quietly before the board is touched; for
// such a file says "<file> line <n> (_DATA P:01f0): P:0200 and up lie
// beyond P:01ff, the last word the host bootstrap loads" or "<file>: no P
// words, nothing for the DSP to run" on standard error and gives false
// (STARTREC then says "DSP boot failed", exit 1).  True for a file that
// does not open or read: the boot after the transputer's reports that.
inline constexpr std::uint32_t kBootstrapWords = 512;
bool dsp_file_boots(const std::string& path);

// The allocation of DSPBUF's 32768 bytes; a seam for the test of the "Out
// of memory" path (DSPBUF itself is the DSP library's image here, so on the
// host the allocation is of the program's own room for it).
extern bool (*dspbuf_alloc)();

}  // namespace kel2::startrec
