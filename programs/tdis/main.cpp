/*
 * Passes the command line, the tdis_main entry point and a constant help record to run_program,
 * whose result becomes the exit status.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/tdis/tdis.h"

namespace {

// Help text only: tdis_main parses the arguments with its own literals, so a changed option or
// default has to be edited there too.
constexpr kel2::HelpOption kOptions[] = {
    {"-a ADDR", "the address of the first byte of a raw file, hex (default 80000070)"},
    {"-n LINES", "at most LINES lines per listing (decimal)"},
    {"-w2", "a 16-bit target: listings start at 8048"},
};

constexpr kel2::ProgramHelp kHelp{
    .name = "tdis",
    .usage = "usage: tdis FILE [-a ADDR] [-n LINES] [-w2]",
    .summary =
        "Lists transputer code offline, line for line as LURK's U command lists it. A .btl boot "
        "file is split into its boot stages (a length byte and that many bytes, up to a length "
        "below 2 or the end), each listed from MemStart under a header line; any other file is "
        "raw code. Every byte is listed: unlike U, tdis does not stop at zero words.",
    .options = kOptions,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::tdis::tdis_main, kHelp); }
