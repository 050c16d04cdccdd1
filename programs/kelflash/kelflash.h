// KELFLASH: writes a DSP program into a segment of the board's flash
// through the flash loader "flash.lod", and can restart the DSP from the
// flash.
//
//   KELFLASH file -s#segm [-e] [-g] [-m] [-n]
//
// Beyond the original program:
//  - -n (dry run) checks the file and prints what would be programmed,
//    "P:0000-P:04ff 1280 words, image crc32 1a2b3c4d" (the CRC-32 of the
//    16384-byte segment image, as `kel2sim status` shows it for a
//    programmed segment), without touching the board;
//  - before the segment is erased the file is read once quietly: a file
//    that does not open or read to its end ("File %s not loaded\n"), or one
//    with P words at P:1555 or above, which a segment cannot hold
//    ("%s: P:%04x does not fit a flash segment\n"), or one without any P
//    word ("%s: no P words, nothing to program\n": its image would only
//    erase the segment, which -e is for), ends with exit code 1 and the
//    segment untouched; -n says the same;
//  - a failed step of the dialogue ends as a run without -g does (DSP held
//    in reset, host-port boot source), with exit code 1 and no restart;
//  - the wait for the erase answer is bounded by 20 s of board time
//    ("no answer from flash.lod\n"); the other words of the dialogue wait
//    with the host port's own bound (dsp/hostport.h).
// Option letters are taken in either case.
#pragma once

#include <string>

namespace kel2::kelflash {

// Program state, as the program has always kept it.
extern std::string dataf;  // the load file; empty = none given
extern int erase;          // -e: erase only
extern int mon56;          // -m: DSPview after a good restart
extern int dryrun;         // -n: show what would be programmed, touch nothing

inline constexpr const char* kBanner = "KEL load Flash [May 01 1995 18:01:29]\n";
inline constexpr const char* kUsage = "Use: KELFLASH <file{.lod}> -s#segm <opt>\n";
inline constexpr const char* kLoader = "flash.lod";
inline constexpr unsigned kEraseAnswerMs = 20000;

// The file name with its extension replaced by ".lod".
std::string lod_name(const std::string& arg);

// Runs steps 1 to 6 of the dialogue for `file` and `segment`: 0 done,
// 1 failed (after its message).
int putflash(const std::string& file, int segment);

int kelflash_main(int argc, char** argv);

}  // namespace kel2::kelflash
