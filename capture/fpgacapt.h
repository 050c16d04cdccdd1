// fpgacapt.bin, written by the board test's FPGA capture test: no header;
// the elements of the I/O-mode capture (4095 of them), then the elements of
// the IRQ-mode capture (as many as were captured, at most 4096), each in its
// stored form (captelem.h).  The test writes each part with
// capt_write_elems as soon as it is complete.
//
// The reader splits a file into the two parts.  It takes any bytes: a file
// shorter than the I/O part, or one with an odd byte at the end, gives the
// complete elements it holds; elements beyond the largest IRQ part are
// not taken.  The result says which case it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "capture/captelem.h"

namespace kel2 {

inline constexpr std::size_t FPGACAPT_IO_ELEMS = 4095;
inline constexpr std::size_t FPGACAPT_IRQ_MAX = 4096;
inline constexpr std::size_t FPGACAPT_MAX_BYTES = (FPGACAPT_IO_ELEMS + FPGACAPT_IRQ_MAX) * CAPT_ELEM_SIZE;

struct FpgaCapt {
  std::vector<CaptElem> io;   // I/O-mode elements, up to 4095
  std::vector<CaptElem> irq;  // IRQ-mode elements, up to 4096
};

// Results of the readers.
inline constexpr int FPGACAPT_OK = 0;          // complete, as the test writes it
inline constexpr int FPGACAPT_SHORT = 1;       // fewer than 4095 elements, or an odd last byte
inline constexpr int FPGACAPT_LONG = 2;        // more bytes than both parts can hold
inline constexpr int FPGACAPT_READ_ERROR = 3;  // the file could not be read

int fpgacapt_parse(std::span<const std::uint8_t> bytes, FpgaCapt& out);

// Reads the file from its current position: at most one byte more than the
// largest file, so a huge file is never read whole.
int fpgacapt_read(std::FILE* f, FpgaCapt& out);

}  // namespace kel2
