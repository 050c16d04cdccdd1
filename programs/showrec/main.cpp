/*
 * Hands showrec_main and its help text to run_program, whose result becomes the exit code of the
 * process.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/showrec/showrec.h"

namespace {

// Adjacent literals join without a separator, so each piece of the summary but the last ends in a
// space.
constexpr kel2::ProgramHelp kHelp{
    .name = "showrec",
    .usage = "Use: SHOWREC capture-file",
    .summary =
        "Turns a capture file (capt.bin, as a capture run collects it) into the listing capt.log "
        "in the current directory: a header with the time of each block and one line per "
        "captured bus element. Without an argument, or when the file cannot be opened, it ends "
        "with exit code 1 and prints nothing. It needs no board.",
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::showrec_main, kHelp); }
