/*
 * Passes kel2vcd_main and the help text to kel2::run_program, whose result is the exit code; the
 * conversion itself is in kel2vcd_main.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/kel2vcd/kel2vcd.h"

namespace {

// kel2vcd_main compares its arguments with "-b" by itself, so an option added here needs a branch
// there as well.
constexpr kel2::HelpOption kOptions[] = {
    {"-b",
     "every vector as single-bit wires and keys as 1 us pulses, for viewers that read only "
     "single-bit wires (PulseView with libsigrok 0.5)"},
};

// The usage line is the same string that kel2vcd_main prints after a usage error.
const kel2::ProgramHelp kHelp{
    .name = "kel2vcd",
    .usage = kel2::kKel2vcdUsage,
    .summary =
        "Turns a timed trace (KEL2_TRACE written with KEL2_TRACE_TIME=1) into a Value Change Dump "
        "for a waveform viewer such as GTKWave or PulseView, timescale 1 us: a wire for each "
        "board control line written, the value and direction of each other port, the QRAM "
        "window's address and data, the interrupt flag, and key reads. OUT.vcd defaults to the "
        "trace's name with .vcd; - writes to standard output. It needs no board.",
    .options = kOptions,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::kel2vcd_main, kHelp); }
