/*
 * Passes irqhook_main and the help text to kel2::run_program, whose result is the exit code; the
 * installing itself is all in irqhook_main.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/irqhook/irqhook.h"

namespace {

// The summary restates the steps of irqhook_main, so a change to those steps needs a change here.
constexpr kel2::ProgramHelp kHelp{
    .name = "irqhook",
    .usage = "Use: IRQHOOK",
    .summary =
        "Installs a resident IRQ 9 handler that forwards each bus element the FPGA captures to the "
        "link (event byte, then data byte), enables IRQ 9, disables the NMI and switches the capture "
        "to one interrupt per element. Run again, it finds its handler by its signature and only "
        "renews the settings. No arguments, no output.",
    .options = {},
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::irqhook::irqhook_main, kHelp); }
