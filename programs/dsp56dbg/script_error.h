// dsp56dbg's error line for a script command: "dsp56dbg: line N: ..." on
// standard error.  Shared by the run-control and the data commands.
#pragma once

namespace kel2::dsp56dbg {

// The script line being run, set by whoever runs a line.
extern int ScriptLine;

// Prints the error line and returns false, so a command can `return fail(...)`.
bool fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kel2::dsp56dbg
