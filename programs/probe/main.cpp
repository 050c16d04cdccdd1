/*
 * Passes the command line and a help record, which declares board and keyboard use, to run_program
 * with probe_main as the body.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/probe/probe.h"

namespace {

// The exit codes promised in the summary must stay in step with the return values of probe_main.
constexpr kel2::ProgramHelp kHelp{
    .name = "probe",
    .usage = "PROBE",
    .summary =
        "Watches the time counter that a DSP program (such as probe.lod, started with hostboot -R) "
        "keeps in the shared RAM window at segment CC00, about one line a second with the counter in "
        "seconds and the last value the board posted, while it hands the board a rising output value. "
        "When the counter stops it beeps and ends with exit code 1; a key ends it with 0.",
    .reaches = kel2::kBoard | kel2::kKeyboard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::probe::probe_main, kHelp); }
