// KELTEST's DSP test routines and their common parts: boot, the two ways of
// waiting for the first answer, the time-out and wrong-answer paths.
//
// Each test boots its program over the host port with KELTEST's variant
// (the caller sets HostPort to kKeltestHostPort) and returns 0 when it
// passed, 1 when it failed.
#pragma once

#include "board/platform.h"

namespace kel2 {

// Flags of KELTEST's command line (-e, -c).
extern int OnCEonerr;  // 1 at start: a DSP failure takes the operator into the OnCE display
extern int iscapt;     // 0 at start: capture steps and the shared-RAM dump
// KELTEST's QRAM window (offset 0), 0 while not yet chosen.
extern FarPtr QRAM;

// The OnCE test and display that a DSP failure calls with OnCEonerr set:
// testOnCE (once/keltest_once.h).  A seam for tests of the failure paths.
extern int (*OnCE_display)(int);

inline constexpr const char* kCaptestPath = "c:\\kel2\\lod\\captest.lod";
inline constexpr std::uint32_t kCaptestHello = 0x425553;  // "BUS"

// Common parts.  Each returns the test's result for its path (1).
int dsp_boot(const char* path);  // 0 booted; else "Error booting DSP: ..." and 1
int dsp_wait_isread();           // dspIsread(1000000); 0 answered, else the time-out path
int dsp_init_timeout();          // "DSP init timeout, HF=..." with registers or OnCE
int dsp_wrong_answer();          // "\a\n" and OnCE

int DSPtest5();

}  // namespace kel2
