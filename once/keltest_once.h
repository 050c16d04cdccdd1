// KELTEST's own OnCE test and views, on the plain transfers of
// once/onceplain.h: stop the DSP, show its pipeline, address FIFO and core
// registers, let the operator look at DSP memory, and let it run on.
//
// Every line goes through Lprint: formatted into Sbuf, written to the log
// "once56.log" (opened for appending, "at") while Olog is set, and shown on
// standard output.  The prompt, "ERR" and the help lines of DSPOview go to
// the console only.  A register or word whose read failed shows as -1 in
// its field width (ffffffff, or ff, ffff, ffffff where the value is cut).
//
// testOnCE results: 0 done, 1 enterOnCE failed, 2-6 reading OPDBR, OPILR,
// OPABFR, OPABDR or the FIFO failed, 7 writing the saved latch back failed,
// 8 the final write with GO and EX failed.  Every way out closes the log and
// writes 0 to 0x348; after codes 2-8 the DSP stays halted (and a later
// testOnCE reports "OnCE already active").
//
// DSPOview reads operator lines until 'q':
//   i s:addr       show one word ("%06lx"); i alone: the next word
//   d s:addr [n]   dump n (hex, default 40, at most 200 hex) words, eight a
//                  line; d alone: the next block of the last size
// s is p, x or y; anything malformed prints "ERR"; any other command (an
// empty line too) prints the two help lines.  A line longer than 127
// characters is refused with "ERR".  The end of the input ends the view as
// 'q' does, so a script without 'q' cannot hang it.
//
// Modifier m0: getmblock's (r0)+ reads need linear addressing; when the
// halted program has m0 set otherwise, it is set to 0xFFFF for the block
// and written back after r0 (a failed m0 read leaves it alone).
#pragma once

#include <array>
#include <cstdint>

#include "board/dosfile.h"

namespace kel2 {

inline constexpr std::size_t kSbufChars = 512;
inline constexpr int kBlockWords = 512;
inline constexpr std::size_t kViewLineChars = 127;
inline constexpr const char* kOnceLogName = "once56.log";

// Memory spaces as getmblock takes them: added to its read instruction.
inline constexpr int kSpaceP = 0x00;
inline constexpr int kSpaceX = 0x40;
inline constexpr int kSpaceY = 0x80;

extern std::array<char, kSbufChars> Sbuf;
extern int Olog;
extern FilePtr flog;
extern std::uint32_t savePDB, savePIL;

// Prints Sbuf (to the log too while Olog is set); returns its length.
int Lprint();
// Formats into Sbuf (cut to fit) and prints it with Lprint.
int Lprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads n words (at most 512) of the space from a into DSPBUF; a failed
// read stores 0xFFFFFFFF.  Returns the number of words read.
int getmblock(int space, std::uint32_t a, int n);
// Register code r >> 8 through X:$FFFC; -1 when a transfer timed out.
std::uint32_t ONCErreg(std::uint32_t r);
// Every core register read live, between two dline lines.
void showallreg();
// The operator's memory view; 0 when the operator leaves.
int DSPOview();
// Stops the DSP, shows it, runs DSPOview, lets it go (see above).
int testOnCE(int log);
// testOnCE(1): the display KELTEST installs as dsp_debug_display.
void keltest_once_display();

}  // namespace kel2
