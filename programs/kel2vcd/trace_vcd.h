// A timed trace as a waveform (timescale 1 us):
//  - each board control line 0x160-0x167 that was written: a 1-bit wire
//    with the level of its bit 0 (T_RESET, DSP_RUN, FPGA_PROGRAM, ...);
//  - each other port access: a vector with the last value (8 bits, 16 for
//    a port also accessed as a word), named from the register map by the
//    direction (reads of 0x160 are FPGA_INIT), and beside it NAME_wr, 1
//    after a write and 0 after a read;
//  - QRAM window accesses: QRAM_ADDR (20-bit linear address), QRAM_DATA
//    and QRAM_wr;
//  - cli/sti: IF, the interrupt flag (0 after cli, 1 after sti);
//  - key reads (getch): the event KEY and the vector KEY_CODE.
// Delays and key tests only move time.  Signals that never change are not
// declared; the dump ends at the last line's time.
#pragma once

#include <cstdio>
#include <vector>

#include "capture/vcd_writer.h"
#include "programs/kel2vcd/trace_reader.h"

namespace kel2 {

// False when a write to `out` failed.
bool trace_to_vcd(const std::vector<TraceOp>& ops, std::FILE* out, const VcdOptions& opt);

}  // namespace kel2
