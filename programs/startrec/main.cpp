/*
 * Entry point of the program: it passes the command line, startrec_main and the help record to the
 * shared run_program and returns that call's result as the exit code. The steps of the capture run
 * and their error messages are in startrec_main.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/startrec/startrec.h"

namespace {

constexpr kel2::ProgramHelp kHelp{
    .name = "startrec",
    .usage = "Use: startrec <t-file> <dsp-file>",
    .summary =
        "Starts a capture run on the KEL2 board: resets the board, boots the transputer network with the "
        "capture code of t-file (.btl added when it has no extension), boots the DSP with the capture "
        "program of dsp-file (.lod added likewise) and arms the capture. The board then records the bus "
        "cycles it watches until FETCHREC collects them into capt.bin. It uses the shared RAM window at "
        "segment CC00 whatever KELQRAM says.",
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::startrec::startrec_main, kHelp); }
