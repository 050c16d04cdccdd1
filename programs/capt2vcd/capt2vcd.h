// capt2vcd: a capture file (capt.bin) as a Value Change Dump for waveform
// viewers (GTKWave, PulseView), in the way sigrok exports its captures:
// timescale 1 us, one scope "capture", per channel 0-3 the signals
// chN.data (8 bits), chN.ab (3 bits), chN.rw and chN.err.
//
// Time of an element: its block's time (64 us units) in microseconds plus
// the element's index within the block, so the elements of a block follow
// one another a microsecond apart, as bus cycles of the board at its bus
// speed do.  A block whose time lies before the last element written (an
// overlapping or damaged file) has its elements placed at that last time,
// since a VCD's times never go back.  An element equal to the last one of
// its channel changes no signal, as VCD has no repeated values.  With -b
// every vector is written as its single-bit wires (chN.data.0 ...), for
// viewers built on libsigrok 0.5, whose VCD reader stops at a vector.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kel2 {

// Writes the VCD of the capture file `in` to `out`.  False when the output
// could not be written; `elements` gets the number of elements read.
bool capt_to_vcd(std::FILE* in, std::FILE* out, std::uint64_t& elements, bool split = false);

// capt2vcd [-b] CAPT.BIN [OUT.vcd]: OUT defaults to the input's name with .vcd.
int capt2vcd_main(int argc, char** argv);
extern const char kCapt2vcdUsage[];

}  // namespace kel2
