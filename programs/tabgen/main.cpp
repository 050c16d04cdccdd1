/*
 * Passes the command line to run_program, along with tabgen_main, which does the work, and a
 * constant help record that holds the program's name, usage line and summary.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/tabgen/tabgen.h"

namespace {

constexpr kel2::ProgramHelp kHelp{
    .name = "tabgen",
    .usage = "Use: TABGEN [source [dest [tabname]]]",
    .summary =
        "Turns a DSP load file (.lod, default vesp56.lod) into a C source fragment (default "
        "vesp56.i) declaring one byte array (default DSPTAB) that holds every data word of the "
        "program, three bytes per word, so that a PC program can carry the DSP program. It needs "
        "no board.",
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::tabgen_main, kHelp); }
