/*
 * Hands the command line, fetchrec_main and the help text to run_program, whose result becomes the
 * process exit code.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/fetchrec/fetchrec.h"

namespace {

// The keyboard is listed beside the board because a key press ends a transfer that has stalled on
// the link.
constexpr kel2::ProgramHelp kHelp{
    .name = "fetchrec",
    .usage = "FETCHREC",
    .summary =
        "Ends the capture run that STARTREC started: switches the capture off, asks the transputer "
        "network for what it collected and writes it unchanged to capt.bin in the current directory "
        "(a dot per 1024 bytes), then restarts the DSP from its ROM/flash and resets the transputer. "
        "Any key ends a stalled transfer; the file then holds what came and the exit code is 1.",
    .reaches = kel2::kBoard | kel2::kKeyboard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::fetchrec::fetchrec_main, kHelp); }
