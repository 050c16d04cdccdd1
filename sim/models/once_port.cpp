/*
 * Models the PC's port to the DSP's OnCE debug controller, which is driven a byte at a time. The
 * PC puts a byte in the data register and writes the shift register; once the shift time has
 * passed, sync() hands the byte to complete_byte(). That runs a three-phase machine: a command
 * byte is followed by three bytes read out, three bytes written in, or no data at all. The
 * register accesses act on the DSP core's state, and commands with GO make the DSP execute. Port
 * reads and writes call sync() first, so they see the state at the current board time.
 */
#include "sim/models/once_port.h"

#include <cstdio>

#include "board/regs.h"
#include "once/oncecmd.h"
#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
OncePort::OncePort(SimBoard& board, DspHost& dsp) : ChipModel(board), dsp_(dsp) {}

OncePortState& OncePort::st() { return board_.state().once; }
const OncePortState& OncePort::st() const { return board_.state().once; }
OnceFault OncePort::fault() const { return st().opt.fault; }
void OncePort::catch_up() { sync(); }

std::vector<PortRange> OncePort::ports() const {
  return {PortRange{.first = ONCE_STATUS, .last = ONCE_DATA, .read = true, .write = true},
          PortRange{.first = ONCE_SHIFT, .last = ONCE_SHIFT, .read = false, .write = true}};
}

void OncePort::power_on() { st().live = {}; }

void OncePort::acknowledge() {
  if (fault() != OnceFault::no_ack) st().live.ack = 1;
}

// Going through acknowledge() means the no_ack fault suppresses data acknowledges as well.
void OncePort::data_acknowledge() {
  if (fault() != OnceFault::no_data_ack) acknowledge();
}

void OncePort::log(std::uint32_t command, std::uint32_t word) {
  auto& l = st().live;
  // The log is a ring that keeps the latest kOnceLog transfers; log_count runs on, and its
  // remainder gives the slot.
  l.log[l.log_count % kOnceLog] = {command, word};
  ++l.log_count;
}

std::vector<OnceLogEntry> OncePort::transfers() const {
  const auto& l = st().live;
  std::vector<OnceLogEntry> v;
  const std::uint32_t n = l.log_count < kOnceLog ? l.log_count : kOnceLog;
  // Entries come out oldest first. With log_count at kOnceLog + 5 the loop starts at 5, the oldest
  // one still held.
  for (std::uint32_t i = l.log_count - n; i < l.log_count; ++i) v.push_back(l.log[i % kOnceLog]);
  return v;
}

void OncePort::entered_debug() {
  // Entering debug mode drops any half-finished data word, so the next byte is taken as a command.
  st().live.phase = OncePhase::command;
  acknowledge();
}

// Brings the DSP and the shift engine up to the board's clock.
void OncePort::sync() {
  // The DSP is brought up to date first because in_debug() decides below whether the byte is taken
  // and whether the acknowledge stands.
  dsp_.sync();
  auto& l = st().live;
  if (l.shifting && fault() != OnceFault::shift_stuck && board_.now_ns() >= l.shift_end_ns) {
    l.shifting = 0;
    // The byte is dated to the end of its shift, not to this call, so a GO takes effect at the
    // same time however late the PC polls.
    complete_byte(l.shift_end_ns);
  }
  if (!dsp_.in_debug()) l.ack = 0;
}

std::uint32_t OncePort::read_register(std::uint32_t rs) {
  DspCoreState& c = dsp_.core().st();
  switch (rs) {
    // A 16-bit register of this kind sits in the upper two bytes of the 24-bit word: 0x1234 is
    // sent as 0x123400. write_register() shifts the OSCR back down by 8.
    case ONCE_OSCR: return (c.oscr & 0xFFFF) << 8;
    case ONCE_OMBC: return c.ombc & 0xFFFFFF;
    case ONCE_OTC: return c.otc & 0xFFFFFF;
    case ONCE_OMULR: return c.omulr & 0xFFFF;
    case ONCE_OMLLR: return c.omllr & 0xFFFF;
    case ONCE_OGDBR: return c.periph[kOgdbrAddress - kPeriphBase] & 0xFFFFFF;
    case ONCE_OPDBR: return c.opdbr & 0xFFFFFF;
    case ONCE_OPABFR: return std::uint32_t{c.pabf} << 8;
    case ONCE_OPILR: return c.opilr & 0xFFFFFF;
    case ONCE_OPABFIFO: return (dsp_.core().read_fifo() & 0xFFFF) << 8;
    case ONCE_OPABDR: return std::uint32_t{c.pabd} << 8;
    default: return 0;
  }
}

void OncePort::write_register(std::uint32_t rs, std::uint32_t v) {
  DspCoreState& c = dsp_.core().st();
  v &= 0xFFFFFF;
  switch (rs) {
    case ONCE_OSCR: c.oscr = (c.oscr & ~OSCR_WRITABLE) | ((v >> 8) & OSCR_WRITABLE); break;
    case ONCE_OMBC: c.ombc = v; break;
    case ONCE_OTC: c.otc = v; break;
    case ONCE_OMULR: c.omulr = v & 0xFFFF; break;
    case ONCE_OMLLR: c.omllr = v & 0xFFFF; break;
    case ONCE_OPDBR:
      c.opdbr = v;
      // While opilr_load is set, a write also loads the instruction latch and clears the flag. The
      // next write then reaches only opdbr, and sets the flag again unless its command has GO.
      if (c.opilr_load) {
        c.opilr = v;
        c.opilr_load = 0;
      } else if (!(st().live.command & ONCE_GO)) {
        // A second write without GO completes a latch and data bus pair (a
        // pipeline written back without running it): the next write starts
        // a new instruction.
        c.opilr_load = 1;
      }
      break;
    default: break;
  }
}

// The controller takes the byte a finished shift brought in.
void OncePort::complete_byte(std::uint64_t at) {
  auto& l = st().live;
  // Outside debug mode the byte is discarded without an acknowledge, and a transfer under way is
  // abandoned.
  if (!dsp_.in_debug()) {
    l.phase = OncePhase::command;
    return;
  }
  const std::uint8_t b = l.shift_byte;
  switch (l.phase) {
    case OncePhase::command: {
      // An ignored command leaves the phase, the last command and the log untouched, so the
      // controller still awaits a command.
      if (st().opt.nak == b) return;
      ++l.commands;
      l.command = b;
      const std::uint32_t rs = b & ONCE_RS_MASK;
      if (b & ONCE_READ) {
        // The register is read once, here; all three data bytes come from this copy even if the
        // register changes meanwhile.
        l.read_word = read_register(rs);
        log(b, l.read_word);
        l.phase = OncePhase::read_data;
        l.count = 0;
        acknowledge();
      } else if (rs == ONCE_NOREG) {
        log(b, 0);
        if (b & ONCE_GO) {
          dsp_.once_go(b & ONCE_EX, at);
          // With EX no acknowledge is given here; entered_debug() gives one when it is called for
          // the next entry into debug mode.
          if (!(b & ONCE_EX)) acknowledge();
        } else {
          acknowledge();
        }
      } else {
        l.phase = OncePhase::write_data;
        l.count = 0;
        l.word = 0;
        acknowledge();
      }
      return;
    }
    case OncePhase::read_data:
      if (++l.count == 3) {
        l.phase = OncePhase::command;
        data_acknowledge();
      }
      return;
    case OncePhase::write_data:
      // Bytes arrive high byte first: 12, 34, 56 (hex) build 0x123456.
      l.word = (l.word << 8) | b;
      if (++l.count < 3) return;
      l.phase = OncePhase::command;
      log(l.command, l.word);
      // The register must be written before once_go() below, so that the DSP executes with the new
      // value.
      write_register(l.command & ONCE_RS_MASK, l.word);
      if (l.command & ONCE_GO) {
        const bool ex = l.command & ONCE_EX;
        dsp_.once_go(ex, at);
        if (!ex) data_acknowledge();
      } else {
        data_acknowledge();
      }
      return;
  }
}

std::uint8_t OncePort::status_byte() const {
  const auto& l = st().live;
  return static_cast<std::uint8_t>((l.shifting ? 0 : ONCE_SHIFT_DONE) | (l.ack ? ONCE_ACK : 0) |
                                   dsp_.chip_status() | (l.request ? 0x10 : 0));
}

std::uint8_t OncePort::read(std::uint16_t port) {
  sync();
  if (port == ONCE_STATUS) return status_byte();
  return st().live.data_in;
}

void OncePort::write(std::uint16_t port, std::uint8_t value) {
  sync();
  auto& l = st().live;
  switch (port) {
    case ONCE_CONTROL:
      l.request = value & 1;
      dsp_.set_debug_request(l.request);
      // If the DSP is already in debug mode, a request is acknowledged at once, since there is no
      // new entry to wait for.
      if (l.request && dsp_.in_debug()) acknowledge();
      break;
    case ONCE_DATA: l.data_out = value; break;
    case ONCE_SHIFT:
      if (l.shifting && fault() != OnceFault::shift_stuck) {
        // A new start cuts a shift short: the byte is taken as it stands.
        l.shifting = 0;
        // This must come before shift_byte is replaced below, because complete_byte() still needs
        // the old byte. It may also change the phase and count that choose data_in for the new
        // shift.
        complete_byte(board_.now_ns());
      }
      ++l.shifts;
      l.shift_byte = l.data_out;
      l.data_in = 0;
      // The count rises only when a shift completes, so the three shifts use 16, 8 and 0: 0x123456
      // gives 12, 34, 56. Any other shift brings in 0.
      if (l.phase == OncePhase::read_data && dsp_.in_debug() && l.count < 3)
        l.data_in = static_cast<std::uint8_t>(l.read_word >> (16 - 8 * l.count));
      l.shifting = 1;
      l.shift_end_ns = board_.now_ns() + st().opt.shift_ns;
      // Clearing the acknowledge at the start means that one seen later belongs to this byte, not
      // to the one before.
      l.ack = 0;
      break;
    default: break;
  }
}

void OncePort::add_options(OptionTable& t) {
  t.add_enum(
      "once_fault",
      "A OnCE port fault. no_halt: the debug request never halts the DSP. no_ack: the OnCE never "
      "acknowledges. no_data_ack: data words are taken but not acknowledged. shift_stuck: a shift "
      "never finishes (0x348 bit 3 stays 0). no_trace_stop: the trace counter never halts the DSP. "
      "(Memory breakpoints, OSCR bits 0-3: bits 3-2 the space, 01 X, 10 Y, 11 P; bits 1-0 the access, "
      "01 read, 10 write, 11 either, and with P 00 instruction fetch; limits inclusive.)",
      [](auto& s) -> auto& { return s.once.opt.fault; }, kOnceFaultNames, OnceFault::none);
  OptionDef nak;
  nak.key = "once_nak";
  nak.values = "NN|none";
  nak.help =
      "NN: a OnCE command byte (hex, 00-ff) the OnCE ignores: no acknowledge, no data (e.g. 89 fails the stop "
      "record's first read, 69 the resume).";
  nak.default_value = "none";
  nak.set = [](BoardState& s, std::string_view v, std::string& err) {
    if (v == "none") {
      s.once.opt.nak = kOnceNoNak;
      return true;
    }
    std::uint32_t n = 0;
    // Bad input returns before the option is stored, so the earlier setting stays.
    if (!parse_uint(v, true, n) || n > 0xFF) {
      err = "takes a command byte 00..ff or none";
      return false;
    }
    s.once.opt.nak = n;
    return true;
  };
  nak.get = [](const BoardState& s) {
    if (s.once.opt.nak >= kOnceNoNak) return std::string("none");
    char b[8];
    std::snprintf(b, sizeof b, "%02x", s.once.opt.nak);
    return std::string(b);
  };
  t.add(std::move(nak));
  t.add_uint(
      "once_shift_ns", "Time of one 8-bit OnCE shift, in ns.",
      [](auto& s) -> auto& { return s.once.opt.shift_ns; }, 0, 10000000, 2000);
}

// Nothing is synced here, so the line shows the port as of the last sync(); catch_up() brings it
// up to date.
void OncePort::status(std::string& out) const {
  const auto& s = st();
  const auto& l = s.live;
  char line[256];
  static constexpr const char* kPhase[] = {"awaits a command", "takes a data word", "gives a data word"};
  char nak[16] = "none";
  if (s.opt.nak < kOnceNoNak) std::snprintf(nak, sizeof nak, "%02x", s.opt.nak);
  std::snprintf(line, sizeof line,
                "once: status=%02x (request %u, %s, %s, chip %s); controller %s; last command %02x; "
                "%llu shifts, %llu commands; fault %s, nak %s\n",
                status_byte(), l.request, l.shifting ? "shifting" : "shift done", l.ack ? "ack" : "no ack",
                dsp_.chip_status() == 0   ? "in debug mode"
                : dsp_.chip_status() == 1 ? "in reset"
                                          : "running",
                kPhase[static_cast<unsigned>(l.phase) % 3], l.command, static_cast<unsigned long long>(l.shifts),
                static_cast<unsigned long long>(l.commands), status_of(kOnceFaultNames, s.opt.fault).data(), nak);
  out += line;
}

}  // namespace kel2::sim
