// The board self-tests: QRAM window search and test, link adapter test,
// transputer memory test.  The callers print the verdict lines.
#pragma once

#include <cstdint>

#include "board/platform.h"

namespace kel2 {

// KELINIT's form: searches the window (C8000, CC000, D0000) through the
// port 0x306 mirror when `qram` is 0, else tests the one given ("Memory
// test" / "Environment", " says QRAM at %08lx " with the linear address);
// five passes over the first 1024 bytes with 0xAA, offsets, 0xFF, 0.
// 0 = window found and tested, 1 = none found or a byte failed.
int memtest(std::uint32_t& qram);

// KELTEST's form: always searches (a window chosen through KELQRAM is
// replaced), prints the far pointer, and its third pass writes 0x55.
int memtest(FarPtr& qram);

// Result of C012test with the loopback: a byte that came back different.
// Distinct from success so that the caller can report it.
inline constexpr int kC012LoopbackMismatch = 4;

// Resets the transputer (and with it the adapter) and checks the adapter's
// registers: 0 = correct, 1 = status after reset wrong, 2 = input interrupt
// enable does not read back, 3 = output interrupt enable does not read back.
// With `loopback` (KELTEST's -l) sends the values 0-255 through a loopback
// plug afterwards; a value that comes back different gives
// kC012LoopbackMismatch.  `newline` ends the "C012:" line (KELTEST).
int C012test(bool loopback = false, bool newline = false);

// Pokes two words into the transputer's on-chip memory over its link and
// peeks them back: 0 = both read back, 1 = a word differed.
int T_test();

}  // namespace kel2
