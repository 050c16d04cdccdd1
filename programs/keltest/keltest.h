// KELTEST, the bench test of a KEL2 board: board check, FPGA lines and
// (re)configuration, register loopback, QRAM and link adapter tests, the
// optional IDE test, then test cycles (the FPGA capture and interrupt test
// and the DSP tests), and at the end the optional DSP memory console.
//
// Options begin with '-' or '/'; the second character selects, a third '-'
// switches off; -rp is told from -r by its third character and switched by
// its fourth.  The arguments are read from the last to the first, so the
// leftmost of two conflicting options wins; switching -C on clears -p at
// that moment.  Exit codes: 0 after the cycles (and after a failed IDE
// test), 1 when the board is not found or its FPGA configuration fails,
// 255 when a buffer cannot be allocated (no message).
//
// Beyond the original set, -s (an unused letter) prints one tally line at
// the end, each test's failures and runs and the number of cycles:
//   "Tally: memory 0/1, C012 0/1, IDE 0/0, test 1 0/1, test 2 0/1,
//    test 3 0/1, test 4 0/0, OnCE 0/0, capture 0/1; 1 cycles\n"
// (one line), and makes the exit code 2 when any test failed, so that an
// unattended -C soak run ends with a verdict.  Each repetition of a test
// counts as one run; test 2 counts 2A and 2B of one repetition as one run;
// "capture" is the DSP capture test that the FPGA test runs.  The tally is
// printed at both regular ends (after the cycles and after a failed IDE
// test), never after exit code 1.  Without -s nothing changes.
#pragma once

namespace kel2::keltest {

// Program state (defaults as set at the start of keltest_main).
extern int tstboot, tstperi, tst401, tstonce, tstide, lnkLoop, mon56, resetX, resetP, Cloop, tally;

inline constexpr int kTestalotRuns = 40;

int keltest_main(int argc, char** argv);

}  // namespace kel2::keltest
