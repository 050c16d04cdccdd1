/*
 * Program entry of dis56: main passes the command line, the command function dis56_main and the
 * help record kHelp to run_program and returns its result as the exit code. The record gathers the
 * usage text kDis56Usage, a summary and the option table below.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/dis56/dis56cmd.h"

namespace {

constexpr kel2::HelpOption kOptions[] = {
    {"-S FILE", "write the whole load file as source that a56 assembles back into the same words"},
    {"-w WORD...", "disassemble these program words (hex, 1 to 6 digits); the rest of the line is words"},
    {"-a ADDR", "with -w: the P address (hex) of the first word, default 0"},
    {"-h", "print the usage text (-? likewise)"},
};

const kel2::ProgramHelp kHelp{
    .name = "dis56",
    .usage = kel2::kDis56Usage,
    .summary =
        "Disassembles DSP56000 program code: the P records of a load file, one instruction a line "
        "with its address and words, or program words given on the command line. It needs no "
        "board.",
    .options = kOptions,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::dis56_main, kHelp); }
