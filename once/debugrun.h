// Debug runs through the OnCE port: stop the DSP and save its pipeline,
// resume it where it stopped or at another address, trace a number of
// instructions, run to a memory breakpoint or until the DSP stops by itself.
//
// A debug run opens with begin_debug_run (the DSP halted, its pipeline saved
// in the caller's OnCEregs) and closes with end_debug_go.  In between,
// OnCEtrace, OnCEbrkgo and OnCEdebgo each let the DSP run and leave it
// stopped again with the record refreshed.  Every resume writes the saved
// instruction latch into the program data bus register (command 0x09,
// acknowledged) and then the saved program data bus word with GO and EX
// (0x69); resuming elsewhere feeds 0x0AF080 and the address instead.
//
// Results: 0 done, 1 enterOnCE failed, 2-6 a stop-record read failed
// (OPDBR, OPILR, OPABFR, OPABDR, FIFO), 7 the status register read failed,
// 10 the latch write-back failed, 11 the GO+EX write failed, 12 a key ended
// the wait.  Messages go to standard error.
//
// Lock-out guard: whenever an operation fails while the OnCE status shows
// the DSP running (bits 1-0 = 11: after a key, a failed GO+EX or a trace
// that never stopped), in_debug_mode is cleared, since a running OnCE
// acknowledges nothing and end_debug_go could never succeed; the next
// begin_debug_run can stop the DSP again.  Successful operations make the
// port accesses of the protocol and nothing more.
//
//     if (begin_debug_run(Oregs, 0) == 0) {
//       disasm56(0, kPIL, stdout);            // the stopped instruction
//       OnCEtrace(Oregs, 1, kTraceResume);    // one instruction
//       end_debug_go(Oregs, 0);               // run on
//     }
#pragma once

#include <array>
#include <cstdint>

namespace kel2 {

struct OnCEregs {
  std::uint32_t SCR, MBCR, TR, MULR, MLLR, GDBR, PDBR, PABFR, PILR, MBCC, TC;
  std::array<std::uint32_t, 5> PABfifo;
  std::uint32_t PABDR;
};

struct DSPregs {
  std::uint32_t X0, X1, Y0, Y1;
  std::uint8_t A2;
  std::uint32_t A1, A0;
  std::uint8_t B2;
  std::uint32_t B1, B0;
  std::array<std::uint16_t, 8> R, N, M;
  std::uint16_t SR, OMR, LA, LC, SP;
};

// DSP56000 six-bit register numbers.
enum DspRegCode : int {
  REG_X0 = 4,
  REG_X1 = 5,
  REG_Y0 = 6,
  REG_Y1 = 7,
  REG_A0 = 8,
  REG_B0 = 9,
  REG_A2 = 10,
  REG_B2 = 11,
  REG_A1 = 12,
  REG_B1 = 13,
  REG_A = 14,
  REG_B = 15,
  REG_R0 = 16,
  REG_N0 = 24,
  REG_M0 = 32,
  REG_SR = 57,
  REG_OMR = 58,
  REG_SP = 59,
  REG_SSH = 60,
  REG_SSL = 61,
  REG_LA = 62,
  REG_LC = 63,
};

// Operation results.
enum DebugRunCode : int {
  DR_DONE = 0,
  DR_NO_ENTRY = 1,
  DR_PDBR = 2,
  DR_PILR = 3,
  DR_PABFR = 4,
  DR_PABDR = 5,
  DR_FIFO = 6,
  DR_SCR = 7,
  DR_WRITE_LATCH = 10,
  DR_GO_EX = 11,
  DR_KEY = 12,
};

inline constexpr std::uint32_t kTraceResume = 0x0000FFFF;  // OnCEtrace: resume where stopped
inline constexpr long kTracePolls = 200000;

// Breakpoint settings, 0 at start, set by the caller before OnCEbrkgo.
extern std::uint32_t bk_hi, bk_lo, bk_cnt;
extern int isbk;

// The program's records; kPIL reads Oregs.
extern DSPregs Dregs;
extern OnCEregs Oregs;

int begin_debug_run(OnCEregs& o, int reset);
int end_debug_go(OnCEregs& o, std::uint32_t a);
int OnCEtrace(OnCEregs& o, std::uint32_t n, std::uint32_t a);
int OnCEbrkgo(OnCEregs& o);
int OnCEdebgo(OnCEregs& o);
// The disassembler's word fetch on the saved pipeline: Oregs.PILR for n = 0,
// Oregs.PDBR otherwise, whatever the address.
std::uint32_t kPIL(std::uint16_t a, int n);

}  // namespace kel2
