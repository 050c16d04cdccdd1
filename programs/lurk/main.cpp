/*
 * Starts the monitor by handing lurk_main and a constant help record to run_program, whose result
 * becomes the exit code. The record ties together the option and environment tables and the usage
 * text; the tables only describe, while lurk_startup() acts on the arguments.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/lurk/lurk.h"

namespace {

// Values are attached to their letter, and the entries show a sample value, not a fixed one.
constexpr kel2::HelpOption kOptions[] = {
    {"-r", "no reset of the transputer system at start"},
    {"-a", "analyse the system at start and show the registers it saved"},
    {"-l150", "the link adapter's base port in hex (default 250, or TRANSPUTER)"},
    {"-i13", "boot the iskip loader over link 1, then link 3 (up to four links 0-3)"},
    {"-p2", "a 16-bit T2 target (-p4, -p8: 32-bit)"},
    {"-w2", "16-bit words in link messages (-w4: 32-bit)"},
    {"-x12", "route over link 1, then link 2 through ROM monitors (at most five links)"},
    {"-ysym.tab", "the symbol table file, loaded at the first successful entry of the HYL analyser (TW)"},
    {"-3", "the alternative display layout (only together with -i)"},
    {"-u4", "address step of the auxiliary-device display, in hex"},
    {"-v", "the 43/50-line screen: clears a terminal, no effect elsewhere"},
    {"-h", "this usage text, exit code 5"},
    {"-?", "the same"},
};

// The number forms differ: -l250 is hex, but TRANSPUTER needs #250 for the same base, as a plain
// 250 there is decimal.
constexpr kel2::HelpEnv kEnv[] = {
    {"TRANSPUTER", "the link base: #hex or decimal (-l overrides it)"},
    {"LURKHI", "1: the 43/50-line screen"},
    {"KEL2_PRN", "the file ECHO PRN appends to"},
};

// Designated initializers must keep the order in which ProgramHelp declares its members. By the
// last-to-first reading, "-w2 -w4" ends with -w2 in force.
constexpr kel2::ProgramHelp kHelp{
    .name = "lurk",
    .usage = "Usage:\nLURK [-r][-l<n>][-i<n>][-p2|-p4][-w2|-w4][-y<file>]",
    .summary =
        "The transputer monitor: reads commands at the prompt \"LURK> \" (H lists them) and carries "
        "them out over a link adapter: memory display, change, fill and search, file loading, "
        "raw bytes, reset, analyse and error control, a transputer disassembler, and TW, the post-mortem "
        "analyser of a halted HYL kernel with its symbol table (prompt \"HYLmon> \"). Options are "
        "read from the last to the first, so the first of two conflicting ones wins.",
    .options = kOptions,
    .environment = kEnv,
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::lurk::lurk_main, kHelp); }
