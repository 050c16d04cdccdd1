/*
 * Hands the command line to capt2vcd_main through run_program, with the help text and the option
 * list that describe the program. The result becomes the exit code. kOptions is only the
 * description of -b; the option itself is read in capt2vcd_main.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/capt2vcd/capt2vcd.h"

namespace {

constexpr kel2::HelpOption kOptions[] = {
    {"-b", "every vector as its single-bit wires, for viewers on libsigrok 0.5 (PulseView, sigrok-cli)"},
};

constexpr kel2::ProgramHelp kHelp{
    .name = "capt2vcd",
    .usage = "usage: capt2vcd [-b] CAPT.BIN [OUT.vcd]",
    .summary =
        "Writes a capture file (capt.bin, as FETCHREC collects it) as a Value Change Dump that GTKWave "
        "and PulseView open: timescale 1 us, per channel 0-3 the signals data (8 bits), ab (3 bits), rw "
        "and err. Each element is placed at its block's time plus its index in the block, in "
        "microseconds. OUT defaults to the input's name with .vcd. It needs no board.",
    .options = kOptions,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::capt2vcd_main, kHelp); }
