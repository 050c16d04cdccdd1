/*
 * Hands the command line to bittab_main through run_program, together with the help text kHelp,
 * and returns the result as the exit code. The conversion itself happens behind bittab_main.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/bittab/bittab.h"

namespace {

constexpr kel2::ProgramHelp kHelp{
    .name = "bittab",
    .usage = "Use: BITTAB <file>.mcs",
    .summary =
        "Turns an FPGA configuration PROM file in Intel hex form (.mcs) into fpgabits.i in the "
        "current directory: the C source of the byte table FPGABITS from which KELINIT -rt "
        "configures the FPGA. The file's extension is always replaced by .mcs. It needs no board.",
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::bittab_main, kHelp); }
