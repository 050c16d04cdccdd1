// FETCHREC: ends a capture run.  It switches the capture off, holds the DSP
// in reset, asks the capture code for its data (window byte 0x201 <- 2 at
// segment 0xCC00), receives the 4-byte count and that many bytes over the
// link into capt.bin, and restarts the processors (DSP from its ROM/flash,
// transputer reset).
//
// Decisions where the original leaves it open or goes wrong:
//  - Only bytes that came over the link are stored: a key that ends the
//    wait for a byte stores nothing (the original stored the 0xFF its link
//    read returned).
//  - A transfer ended by a key before the count keeps "\nDone\n" and the
//    file of what came, then says "Stopped after %lu of %lu bytes\n" on
//    standard error and ends with exit code 1; a key before the count was
//    complete says "Stopped before the byte count\n" (standard error),
//    keeps an empty capt.bin, exit 1.
//  - capt.bin that cannot be created: "Cannot create capt.bin: <reason>;
//    the capture goes on\n" (standard error), before anything is stopped,
//    exit 1; one that cannot be written in full: "Cannot write capt.bin\n",
//    the restart writes still run, exit 1.
//  - No link adapter (a status register with any of bits 2-7 set, as an
//    empty slot reads 0xFF): "No link adapter answers at port 0x150
//    (status %02x)\n" (standard error), no file, exit 1.  The output status
//    is read before the capture is stopped, so a missing adapter stops
//    nothing; the input status is checked at each poll for the answer.
#pragma once

#include <cstddef>

namespace kel2::fetchrec {

inline constexpr long kAnswerPolls = 1000000;
inline constexpr std::size_t kFetchBuffer = 1024;

int fetchrec_main(int argc, char** argv);

}  // namespace kel2::fetchrec
