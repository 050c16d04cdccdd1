// dsp56dbg: halt, step, break and resume the DSP56002 through its OnCE port
// from a script on standard input (one command a line, '#' starts a
// comment):
//
//   halt [reset]   stop the DSP (through a reset with "reset") and show the
//                  instruction it stopped at; a DSP held in reset cannot
//                  answer the request, and halt alone then says so
//   go [ADDR]      let it run where it stopped, or from P:ADDR (hex)
//   step [N]       run N instructions (default 1, at most 65536) one at a
//                  time: each as it is about to run, then the registers it
//                  changed (coreview.h), then where it stopped; a DSP
//                  that stopped for another reason than the trace ends it
//                  early.  No key is looked for: a step is not a wait, and
//                  a long stretch is a breakpoint and run
//   break p|x|y r|w|rw|f LO [HI] [COUNT]
//                  set the memory breakpoint for the next runs: space,
//                  access (f: instruction fetch, P only), inclusive hex
//                  limits, the COUNTth match stops (default 1)
//   break off      no breakpoint for the next runs
//   run            run to the breakpoint, or (none set) until the DSP stops
//                  by itself (a debug instruction); a key halts it where it
//                  is; then "stopped (breakpoint)", "(debug instruction)",
//                  "(key)" and the instruction it stopped at
//   where          the stopped instruction and the last five addresses
//   status         the OnCE status and, when halted, the status register
//   idle           reset into the host bootstrap, send the idle program,
//                  halt it
//   quit           end (also at the end of the input)
//   regs, reg, mem, write, fill, load, dis
//                  registers and memory of the halted DSP (datacmds.h)
//
// The board check comes first.  Errors are "dsp56dbg: line N: ..." on
// standard error and make the exit code 1; the library's own progress lines
// go to standard error too.  On quit with the DSP halted, the saved
// instruction latch and program data bus words are written back without GO,
// so the next run reads the true stop state.
#pragma once

#include <string>

namespace kel2::dsp56dbg {

int dsp56dbg_main(int argc, char** argv);
// Runs one script line; false when it failed (the message is printed).
// Sets `quit` on the quit command.
bool run_line(const std::string& line, int lineno, bool& quit);
// The end of a session: the write-back for a halted DSP.
void finish();

}  // namespace kel2::dsp56dbg
