/*
 * Passes the command line and a help record to run_program and returns its result as the process
 * status. The two tables below feed that record, which holds descriptive text only: no option is
 * parsed here, and the tests run from keltest_main. An option changed there therefore needs its
 * row, and often the summary, changed here by hand.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/keltest/keltest.h"

namespace {

// Letters are case-sensitive: -c asks for the capture steps, -C repeats the cycles. The rows for
// -b, -e and -u spell out the '-' form because those three start switched on.
constexpr kel2::HelpOption kOptions[] = {
    {"-a", "DSP test 4 (the MPU-401-style ports) in each cycle"},
    {"-b", "DSP test 1 (host interface and boot) in each cycle; on by default, -b- leaves it out"},
    {"-c", "capture steps of the FPGA test and the shared-RAM dump of the DSP capture test"},
    {"-C", "repeat the cycles until a key is pressed ('o': OnCE display, then on); clears -p"},
    {"-e", "OnCE display on a DSP failure; on by default, -e- prints the host registers instead"},
    {"-i", "IDE test before the cycles"},
    {"-l", "link adapter loopback (needs a loopback plug)"},
    {"-m", "DSP memory console when the cycles end"},
    {"-o", "OnCE test in each cycle"},
    {"-p", "pause after each step"},
    {"-r", "reconfigure the FPGA from c:\\kel2\\kel2x.bit"},
    {"-rp", "reconfigure the FPGA from its PROM; -rp- switches it off"},
    {"-s", "a tally line at the end; exit code 2 when any test failed"},
    {"-T", "forty repetitions of DSP tests 1 to 3 per cycle"},
    {"-u", "DSP test 3 (codec and OPL2) in each cycle; on by default, -u- leaves it out"},
};

constexpr kel2::HelpEnv kEnv[] = {
    {"KELQRAM", "the QRAM window segment: C800, CC00 or D000"},
};

// Designated initializers must keep the member order of ProgramHelp, so a new entry cannot go just
// anywhere. kOptions and kEnv have static storage, so they stay valid for as long as this record
// refers to them.
constexpr kel2::ProgramHelp kHelp{
    .name = "keltest",
    .usage = "Use: KELTEST [options]",
    .summary =
        "Bench test of a board: checks the board, shows the FPGA lines, configures the FPGA when it is "
        "not configured or an option asks, checks its register loopback, tests the QRAM and the link "
        "adapter, optionally the IDE interface, then runs test cycles (the FPGA capture and interrupt "
        "test and DSP tests 1 to 4, each booting a DSP test program from c:\\kel2\\lod) and optionally "
        "opens the DSP memory console. A trailing '-' switches an option off; arguments are read from "
        "the last to the first, so the leftmost of two conflicting options wins. Exit code 0 after the "
        "cycles (also after a failed IDE test), 1 when the board is missing or its FPGA cannot be "
        "configured, 255 when memory runs out; with -s, 2 when a test failed.",
    .options = kOptions,
    .environment = kEnv,
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::keltest::keltest_main, kHelp); }
