/*
 * Starts the board bring-up: run_program receives the command line, kelinit_main and the help
 * record built here from the option and environment tables.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/kelinit/kelinit.h"

namespace {

// The leftmost wins for each source separately: "-rf- -rf" ends with the file source off. If
// several sources stay on, kelinit_main takes the PROM first, then the file, then the table,
// whatever their order.
constexpr kel2::HelpOption kOptions[] = {
    {"-rt", "configure the FPGA from the table built into the program"},
    {"-rf", "configure the FPGA from the bitstream file (default kel2x.bit)"},
    {"-rp", "configure the FPGA from the PROM on the board"},
    {"-r", "-r followed by anything else, or nothing: as -rt"},
    {"-rt-", "cancel -rt"},
    {"-rf-", "cancel -rf"},
    {"-rp-", "cancel -rp"},
    {"-r-", "cancel -rt, as -rt- does"},
    {"-p", "accepted as the other board programs take it; no effect here"},
    {"-p-", "accepted; no effect"},
};

constexpr kel2::HelpEnv kEnv[] = {
    {"KELQRAM", "the QRAM window segment: C800, CC00 or D000"},
};

// Exit code 1 covers a board not found and a failed FPGA configuration or loopback; a failing
// QRAM, C012 or T425 test or DSP start leaves it 0.
constexpr kel2::ProgramHelp kHelp{
    .name = "kelinit",
    .usage = "Use: KELINIT [options] [file]",
    .summary =
        "Brings the board up after power-on: detects it, resets it, configures the FPGA from the "
        "source named by an option (without one it only checks the FPGA), identifies the FPGA, "
        "tests the QRAM, the link adapter and the root transputer, and starts the DSP from its "
        "ROM/flash. The exit code says whether the board came up. Arguments are read from the "
        "last to the first, so the leftmost of two conflicting options wins; a file names the "
        "bitstream for -rf.",
    .options = kOptions,
    .environment = kEnv,
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::kelinit::kelinit_main, kHelp); }
