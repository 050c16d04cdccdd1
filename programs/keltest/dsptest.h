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

inline constexpr const char* kBootPath = "c:\\kel2\\lod\\boot.lod";
inline constexpr const char* kMemtest1Path = "c:\\kel2\\lod\\memtest1.lod";
inline constexpr const char* kMemtest2Path = "c:\\kel2\\lod\\memtest2.lod";
inline constexpr const char* kAdtestPath = "c:\\kel2\\lod\\adtest.lod";
inline constexpr const char* kM401testPath = "c:\\kel2\\lod\\m401test.lod";
inline constexpr const char* kCaptestPath = "c:\\kel2\\lod\\captest.lod";
inline constexpr std::uint32_t kBootHello = 0x056002;
inline constexpr std::uint16_t kAdtestHello = 0x1848;     // low 16 bits of adtest's first word
inline constexpr std::uint32_t kCaptestHello = 0x425553;  // "BUS"
inline constexpr long kM401Polls = 100000;                // status polls per wait in DSPtest4
inline constexpr int kM401Passes = 4096;
inline constexpr int kM401Ports = 4;
inline constexpr std::uint8_t kM401Ack = 0xFE;

// DSPtest4's results: the first error counted decides, so each of the
// caller's three texts ("timeout", "bad data", "no ack") is reachable.
inline constexpr int kM401Timeout = 1;  // a W or R wait ran out
inline constexpr int kM401BadData = 2;  // 'D': the echo was not the byte inverted
inline constexpr int kM401NoAck = 3;    // 'A': a command was not answered 0xFE

// Common parts.  Each returns the test's result for its path (1).
int dsp_boot(const char* path);  // 0 booted; else "Error booting DSP: ..." and 1
int dsp_wait_isread();           // dspIsread(1000000); 0 answered, else the time-out path
int dsp_init_timeout();          // "DSP init timeout, HF=..." with registers or OnCE
int dsp_wrong_answer();          // "\a\n" and OnCE

// Host interface and boot: the IVR check, boot.lod's hello and its 40 words.
int DSPtest1();
// Memory tests: memtest1.lod and memtest2.lod report four pairs (words
// failed, first failing address) and the flash identification; shown, not
// judged.
int DSPtest2a();
int DSPtest2b();
// Peripherals: adtest.lod's codec word (low 16 bits 0x1848), sixteen
// samples, the OPL2 status.
int DSPtest3();
// The MPU-401-style ports at 0x300-0x307 served by m401test.lod; see the
// result codes above.
int DSPtest4();
int DSPtest5();

}  // namespace kel2
