// hylpm: post-mortem analysis of a halted HYL system away from the bench,
// as gdb works on a core file.
//
//   hylpm save FILE [-l BASE] [-x ROUTE] [LENGTH]   target memory from mostneg
//                                                   into an image (LENGTH hex,
//                                                   default 10000)
//   hylpm FILE [-y SYMBOLS]                         LURK's analyser on the image
//
// The image is the target's memory as raw bytes from 0x80000000, little-
// endian words, nothing else: save reads it with LURK's link layer, peeks
// only (no reset, no analyse, nothing written), through a route of ROM
// monitors when -x names one.  The analyser's reads are then served from the
// file (LURK's tpeek_source); a word beyond its end reads 0.  Of LURK's
// commands a line handed back by the analyser may run those that only read
// (R, RW, RB, D, DW, DB, DS, L, WKS, U, SL, H, ?); X and Q end hylpm, TW enters
// the analyser again, every other command and every reset the analyser asks
// for is answered with one line.  Exit codes: 0 after X, Q or the end of
// the input; 1 for a usage error, a file that cannot be read or written, an
// image in which the analyser's first entry finds no HYL system ("hylpm: no
// HYL system the analyser can read in FILE"), or a standard input that
// cannot be read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kel2::hylpm {

inline constexpr std::uint32_t kImageBase = 0x80000000u;
inline constexpr std::uint32_t kDefaultLength = 0x10000;
inline constexpr std::uint32_t kMaxLength = 0x800000;  // the 8 MB the analyser's pointers may reach

// The image a run serves reads from.
void set_image(std::vector<std::uint8_t> bytes);
std::uint32_t image_peek(std::uint32_t addr);

int hylpm_main(int argc, char** argv);

}  // namespace kel2::hylpm
