#include "sim/models/dsp_host.h"

#include "sim/models/dsp_interrupts.h"
#include "sim/programs/captest.h"
#include "sim/programs/test_programs.h"

#include <cstdio>

#include "board/regs.h"
#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

constexpr std::uint8_t kIsrRxdf = 0x01, kIsrTxde = 0x02, kIsrTrdy = 0x04, kIsrHreq = 0x80;
constexpr std::uint8_t kIcrRreq = 0x01, kIcrTreq = 0x02, kIcrHf0 = 0x08, kIcrInit = 0x80;
constexpr std::uint8_t kCvrReset = 0x12, kIvrReset = 0x0F;
// From the release of reset to the bootstrap's first look at the host port.
constexpr std::uint64_t kStartNs = 2000;

const char* program_name(DspProgramId id) {
  switch (id) {
    case DspProgramId::none: return "none";
    case DspProgramId::bootstrap: return "host bootstrap";
    case DspProgramId::rom: return "ROM/flash program";
    case DspProgramId::flash_boot: return "bootstrap from flash (dsp_fault=silent: it never ends)";
    case DspProgramId::unknown: return "unknown code (answers nothing)";
    case DspProgramId::preboot: return "HOSTBOOT preboot program";
    case DspProgramId::core: return "code on the core";
    case DspProgramId::flash_loader: return "flash loader (shipped flash.lod)";
    case DspProgramId::boot: return "boot (shipped DSP boot test)";
    case DspProgramId::memtest1: return "memtest1 (shipped DSP memory test)";
    case DspProgramId::memtest2: return "memtest2 (shipped DSP memory test)";
    case DspProgramId::adtest: return "adtest (shipped DSP codec and OPL2 test)";
    case DspProgramId::m401test: return "m401test (shipped DSP port interface test)";
  }
  return "?";
}

}  // namespace

DspHost::DspHost(SimBoard& board) : ChipModel(board), st_(board.state().dsp), core_(*this) {
  bus_pages_[static_cast<unsigned>(DspSpace::X) << 8 | kHcrAddress >> 8] = 1;  // the host interface
}

DspHost::~DspHost() = default;

std::uint32_t DspHost::word_ns() const { return st().opt.word_ns; }
DspFault DspHost::fault() const { return st().opt.fault; }

std::vector<PortRange> DspHost::ports() const {
  return {{.first = HOST_ICR, .last = HOST_TXL, .read = true, .write = true}};
}
std::uint64_t DspHost::clock_ps() const { return dsp_clock_ps(st()); }
std::uint64_t DspHost::icycle_ns() const { return clock_ps() * 2 / 1000 ? clock_ps() * 2 / 1000 : 1; }
bool DspHost::no_trace_stop() const { return board_.state().once.opt.fault == OnceFault::no_trace_stop; }

// ---- Reset and memory --------------------------------------------------------

void DspHost::power_on() {
  st().live = {};
  reset_line(0, 0);
}

void DspHost::reset_line(int level, int boot_source) {
  auto& l = st().live;
  if (level == 0) {
    if (!l.in_reset) sync();
    core_.reset();
    // The hardware reset clears the on-chip peripherals as RESET does (IPR,
    // HCR, the ports, the SSI): no interrupt enable of the last program
    // survives into the next.
    reset_peripherals();
    l.in_reset = 1;
    l.program = DspProgramId::none;
    l.halted = l.waiting = 0;
    l.icr = 0;
    l.cvr = kCvrReset;
    l.ivr = kIvrReset;
    l.hf23 = 0;
    l.tx_full = l.rx_full = l.hrx_full = l.htx_full = 0;
    l.words_in = l.words_out = 0;
    l.boot_count = 0;
    l.shipped_run = {};
    return;
  }
  if (!l.in_reset) return;
  l.in_reset = 0;
  l.next_ns = board_.now_ns() + kStartNs;
  l.start_address = 0;
  l.halted = l.waiting = 0;
  l.program = DspProgramId::bootstrap;
  // Both boot sources are the chip's bootstrap mode (MB:MA = 01); the line
  // tells its bootstrap program which source to read.
  l.core.omr = 0x01;
  if (boot_source) {
    // The byte-wide bootstrap from the flash window (bank 0), then the code
    // it copied, whatever it is.  dsp_fault=silent: the bootstrap never
    // ends, so nothing ever answers.
    if (fault() == DspFault::silent) {
      l.program = DspProgramId::flash_boot;
      l.halted = 1;
      return;
    }
    for (std::uint32_t i = 0; i < kDspBootstrapWords; ++i)
      poke(DspSpace::P, static_cast<std::uint16_t>(i), flash_word_ ? flash_word_(i) : 0xFFFFFF);
    start_program(0);
  }
  // Released with the debug request asserted: halted before the first instruction.
  if (l.core.request) halt_for_debug(HaltCause::reset_request);
}

std::uint32_t DspHost::peek(DspSpace space, std::uint16_t a) const { return dsp_peek(st(), space, a); }

void DspHost::poke(DspSpace space, std::uint16_t a, std::uint32_t w) { dsp_poke(st(), space, a, w); }

// ---- The core side of the host interface ---------------------------------------

bool DspHost::host_word_ready() const { return st().live.hrx_full != 0; }

std::uint32_t DspHost::take_host_word() {
  auto& l = st().live;
  const std::uint32_t word = l.hrx;
  l.hrx_full = 0;
  ++l.words_in;
  transfer_in(l.next_ns);  // a word waiting in the transmit bytes moves on
  return word;
}

bool DspHost::can_send() const { return st().live.htx_full == 0; }

void DspHost::send_host_word(std::uint32_t word) {
  auto& l = st().live;
  l.htx = word & 0xFFFFFF;
  l.htx_full = 1;
  ++l.words_out;
  transfer_out(l.next_ns);
}

bool DspHost::hf0() const { return (st().live.icr & kIcrHf0) != 0; }

bool DspHost::take_host_command(int& vector) {
  auto& l = st().live;
  if (!(l.cvr & 0x80)) return false;
  vector = l.cvr & 0x1F;
  l.cvr &= 0x7F;
  return true;
}

void DspHost::set_host_flags(bool hf2, bool hf3) {
  st().live.hf23 = static_cast<std::uint8_t>((hf2 ? 0x08 : 0) | (hf3 ? 0x10 : 0));
}

void DspHost::transfer_in(std::uint64_t at) {
  auto& l = st().live;
  if (!l.tx_full || l.hrx_full) return;
  l.hrx = static_cast<std::uint32_t>(l.tx[0]) << 16 | static_cast<std::uint32_t>(l.tx[1]) << 8 | l.tx[2];
  l.hrx_full = 1;
  l.tx_full = 0;
  unblock(at);
}

void DspHost::transfer_out(std::uint64_t at) {
  auto& l = st().live;
  if (!l.htx_full || l.rx_full) return;
  l.rx = {static_cast<std::uint8_t>(l.htx >> 16), static_cast<std::uint8_t>(l.htx >> 8),
          static_cast<std::uint8_t>(l.htx)};
  l.rx_full = 1;
  l.htx_full = 0;
  unblock(at);
}

void DspHost::unblock(std::uint64_t at) {
  auto& l = st().live;
  if (!l.waiting) return;
  l.waiting = 0;
  if (l.next_ns < at) l.next_ns = at;
}

void DspHost::wake_core(std::uint64_t at) {
  auto& l = st().live;
  if (l.program != DspProgramId::core || l.core.mode != CoreMode::wait) return;
  if (!dsp_any_request(st())) return;
  DspInterrupt irq;
  if (!dsp_pending_interrupt(st(), irq)) return;
  l.core.mode = CoreMode::run;
  if (l.next_ns < at) l.next_ns = at;
}

// ---- Programs -------------------------------------------------------------------

DspProgramModel* DspHost::model(DspProgramId id) const {
  for (auto& p : programs_)
    if (p->id() == id) return p.get();
  return nullptr;
}

void DspHost::wake_program() { unblock(board_.now_ns()); }

void DspHost::start_program(std::uint16_t start) {
  if (start_known_program(start)) return;
  auto& l = st().live;
  l.start_address = start;
  l.halted = l.waiting = 0;
  l.program = DspProgramId::core;
  core_.start(start);
  start_shipped_run(start);
}

bool DspHost::start_known_program(std::uint16_t start) {
  for (auto& p : programs_) {
    if (p->recognise(*this, start)) {
      auto& l = st().live;
      l.start_address = start;
      l.halted = l.waiting = 0;
      l.program = p->id();
      l.shipped_run = {};
      p->start(*this, start);
      return true;
    }
  }
  return false;
}

bool DspHost::jumped_to_known_program(std::uint16_t target) {
  // Every shipped program begins move #"KEL",y0 (two words): a cheap test
  // before the models look.
  if (peek(DspSpace::P, target) != 0x46F400 ||
      peek(DspSpace::P, static_cast<std::uint16_t>(target + 1)) != kShippedMarker)
    return false;
  if (start_known_program(target)) return true;
  st().live.start_address = target;
  start_shipped_run(target);
  return false;
}

std::int64_t DspHost::bootstrap_step() {
  auto& l = st().live;
  if (l.boot_count >= kDspBootstrapWords || hf0()) {
    // The bootstrap leaves the chip in single-chip mode 0 and jumps to P:0000.
    l.core.omr = 0x00;
    start_program(0);
    return 0;
  }
  if (!host_word_ready()) return DspProgramModel::kWait;
  poke(DspSpace::P, static_cast<std::uint16_t>(l.boot_count), take_host_word());
  ++l.boot_count;
  return word_ns();
}

bool DspHost::behavioural() const {
  const auto p = st().live.program;
  return p != DspProgramId::core && p != DspProgramId::none;
}

// Lets the program act up to the present.  Every action happens at the
// core's own time (next_ns), which is never ahead of the board's clock when
// the PC looks.  Code on the core runs in DspCore::run_until.  A behavioural
// program under a trace counts one instruction per instruction cycle from
// its resume and halts at its start address when the count is done.
void DspHost::sync(bool for_status) {
  DspHostState& s = st();
  auto& l = s.live;
  auto& c = l.core;
  if (l.in_reset || (s.opt.fitted == Fitted::absent) || c.mode == CoreMode::debug) return;
  const std::uint64_t now = board_.now_ns();
  if (l.program == DspProgramId::core) {  // code on the core (no behavioural trace deadline)
    if (l.next_ns <= now) core_.run_until(now, for_status);
    return;
  }
  std::uint64_t until = now;
  bool trace_done = false;
  if (behavioural() && (c.oscr & 0x10) && !no_trace_stop()) {
    const std::uint64_t deadline = c.behaviour_resumed_ns + (std::uint64_t{c.otc} + 1) * icycle_ns();
    if (deadline <= now) until = deadline, trace_done = true;
  }
  // Bounded: each pass either advances next_ns, stops, or starts a program
  // (at most one restart per pass of a jump); the cap guards a model fault.
  for (int guard = 0; guard < 1000000; ++guard) {
    if (l.program == DspProgramId::core) {
      core_.run_until(until);
      break;
    }
    if (l.halted || l.waiting || l.next_ns > until) break;
    std::int64_t took;
    if (l.program == DspProgramId::bootstrap) {
      took = bootstrap_step();
    } else if (DspProgramModel* m = model(l.program)) {
      took = m->step(*this);
    } else {
      took = DspProgramModel::kHalt;
    }
    if (took == DspProgramModel::kWait) l.waiting = 1;
    else if (took == DspProgramModel::kHalt) l.halted = 1;
    else l.next_ns += static_cast<std::uint64_t>(took);
  }
  if (trace_done && behavioural() && c.mode != CoreMode::debug) {
    c.otc = 0;
    c.oscr |= 0x400;
    halt_for_debug(HaltCause::trace);
  }
}

void DspHost::halt_for_debug(HaltCause cause) {
  auto& l = st().live;
  if ((st().opt.fitted == Fitted::absent) || board_.state().once.opt.fault == OnceFault::no_halt) return;
  // A behavioural program sits at its start address.
  core_.enter_debug(behavioural() ? static_cast<std::uint16_t>(l.start_address) : l.core.pc, cause);
}

void DspHost::set_debug_request(int level) {
  auto& l = st().live;
  sync();
  l.core.request = level ? 1 : 0;
  if (!level || l.in_reset || l.core.mode == CoreMode::debug) return;
  halt_for_debug(HaltCause::request);
}

bool DspHost::in_debug() const {
  return !st().live.in_reset && !(st().opt.fitted == Fitted::absent) && st().live.core.mode == CoreMode::debug;
}

int DspHost::chip_status() const {
  if ((st().opt.fitted == Fitted::absent)) return 3;
  if (st().live.in_reset) return 1;
  return st().live.core.mode == CoreMode::debug ? 0 : 3;
}

void DspHost::entered_debug() {
  if (debug_entry_) debug_entry_();
}

void DspHost::once_go(bool ex, std::uint64_t at) {
  auto& l = st().live;
  auto& c = l.core;
  if (!in_debug()) return;
  if (!ex) {
    core_.execute_fed();
    return;
  }
  if (l.next_ns < at) l.next_ns = at;
  c.behaviour_resumed_ns = at;
  const std::uint16_t pabd = c.pabd;
  const bool own_words =
      c.opilr == peek(DspSpace::P, pabd) && c.opdbr == peek(DspSpace::P, static_cast<std::uint16_t>(pabd + 1));
  if (behavioural() && own_words) {
    // Resumed with its own words: the program goes on.
    c.oscr &= ~0x700u;
    c.mode = CoreMode::run;
    return;
  }
  if (behavioural()) {
    // Anything else hands the core to the interpreter.
    l.program = DspProgramId::core;
    l.halted = l.waiting = 0;
  }
  const bool jumped = core_.resume();
  // A jump fed on resume starts what it finds there.
  if (jumped && !own_words && c.mode == CoreMode::run) start_program(c.pc);
}

// ---- The PC side -------------------------------------------------------------------

std::uint8_t DspHost::isr() const {
  const auto& l = st().live;
  if (l.in_reset) return kIsrTxde | kIsrTrdy;
  bool txde = !l.tx_full && fault() != DspFault::never_ready;
  std::uint8_t v = l.hf23;
  if (l.rx_full) v |= kIsrRxdf;
  if (txde) v |= kIsrTxde;
  if (txde && !l.hrx_full) v |= kIsrTrdy;
  if (((l.icr & kIcrRreq) && l.rx_full) || ((l.icr & kIcrTreq) && txde)) v |= kIsrHreq;
  return v;
}

std::uint8_t DspHost::read(std::uint16_t port) {
  if (st().opt.fitted == Fitted::absent) return 0xFF;
  // Only the low data byte's read changes what the core sees.
  sync(port != HOST_TXL);
  auto& l = st().live;
  switch (port) {
    case HOST_ICR: return l.icr;
    case HOST_CVR: return l.cvr;
    case HOST_ISR: return isr();
    case HOST_IVR: return static_cast<std::uint8_t>(l.ivr & ~st().opt.ivr_stuck);
    case HOST_TXH: return l.rx[0];
    case HOST_TXM: return l.rx[1];
    case HOST_TXL: {
      // The low byte completes the read; the next word may move in at once,
      // so the byte is taken before it does.
      std::uint8_t low = l.rx[2];
      if (!l.in_reset && l.rx_full) {
        l.rx_full = 0;
        transfer_out(board_.now_ns());
        wake_core(board_.now_ns());
      }
      return low;
    }
    default: return 0x00;  // 0x344: not used
  }
}

void DspHost::write(std::uint16_t port, std::uint8_t value) {
  if (st().opt.fitted == Fitted::absent) return;
  // The high and middle data bytes are invisible to the DSP until the low
  // byte completes the word: the program catches up at that access.
  if (port != HOST_TXH && port != HOST_TXM) sync();
  auto& l = st().live;
  if (l.in_reset) return;
  switch (port) {
    // A waiting program looks again: it may be watching the host flags or
    // a host command.
    case HOST_ICR:
      l.icr = static_cast<std::uint8_t>(value & ~kIcrInit);
      unblock(board_.now_ns());
      break;
    case HOST_CVR:
      l.cvr = value;
      unblock(board_.now_ns());
      wake_core(board_.now_ns());
      break;
    case HOST_IVR: l.ivr = value; break;
    case HOST_TXH: l.tx[0] = value; break;
    case HOST_TXM: l.tx[1] = value; break;
    case HOST_TXL:
      l.tx[2] = value;
      if (fault() == DspFault::never_ready) break;
      l.tx_full = 1;  // a word written while TXDE was clear replaces the waiting one
      transfer_in(board_.now_ns());
      wake_core(board_.now_ns());
      break;
    default: break;
  }
}

// ---- Options and status --------------------------------------------------------------

void DspHost::add_options(OptionTable& t) {
  t.add_enum(
      "dsp", "Whether the DSP56002 is fitted. absent: ports 0x340-0x347 read 0xFF.",
      [](auto& s) -> auto& { return s.dsp.opt.fitted; }, kFittedNames, Fitted::present);
  t.add_enum(
      "dsp_fault",
      "A DSP host-port fault. never_ready: the host port never reports its transmit register empty. "
      "no_cksum: every word the DSP core writes to HTX is lost (the preboot program's checksums never "
      "arrive). bad_cksum: every such word arrives one higher (a bad checksum). preboot_error: the "
      "first word a program reads from HRX comes with an illegal-instruction interrupt (the preboot "
      "program runs its error routine: HF2, HF3, 0x455252 twice, stop). silent: the boot from flash "
      "never ends, so the program in flash never announces itself nor answers.",
      [](auto& s) -> auto& { return s.dsp.opt.fault; }, kDspFaultNames, DspFault::none);
  t.add_uint(
      "dsp_clock_mhz", "The DSP's clock in MHz; one instruction cycle is two clocks (40 MHz: 50 ns per cycle).",
      [](auto& s) -> auto& { return s.dsp.opt.clock_mhz; }, 1, 200, 40);
  t.add_uint(
      "dsp_wait_states",
      "Wait states, in clocks, added to each access the DSP core makes to external memory "
      "(P:0200 and up, X and Y:0100 and up but the on-chip registers at X:FFC0-FFFF).",
      [](auto& s) -> auto& { return s.dsp.opt.wait_states; }, 0, 31, 0);
  t.add_uint(
      "dsp_word_ns",
      "Simulated time a DSP program needs for each word it takes from or gives to the host port, in ns.",
      [](auto& s) -> auto& { return s.dsp.opt.word_ns; }, 0, 10000000, 500);
}

void DspHost::catch_up() { sync(); }

void DspHost::status(std::string& out) const {
  const auto& s = st();
  const auto& l = s.live;
  char line[256];
  if (s.opt.fitted == Fitted::absent) {
    out += "dsp: absent (ports 0x340-0x347 read 0xff)\n";
    return;
  }
  const char* fault_name = status_of(kDspFaultNames, s.opt.fault).data();
  if (l.in_reset) {
    std::snprintf(line, sizeof line, "dsp: held in reset; fault %s\n", fault_name);
    out += line;
  } else {
    std::snprintf(line, sizeof line, "dsp: running %s from P:%04x%s; fault %s\n", program_name(l.program),
                  static_cast<unsigned>(l.start_address),
                  l.program == DspProgramId::bootstrap ? "" : (l.halted ? ", halted" : ""), fault_name);
    out += line;
    if (l.program == DspProgramId::bootstrap) {
      std::snprintf(line, sizeof line, "dsp: bootstrap has taken %u of %u words\n",
                    static_cast<unsigned>(l.boot_count), kDspBootstrapWords);
      out += line;
    } else if (DspProgramModel* m = model(l.program)) {
      m->status(*this, out);
    } else if (l.program == DspProgramId::core && l.shipped_run.prog != ShippedProgram::none) {
      out +=
          "dsp: the code is the shipped program " + std::string(name_of(kShippedProgramNames, l.shipped_run.prog));
      if (l.shipped_run.fault != ProgFault::off)
        out += "; fault " + std::string(status_of(kProgFaultNames, l.shipped_run.fault));
      out += "\n";
    }
    core_.status(out);
  }
  std::snprintf(line, sizeof line,
                "dsp: host port ICR=%02x CVR=%02x ISR=%02x IVR=%02x; HRX %s, HTX %s; words from the PC %llu, to "
                "the PC %llu\n",
                l.icr, l.cvr, isr(), l.ivr, l.hrx_full ? "full" : "empty", l.htx_full ? "full" : "empty",
                static_cast<unsigned long long>(l.words_in), static_cast<unsigned long long>(l.words_out));
  out += line;
}

}  // namespace kel2::sim
