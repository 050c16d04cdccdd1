#include "programs/dsp56dbg/dsp56dbg.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/console.h"
#include "dis56/disasm56.h"
#include "once/debugrun.h"
#include "once/oncecmd.h"
#include "once/onceport.h"
#include "programs/dsp56dbg/coreview.h"
#include "programs/dsp56dbg/datacmds.h"
#include "programs/dsp56dbg/script_error.h"

namespace kel2::dsp56dbg {
namespace {

// A step shows every instruction, so its count stays within what a bench
// session reads; a longer stretch is a breakpoint and run.
constexpr std::uint32_t kMaxSteps = 65536;
// The OnCE status's chip status lines while the DSP is held in reset.
constexpr unsigned kChipInReset = 1;

bool parse_hex(const std::string& s, std::uint32_t max, std::uint32_t& out) {
  std::string t = s;
  if (!t.empty() && t[0] == '$') t = t.substr(1);
  else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  if (t.empty() || t.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(t.c_str(), &end, 16);
  if (*end || v > max) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool parse_count(const std::string& s, std::uint32_t& out) {
  if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
  return out >= 1 && out <= 0xFFFFFF;
}

// Why the DSP stopped, from the status register's read-only bits; a data
// breakpoint halts after the next instruction, which may be a debug
// instruction, so both can be named.
std::string stop_reason(std::uint32_t scr) {
  const std::uint32_t s = scr >> 8;
  std::string why;
  for (auto [bit, name] :
       {std::pair{OSCR_MBO, "breakpoint"}, {OSCR_SWO, "debug instruction"}, {OSCR_TO, "trace"}}) {
    if (!(s & bit)) continue;
    if (!why.empty()) why += ", ";
    why += name;
  }
  return why.empty() ? "debug request" : why;
}

void show_stopped_instruction() {
  con_flush();
  disasm56(static_cast<std::uint16_t>(Oregs.PABDR >> 8), kPIL, con_out());
}

void show_stop(const char* reason = nullptr) {
  con_printf("stopped (%s)\n", reason ? reason : stop_reason(Oregs.SCR).c_str());
  show_stopped_instruction();
}

bool need_halted(const char* what) {
  if (in_debug_mode) return true;
  return fail("%s: the DSP is not halted (use halt)", what);
}

bool cmd_halt(const std::vector<std::string>& a) {
  if (a.size() > 2 || (a.size() == 2 && a[1] != "reset")) return fail("usage: halt [reset]");
  const int r = begin_debug_run(Oregs, a.size() == 2 ? 1 : 0);
  // A DSP held in reset (KELTEST leaves it so) cannot answer a debug
  // request; only a reset with the request held starts it into debug mode.
  if (r == DR_NO_ENTRY && a.size() == 1 && (port_in(ONCE_STATUS) & ONCE_CHIP_STATUS) == kChipInReset)
    return fail("halt: the DSP is held in reset (halt reset starts it into debug mode)");
  if (r) return fail("halt failed (code %d)", r);
  show_stop();
  return true;
}

bool cmd_go(const std::vector<std::string>& a) {
  std::uint32_t addr = 0;
  if (a.size() > 2 || (a.size() == 2 && !parse_hex(a[1], 0xFFFF, addr))) return fail("usage: go [ADDR]");
  if (!need_halted("go")) return false;
  int r;
  if (a.size() == 2 && addr == 0) {
    // end_debug_go takes 0 as "resume": feed the jump to P:0000 as the pipeline.
    Oregs.PILR = kJumpAbsolute;
    Oregs.PDBR = 0;
    r = end_debug_go(Oregs, 0);
  } else {
    r = end_debug_go(Oregs, addr);
  }
  if (r) return fail("go failed (code %d)", r);
  if (a.size() == 2) con_printf("running from P:%04x\n", static_cast<unsigned>(addr));
  else con_printf("running\n");
  return true;
}

// One instruction at a time: each is shown as it is about to run, then the
// registers it changed (read before and after it).
bool cmd_step(const std::vector<std::string>& a) {
  std::uint32_t n = 1;
  if (a.size() > 2 || (a.size() == 2 && (!parse_count(a[1], n) || n > kMaxSteps)))
    return fail("usage: step [N], N from 1 to %u", kMaxSteps);
  if (!need_halted("step")) return false;
  CoreRegs before;
  if (!read_core(before)) return fail("step: OnCE transfer failed");
  for (std::uint32_t i = 0; i < n; ++i) {
    show_stopped_instruction();
    const int r = OnCEtrace(Oregs, 1, kTraceResume);
    if (r) return fail("step failed (code %d)", r);
    CoreRegs after;
    if (!read_core(after)) return fail("step: OnCE transfer failed");
    const std::string changed = core_changes(before, after);
    con_printf("\t\t\t%s\n", changed.empty() ? "(no register changed)" : changed.c_str());
    before = after;
    // A DSP that did not stop by the trace (it ran on to a debug
    // instruction or a breakpoint) ends the step where it stopped.
    if (!((Oregs.SCR >> 8) & OSCR_TO)) break;
  }
  show_stop();
  return true;
}

bool cmd_break(const std::vector<std::string>& a) {
  if (a.size() == 2 && a[1] == "off") {
    bk_lo = bk_hi = bk_cnt = 0;
    isbk = 0;
    con_printf("breakpoint off\n");
    return true;
  }
  if (a.size() < 4 || a.size() > 6) return fail("usage: break p|x|y r|w|rw|f LO [HI] [COUNT], or break off");
  std::uint32_t space;
  if (a[1] == "p") space = BC_SPACE_P;
  else if (a[1] == "x") space = BC_SPACE_X;
  else if (a[1] == "y") space = BC_SPACE_Y;
  else return fail("break: space %s is not p, x or y", a[1].c_str());
  std::uint32_t access;
  if (a[2] == "r") access = BC_READ;
  else if (a[2] == "w") access = BC_WRITE;
  else if (a[2] == "rw") access = BC_READ_WRITE;
  else if (a[2] == "f" && space == BC_SPACE_P) access = BC_FETCH;
  else return fail("break: access %s is not r, w, rw or (for p) f", a[2].c_str());
  std::uint32_t lo = 0, hi = 0, count = 1;
  if (!parse_hex(a[3], 0xFFFF, lo)) return fail("break: bad address %s", a[3].c_str());
  hi = lo;
  if (a.size() > 4 && !parse_hex(a[4], 0xFFFF, hi)) return fail("break: bad address %s", a[4].c_str());
  if (hi < lo) return fail("break: upper limit %04x below lower %04x", hi, lo);
  if (a.size() > 5 && !parse_count(a[5], count)) return fail("break: bad count %s", a[5].c_str());
  bk_lo = lo;
  bk_hi = hi;
  bk_cnt = count;
  isbk = static_cast<int>(space | access);
  con_printf("breakpoint %s:%04x-%04x %s, stop at match %u\n", a[1].c_str(), lo, hi, a[2].c_str(), count);
  return true;
}

bool cmd_run(const std::vector<std::string>& a) {
  if (a.size() != 1) return fail("usage: run");
  if (!need_halted("run")) return false;
  const int r = isbk ? OnCEbrkgo(Oregs) : OnCEdebgo(Oregs);
  if (r == DR_KEY) {
    // The DSP runs on after the key: stop it where it is.  Should it have
    // stopped by itself just after the last look, the debug request finds
    // it halted and its own reason stands.
    in_debug_mode = 0;
    const int h = begin_debug_run(Oregs, 0);
    if (h) return fail("run: key pressed, and the halt failed (code %d)", h);
    const std::uint32_t own = (Oregs.SCR >> 8) & (OSCR_SWO | OSCR_MBO);
    show_stop(own ? nullptr : "key");
    return true;
  }
  if (r) return fail("run failed (code %d)", r);
  show_stop();
  return true;
}

bool cmd_where(const std::vector<std::string>& a) {
  if (a.size() != 1) return fail("usage: where");
  if (!need_halted("where")) return false;
  show_stopped_instruction();
  con_printf("last executed:");
  for (std::uint32_t e : Oregs.PABfifo) con_printf(" %04x", static_cast<unsigned>(e >> 8));
  con_printf("\n");
  return true;
}

bool cmd_status(const std::vector<std::string>& a) {
  if (a.size() != 1) return fail("usage: status");
  const unsigned s = port_in(ONCE_STATUS);
  const unsigned chip = s & ONCE_CHIP_STATUS;
  // The chip status lines: 00 debug mode, 01 reset, 11 running; debug mode
  // without the acknowledge is a controller that refused the last command.
  const char* what = (s & 7) == ONCE_DEBUG_STATE ? "DSP in debug mode"
                     : chip == 0                 ? "DSP in debug mode, last command not acknowledged"
                     : chip == kChipInReset      ? "DSP in reset"
                     : chip == ONCE_CHIP_STATUS  ? "DSP running"
                                                 : "DSP chip status 10";
  con_printf("OnCE status=%02x: %s\n", s & 0x1F, what);
  if (in_debug_mode) {
    const std::uint32_t oscr = Oregs.SCR >> 8;
    con_printf("OSCR=%04x: breakpoint control %x, trace %s, stopped by %s\n", static_cast<unsigned>(oscr),
               static_cast<unsigned>(oscr & OSCR_BC_MASK), (oscr & OSCR_TME) ? "on" : "off",
               stop_reason(Oregs.SCR).c_str());
  }
  return true;
}

bool cmd_idle(const std::vector<std::string>& a) {
  if (a.size() != 1) return fail("usage: idle");
  // The reset ends any debug mode this program held.
  in_debug_mode = 0;
  port_out(DSP_BOOTSRC, 0);
  port_out(DSP_RUN, 0);
  delay_ms(1);
  port_out(DSP_RUN, 1);
  if (OnCEfakeboot()) return fail("idle: the host bootstrap took no word");
  delay_ms(1);  // the idle program reaches its loop
  const int r = begin_debug_run(Oregs, 0);
  if (r) return fail("halt failed (code %d)", r);
  show_stop();
  return true;
}

}  // namespace

bool run_line(const std::string& raw, int lineno, bool& quit) {
  ScriptLine = lineno;
  std::string line = raw.substr(0, raw.find('#'));
  std::istringstream in(line);
  std::vector<std::string> a;
  for (std::string w; in >> w;) a.push_back(w);
  if (a.empty()) return true;
  // load takes the rest of the line as its file name, spaces included.
  if (a[0] == "load" && a.size() > 2) {
    const std::size_t from = line.find_first_not_of(" \t", line.find("load") + 4);
    const std::size_t to = line.find_last_not_of(" \t\r");
    a.resize(1);
    a.push_back(line.substr(from, to - from + 1));
  }
  const std::string& c = a[0];
  if (c == "halt") return cmd_halt(a);
  if (c == "go") return cmd_go(a);
  if (c == "step") return cmd_step(a);
  if (c == "break") return cmd_break(a);
  if (c == "run") return cmd_run(a);
  if (c == "where") return cmd_where(a);
  if (c == "status") return cmd_status(a);
  if (c == "idle") return cmd_idle(a);
  if (c == "quit") {
    if (a.size() != 1) return fail("usage: quit");
    quit = true;
    return true;
  }
  if (auto done = run_data_command(a, lineno)) return *done;
  return fail("unknown command %s", c.c_str());
}

void finish() {
  if (!in_debug_mode) return;
  // Without GO: the first write loads the latch, the second the data bus.
  OnCEwdat(ONCE_OPDBR, Oregs.PILR, 1);
  OnCEwdat(ONCE_OPDBR, Oregs.PDBR, 1);
}

int dsp56dbg_main(int argc, char**) {
  if (argc > 1) {
    con_eprintf("Use: dsp56dbg < script\n");
    return 1;
  }
  int mode = 0;
  if (!mode_line_follows(mode)) {
    con_eprintf("dsp56dbg: no KEL2 board found\n");
    return 1;
  }
  bool failed = false, quit = false;
  std::string line;
  for (int n = 1; !quit && line_input(line); ++n)
    if (!run_line(line, n, quit)) failed = true;
  finish();
  return failed || line_input_failed() ? 1 : 0;
}

}  // namespace kel2::dsp56dbg
