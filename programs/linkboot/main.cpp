/*
 * Hands the command line to linkboot_main through run_program, together with the help record that
 * describes the command.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/linkboot/linkboot.h"

namespace {

// The summary restates behaviour coded in btl_path and linkboot_main, so a change to the default
// extension or the messages there belongs here too.
constexpr kel2::ProgramHelp kHelp{
    .name = "linkboot",
    .usage = "LINKBOOT [file]",
    .summary =
        "Resets the transputer network on the KEL2 board and, given a boot file, boots it through the "
        "card's link adapter: a file name without an extension gets .btl. A failed boot prints nothing "
        "and ends with exit code 1; without an argument it prints \"Transputer reset\". The board check "
        "needs KELQRAM on a board whose FPGA mode can be switched.",
    .environment = {},
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::linkboot::linkboot_main, kHelp); }
