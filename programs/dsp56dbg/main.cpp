/*
 * Supplies the program's help text and its entry point. The command rows and the summary are
 * constant data that main passes to run_program together with dsp56dbg_main, which does the work.
 * The rows take no part in parsing: run_line and run_data_command decide which commands exist, so
 * a command added or changed there needs its row here edited by hand.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/dsp56dbg/dsp56dbg.h"

namespace {

// Each row pairs a command's syntax with its description. Limits and defaults are repeated here as
// plain text: the 65536 for step, for one, is kMaxSteps in dsp56dbg.cpp and does not follow it
// when that changes.
constexpr kel2::HelpOption kCommands[] = {
    {"halt [reset]", "stop the DSP (through a reset with \"reset\") and show the instruction it stopped at"},
    {"go [ADDR]", "let it run where it stopped, or from P:ADDR (hex)"},
    {"step [N]",
     "run N instructions (default 1, at most 65536) one at a time, showing each and the registers it "
     "changed, then where it stopped"},
    {"break p|x|y r|w|rw|f LO [HI] [COUNT]",
     "memory breakpoint for the next runs: space, access (f: instruction fetch, P only), inclusive hex "
     "limits, the COUNTth match stops (default 1)"},
    {"break off", "no memory breakpoint for the next runs"},
    {"run",
     "run to the breakpoint, or until the DSP stops by itself (a debug instruction); a key halts it; "
     "shows why it stopped and where"},
    {"where", "the stopped instruction and the last five addresses executed"},
    {"status", "the OnCE status and, when halted, the status register"},
    {"idle", "reset into the host bootstrap, send the idle program and halt it"},
    {"regs",
     "the whole core: the OnCE record, A and B as A2:A1:A0, X, Y, R/N/M, SR with its bits named, OMR, SP, "
     "SSH/SSL, LA, LC, and the stopped instruction"},
    {"reg NAME [VALUE]", "show one register (or a, b, x, y), or set it to VALUE (hex)"},
    {"mem p|x|y ADDR [N]", "show N words (decimal, default 8) of memory from ADDR (hex), eight a line"},
    {"write p|x|y ADDR V...", "store the words V (hex) from ADDR on"},
    {"fill p|x|y ADDR N V", "store N (decimal) copies of V from ADDR on"},
    {"load FILE",
     "load FILE.lod (any extension replaced; the rest of the line, spaces included) through OnCE and show its "
     "lowest P address"},
    {"dis [ADDR [N]]", "disassemble N instructions (default 8) of P memory from ADDR; alone, the stopped one"},
    {"quit", "end (also at the end of the input)"},
};

// Designated initialisers must stay in the order in which ProgramHelp declares its members. The
// keyboard flag is there beside the board's because a key ends run.
constexpr kel2::ProgramHelp kHelp{
    .name = "dsp56dbg",
    .usage = "Use: dsp56dbg < script",
    .summary =
        "Halts, steps, breaks and resumes the board's DSP56002 through its OnCE port, and reads and "
        "writes its registers and memory, one command a line from standard input ('#' starts a "
        "comment). Errors name their line and make the exit code 1. On quit with the DSP halted "
        "the saved pipeline words are written back without GO, so the next run reads the true "
        "stop state.",
    .options_title = "Commands:",
    .options = kCommands,
    .reaches = kel2::kBoard | kel2::kKeyboard,
};

}  // namespace

// dsp56dbg_main refuses any argument of its own, so commands reach it through standard input
// alone.
int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::dsp56dbg::dsp56dbg_main, kHelp); }
