// Register and memory access on a DSP halted in debug mode, by feeding
// instructions through the OnCE program data bus register (once/onceport.h)
// and collecting results from the global data bus register.
//
// Reads feed a movep of the register or memory word to X:$FFFC, where the
// OnCE's global data bus register (RS 0x08) catches it; writes feed
// immediate moves into r0 and x0 and a store of x0 through (r0)+.  Command
// 0x5F repeats the last fed instruction, so each further word of a block
// costs one command byte and (for reads) one register read.  r0 and x0 are
// scratch and restored before an operation returns.
//
//   instruction word(s)                     used for
//   0x08C03C | code << 8                     register code -> X:$FFFC
//   0x08D87C, 0x08D8BC, 0x08D8FC             P:, X:, Y:(r0)+ -> X:$FFFC
//   0x60F400 value / 0x44F400 value          #value -> r0 / x0
//   0x445800, 0x4C5800, 0x075884             x0 -> X:, Y:(r0)+; movem x0 -> P:(r0)+
//   ((0x40 | d) << 16) | 0xF400, value       #value -> register below code 32
//   0x05F400 | code, value                   #value -> register from code 32 (movec)
//
// For the two-word immediate move, d is the code remapped into the split
// register field: 4-7 stay, 8-15 add 8, 16-23 add 16, 24-31 add 24 (x0
// 0x44F400, a1 0x54F400, r0 0x60F400, n0 0x70F400).
//
// Modifier m0.  The (r0)+ sequences need linear addressing.  Every memory
// operation therefore first reads m0 (code 32); when the halted program
// has it set for modulo or reverse-carry addressing (not 0xFFFF) it is set
// to 0xFFFF before the access and written back last.  When that read fails,
// m0 is left alone and the operation counts a time-out.  With m0 already
// linear, the transfers after the m0 read are exactly the ones listed
// above, in the order of the routines below.
//
// Results.  Every transfer of an operation is made in its order even when
// one times out; the result then says so: OnCErreg -1, OnCEwreg 1, the
// memory operations and OnCEgetallreg kOnceAccessFailed (2).  A space
// letter other than 'p', 'x' or 'y' (lower case only), a negative count or
// a count larger than the buffer returns 1 before any transfer; a count of
// 0 returns 0 without a transfer.
//
//     DSPregs r;
//     if (OnCEgetallreg(r, kAllRegisters) == 0) ...    // every register
//     std::array<std::uint32_t, 16> w;
//     if (OnCErmem('x', 0x0100, 16, w) == kOnceAccessFailed) ...
//     int lowest = OnCEloadDSP("prog", DSPBUF);         // prog.lod
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "once/debugrun.h"

namespace kel2 {

inline constexpr int kOnceAccessFailed = 2;
inline constexpr std::uint32_t kAllRegisters = 0xFFFFFFFFu;
inline constexpr std::uint16_t kNoLowestP = 0xFFFF;

// The instruction words fed (see the table above).
inline constexpr std::uint32_t kFeedRegToGdb = 0x08C03C;  // | code << 8
inline constexpr std::uint32_t kFeedReadP = 0x08D87C;
inline constexpr std::uint32_t kFeedReadX = 0x08D8BC;
inline constexpr std::uint32_t kFeedReadY = 0x08D8FC;
inline constexpr std::uint32_t kFeedStoreX = 0x445800;
inline constexpr std::uint32_t kFeedStoreY = 0x4C5800;
inline constexpr std::uint32_t kFeedStoreP = 0x075884;
inline constexpr std::uint32_t kFeedMovec = 0x05F400;  // | code, then the value

// The lowest P address the last OnCEloadDSP wrote with a DATA record;
// kNoLowestP when there was none.  Set to kNoLowestP before the file is
// opened, so a failed open (result 1) leaves kNoLowestP and can be told
// from a load whose lowest P address is 1.
extern std::uint16_t lowestP;
// Records of the last OnCEloadDSP whose transfers timed out.
extern int OnCEloadfails;

// The first word of the two-word immediate move into register `code`.
std::uint32_t immediate_move_word(int code);

// Register `r` (code, low six bits used) as a move reads it; -1 when the
// feeding write or the read timed out.
std::uint32_t OnCErreg(int r);
// Sets register `r` to v: 0 done, 1 when either transfer timed out.
int OnCEwreg(int r, std::uint32_t v);
// Reads the registers the mask selects into `r`: bit 1 X0, 0 X1, 3 Y0,
// 2 Y1, 4 A2, 5 A1, 6 A0, 7 B2, 8 B1, 9 B0, 10+i Ri/Ni/Mi (i = 0..7),
// 18 SR, 19 OMR, 23 LA, 24 LC, 20 SP, read in this order; other bits
// select nothing.  A failed read stores the low bits of -1.  0, or 2 when
// any read timed out.
int OnCEgetallreg(DSPregs& r, std::uint32_t mask);

// n words of `space` from a on into buf[0..n-1] (24 bits each).
int OnCErmem(char space, std::uint32_t a, int n, std::span<std::uint32_t> buf);
// buf[0..n-1] to `space` from a on.
int OnCEwmem(char space, std::uint32_t a, int n, std::span<const std::uint32_t> buf);
// n copies of v to `space` from a on: the store is fed once and repeated
// n - 1 times with command 0x5F.
int OnCEfillmem(char space, std::uint32_t a, int n, std::uint32_t v);

// Loads a .lod file (any extension given is replaced by ".lod"; drive and
// directory as given) into DSP memory through OnCE, with the grammar of
// dsp/lodfile.h.  Progress lines on standard error: "\tblk p:0100 l=3" per
// DATA record, "\tfill 123456 x:0010 l=4" per BLOCKDATA record, then
// "Loaded <fname as given> at P:<lowestP>".  A DATA record longer than
// `dspbuf` goes to the DSP in parts at consecutive addresses, one progress
// line per part.  A record of a space other than p, x or y is dropped after
// its progress line.  A record whose transfers timed out is followed by
// "OnCE transfer failed in p:0100" and counted in OnCEloadfails.  A record
// with no words still updates lowestP, as its progress line names it.
// Returns lowestP, or 1 when the file cannot be opened ("No file <path>").
int OnCEloadDSP(std::string_view fname, std::span<std::uint32_t> dspbuf);

}  // namespace kel2
