/*
 * Lets a halted DSP run and brings it back to a stop through the OnCE registers. A trace or
 * breakpoint run sets up those registers, resumes the DSP with two writes to the program data bus
 * register, polls the status port for the debug state and then reads the pipeline back. The record
 * read at one stop supplies the words for the next resume, so the same OnCEregs has to go through
 * the whole session.
 */
#include "once/debugrun.h"

#include "board/platform.h"
#include "board/regs.h"
#include "once/oncecmd.h"
#include "once/onceport.h"

namespace kel2 {

std::uint32_t bk_hi = 0, bk_lo = 0, bk_cnt = 0;
int isbk = 0;
DSPregs Dregs{};
OnCEregs Oregs{};

namespace {

unsigned status4() { return port_in(ONCE_STATUS) & 0x0F; }

// A failed operation on a DSP that runs again gives up the debug-mode flag
// (see the header).
int fail(int code) {
  if ((port_in(ONCE_STATUS) & ONCE_CHIP_STATUS) == ONCE_CHIP_STATUS) in_debug_mode = 0;
  return code;
}

int read_stop_record(OnCEregs& o) {
  struct Read {
    std::uint32_t reg;
    std::uint32_t* field;
    int code;
  };
  const Read reads[] = {
      {ONCE_OPDBR, &o.PDBR, DR_PDBR},
      {ONCE_OPILR, &o.PILR, DR_PILR},
      {ONCE_OPABFR, &o.PABFR, DR_PABFR},
      {ONCE_OPABDR, &o.PABDR, DR_PABDR},
  };
  // Each word is stored before it is tested: after a failure that field holds kOnceTimeout and the
  // earlier ones are already new. A real word has only three bytes, so it cannot equal the 32-bit
  // time-out value.
  for (const Read& r : reads) {
    *r.field = OnCErdat(r.reg);
    if (*r.field == kOnceTimeout) return r.code;
  }
  for (std::uint32_t& e : o.PABfifo) {
    e = OnCErdat(ONCE_OPABFIFO);
    if (e == kOnceTimeout) return DR_FIFO;
  }
  return DR_DONE;
}

int read_status(OnCEregs& o) {
  o.SCR = OnCErdat(ONCE_OSCR);
  return o.SCR == kOnceTimeout ? DR_SCR : DR_DONE;
}

int resume_with(std::uint32_t first, std::uint32_t second) {
  if (OnCEwdat(ONCE_OPDBR, first, 1)) return DR_WRITE_LATCH;
  // No acknowledge is requested, because the DSP leaves debug mode on this write and the wait
  // would time out.
  if (OnCEwdat(ONCE_CMD_RESUME, second, 0)) return DR_GO_EX;
  return DR_DONE;
}

int resume_saved(const OnCEregs& o) { return resume_with(o.PILR, o.PDBR); }

// Waits for the debug state without limit; a key ends the wait.
bool wait_debug_state_or_key() {
  for (;;) {
    // The stop is tested before the keyboard, so when both are present the stop wins and the key
    // stays unread.
    if ((port_in(ONCE_STATUS) & 7) == ONCE_DEBUG_STATE) return true;
    if (key_available()) {
      read_key();
      return false;
    }
  }
}

}  // namespace

int begin_debug_run(OnCEregs& o, int reset) {
  con_eprintf("Enter OnCE, status=%02x\n", status4());
  const int r = enterOnCE(reset);
  if (r != 0) {
    con_eprintf("%s\n", r < 0 ? "OnCE already active" : "Timeout on DR ACK");
    return fail(DR_NO_ENTRY);
  }
  con_eprintf("Inside OnCE, status=%02x\n", status4());
  if (int c = read_stop_record(o)) return fail(c);
  if (int c = read_status(o)) return fail(c);
  return DR_DONE;
}

int end_debug_go(OnCEregs& o, std::uint32_t a) {
  OnCEwdat(ONCE_OSCR, 0, 0);
  // Zero means resume where stopped, so this call cannot jump to address 0; a = 0x40 sends
  // 0x0AF080, then 0x000040.
  if (int c = a == 0 ? resume_saved(o) : resume_with(kJumpAbsolute, a)) return fail(c);
  // Cleared only once both resume writes went out; while it is set, enterOnCE refuses with -1.
  in_debug_mode = 0;
  con_eprintf("Exit OnCE");
  if (a != 0) con_eprintf(" and jump %04lx", static_cast<unsigned long>(a));
  con_eprintf(", status=%02x\n", status4());
  return DR_DONE;
}

int OnCEtrace(OnCEregs& o, std::uint32_t n, std::uint32_t a) {
  // The counter takes one less than the count, so n = 1 loads 0. n must be at least 1.
  OnCEwdat(ONCE_OTC, n - 1, 0);
  OnCEwdat(ONCE_OSCR, (o.SCR | OSCR_TME) << 8, 0);
  OnCErdat(ONCE_OSCR);
  // The marker here is 0xFFFF, not 0 as in end_debug_go, so a trace can start at address 0.
  if (int c = a == kTraceResume ? resume_saved(o) : resume_with(kJumpAbsolute, a)) return fail(c);
  unsigned last = 0;
  bool stopped = false;
  for (long i = 0; i < kTracePolls && !stopped; ++i) {
    last = port_in(ONCE_STATUS);
    stopped = (last & 7) == ONCE_DEBUG_STATE;
  }
  // Running out of polls is only reported; if the DSP still runs, the status read below times out
  // and gives DR_SCR.
  if (!stopped) con_eprintf("Trace stat=%x\n", last & 7);
  if (int c = read_status(o)) return fail(c);
  if (int c = read_stop_record(o)) return fail(c);
  return DR_DONE;
}

int OnCEbrkgo(OnCEregs& o) {
  const std::uint32_t s = OnCErdat(ONCE_OSCR);
  OnCEwdat(ONCE_OMBC, bk_cnt - 1, 0);
  OnCEwdat(ONCE_OMLLR, bk_lo, 0);
  OnCEwdat(ONCE_OMULR, bk_hi, 0);
  // Written after the counter and both limits, so the breakpoint is armed with its range in place.
  // A fetch breakpoint in P space is isbk = 0xC, sent as 0x000C00.
  OnCEwdat(ONCE_OSCR, static_cast<std::uint32_t>(isbk) << 8, 0);
  if (int c = resume_saved(o)) return fail(c);
  if (!wait_debug_state_or_key()) return fail(DR_KEY);
  // Read before the old control word goes back, so o.SCR shows the register as the stop left it.
  if (int c = read_status(o)) return fail(c);
  OnCEwdat(ONCE_OSCR, s, 0);
  if (int c = read_stop_record(o)) return fail(c);
  return DR_DONE;
}

int OnCEdebgo(OnCEregs& o) {
  OnCEwdat(ONCE_OSCR, 0, 0);
  if (int c = resume_saved(o)) return fail(c);
  if (!wait_debug_state_or_key()) return fail(DR_KEY);
  if (int c = read_status(o)) return fail(c);
  if (int c = read_stop_record(o)) return fail(c);
  return DR_DONE;
}

std::uint32_t kPIL(std::uint16_t, int n) { return n ? Oregs.PDBR : Oregs.PILR; }

}  // namespace kel2
