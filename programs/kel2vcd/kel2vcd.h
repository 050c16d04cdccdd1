// kel2vcd: a timed trace (KEL2_TRACE with KEL2_TRACE_TIME=1) as a Value
// Change Dump for a waveform viewer (GTKWave, PulseView).
//
//   kel2vcd [-b] TRACE [OUT.vcd]
//
// OUT defaults to TRACE with its extension replaced by ".vcd" (or ".vcd"
// added); "-" writes to standard output.  -b writes every vector as its
// single-bit wires and key events as 1 us pulses, for viewers that read
// only single-bit wires (libsigrok 0.5, as PulseView on Debian 12 uses).
// Exit codes: 0 done; 1 after a message on stderr: a usage error, a trace
// that cannot be read, an untimed or malformed line ("kel2vcd: TRACE:LINE:
// ..."), an output that cannot be written (then removed).
#pragma once

namespace kel2 {

extern const char kKel2vcdUsage[];

int kel2vcd_main(int argc, char** argv);

}  // namespace kel2
