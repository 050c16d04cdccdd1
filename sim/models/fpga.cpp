/*
 * Simulates a serially configured FPGA and its configuration PROM as the PC sees them through four
 * I/O ports, with selectable faults. No timer drives it: sync() works out from stored times what
 * should have happened by now, so port accesses and line changes call it before they use or alter
 * the state. Bits from PC writes or from the PROM both go through clock_bit() into the stream
 * decoder; after_clock() then turns the decoder's stage into a phase, and byte_done() counts bytes
 * and applies the INIT/ERR drop fault. The phase decides what the ports mean: once it is done, the
 * data port stops feeding the shifter and becomes the design's control register. Settings sit in
 * opt and survive power_on(), which clears live.
 */
#include "sim/models/fpga.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

#include "board/regs.h"
#include "sim/board_state.h"
#include "sim/design/fpga_format.h"
#include "sim/design/intel_hex.h"
#include "sim/models/control_lines.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {

namespace ff = fpga_format;

namespace {

// Bits clocked from the PROM beyond its end (all ones) are enough to run
// any stage of the stream to its end; loading stops after them.
constexpr std::uint64_t kPromClockLimit = std::uint64_t{kPromBytes} * 8 + ff::kLengthCount + 64;

}  // namespace

Fpga::Fpga(SimBoard& board) : ChipModel(board) {}

FpgaState& Fpga::st() { return board_.state().fpga; }
const FpgaState& Fpga::st() const { return board_.state().fpga; }

// The data port is the sole writable one here. The PROGRAM and mode select lines arrive through
// program_line() and mode_select_changed() instead.
std::vector<PortRange> Fpga::ports() const {
  return {{.first = FPGA_INIT, .last = FPGA_INIT, .read = true},
          {.first = FPGA_DONE, .last = FPGA_DONE, .read = true},
          {.first = FPGA_DATA, .last = FPGA_DATA, .read = true, .write = true},
          {.first = FPGA_STATUS, .last = FPGA_STATUS, .read = true}};
}

// Latches the mode into from_prom, so a later change of mode_pin leaves a running configuration
// alone. clear_end_ns is kept because sync() counts PROM clocks from it, and init_drops is kept
// because it runs across configurations.
void Fpga::start_config() {
  auto& l = st().live;
  l.phase = FpgaPhase::config;
  l.from_prom = l.mode_pin == 0;
  l.bytes = 0;
  l.prom_clocks = 0;
  l.stream = stream_reset();
}

// Takes each byte from bit 0 upwards: index 19 is bit 3 of byte 2. Past prom_size the result is 1,
// as from erased cells.
std::uint8_t Fpga::prom_bit(std::uint64_t index) const {
  const auto& o = st().opt;
  std::uint64_t at = index / 8;
  std::uint8_t byte = at < o.prom_size ? o.prom[at] : 0xFF;
  return static_cast<std::uint8_t>((byte >> (index % 8)) & 1u);
}

// Bounds the catch-up loop in sync(), which might otherwise have a huge number of clocks due after
// a long pause. A stream cut off in the middle still gets ones past the PROM's end, so that the
// decoder can reach an error or its end, up to kPromClockLimit.
bool Fpga::prom_loading_stops() const {
  const auto& l = st().live;
  if (l.phase != FpgaPhase::config) return true;
  if (l.stream.stage == StreamStage::done) return true;  // start-up hangs (fault)
  if (l.prom_clocks >= std::uint64_t{st().opt.prom_size} * 8 && l.stream.stage == StreamStage::sync)
    return true;  // nothing but ones from here on
  return l.prom_clocks >= kPromClockLimit;
}

void Fpga::sync() {
  auto& s = st();
  auto& l = s.live;
  std::uint64_t now = board_.now_ns();
  // This must come before the PROM step, so that one call can both end the clearing and clock in
  // the bits due since then. With stuck_low the phase stays at clearing, whatever the time.
  if (l.phase == FpgaPhase::clearing && now >= l.clear_end_ns && s.opt.init != FpgaInit::stuck_low) start_config();
  if (l.phase == FpgaPhase::config && l.from_prom) {
    // Counts from the end of clearing and not from the last call, so the result does not depend on
    // how often the part is looked at: 2500 ns after clearing ends, 2 clocks are due. The
    // subtraction cannot wrap, as the config phase is entered only once now has reached
    // clear_end_ns.
    std::uint64_t due = (now - l.clear_end_ns) / kPromCclkNs;
    // clock_bit() can end the config phase, so the stop condition is tested again before each bit.
    while (l.prom_clocks < due && !prom_loading_stops()) {
      clock_bit(prom_bit(l.prom_clocks));
      ++l.prom_clocks;
      if (l.prom_clocks % 8 == 0) byte_done();
    }
  }
}

void Fpga::clock_bit(unsigned bit) {
  stream_clock(st().live.stream, bit);
  after_clock();
}

// Runs after every bit, since an error or the end of start-up can fall in the middle of a byte. It
// acts only in the config phase, so a failed or finished part stays so until program_line() or
// power_on().
void Fpga::after_clock() {
  auto& s = st();
  auto& l = s.live;
  if (l.phase != FpgaPhase::config) return;
  StreamStage stage = l.stream.stage;
  if (stage == StreamStage::error) {
    l.phase = FpgaPhase::failed;
    return;
  }
  // The early fault accepts the startup stage as if start-up were complete. With never, the phase
  // remains config although the decoder has finished, so INIT/ERR stays high and DONE low.
  bool up = stage == StreamStage::done || (stage == StreamStage::startup && s.opt.done == FpgaDone::early);
  if (!up || s.opt.done == FpgaDone::never) return;
  l.phase = FpgaPhase::done;
  l.configured = 1;
  // The head of the frame data identifies the design: the marker is compared from its first byte,
  // and bytes 4 and 5 are the version. A stream without the marker still configures the part, but
  // kel2_design stays 0 and the registers read 0xFF.
  const auto& h = l.stream.head;
  l.kel2_design = std::equal(ff::kDesignMarker.begin(), ff::kDesignMarker.end(), h.begin());
  l.version = {h[4], h[5]};
  l.design_crc = l.stream.data_crc32;
  l.control = 0;
  ++l.configurations;
}

// bytes is raised first, so bytes - 1 is the index of the byte just taken; init_drop_at = 0 hits
// the very first one. A byte that has already finished or failed the configuration is counted but
// not spoiled, and does not use up one of the init_drop_times.
void Fpga::byte_done() {
  auto& s = st();
  auto& l = s.live;
  ++l.bytes;
  if (l.phase == FpgaPhase::config && l.bytes - 1 == s.opt.init_drop_at &&
      (s.opt.init_drop_times == 0 || l.init_drops < s.opt.init_drop_times)) {
    ++l.init_drops;
    stream_fail(l.stream, StreamError::injected);
    l.phase = FpgaPhase::failed;
  }
}

int Fpga::init_line() {
  sync();
  FpgaPhase p = st().live.phase;
  return p == FpgaPhase::config || p == FpgaPhase::done;
}

// stuck_high changes the line alone, not the phase: the data port still acts as the shifter until
// the part is really configured.
int Fpga::done_line() {
  sync();
  return st().opt.done == FpgaDone::stuck_high || st().live.phase == FpgaPhase::done;
}

bool Fpga::configured() {
  sync();
  return st().live.phase == FpgaPhase::done;
}

std::uint8_t Fpga::control_register() const { return st().live.control; }

std::uint8_t Fpga::read(std::uint16_t port) {
  sync();
  const auto& s = st();
  const auto& l = s.live;
  switch (port) {
    case FPGA_INIT: return static_cast<std::uint8_t>(init_line());
    case FPGA_DONE: return static_cast<std::uint8_t>(done_line());
    case FPGA_DATA:
      // An attached design may replace the plain register value. Without one, the version byte is
      // returned as it is.
      if (l.phase == FpgaPhase::done && l.kel2_design && design_read_) return design_read_(port, l.version[0]);
      if (l.phase == FpgaPhase::done) return l.kel2_design ? l.version[0] : 0xFF;
      return (s.opt.ready == FpgaReady::normal && board_.now_ns() >= l.ready_at_ns) ? 0xFF : 0x7F;
    case FPGA_STATUS:
      if (l.phase == FpgaPhase::done && l.kel2_design) {
        // Moves control bit 0 to bit 5 in place of the version's own bit: version byte 0x31 reads
        // 0x31 with control 0x01 and 0x11 with control 0x00. The broken fault gives 0x11 for both.
        unsigned loop = s.opt.loopback == FpgaLoopback::broken ? 0u : (l.control & 1u) << 5;
        auto plain = static_cast<std::uint8_t>((l.version[1] & ~0x20u) | loop);
        return design_read_ ? design_read_(port, plain) : plain;
      }
      return 0xFF;
    default: return 0xFF;
  }
}

void Fpga::write(std::uint16_t port, std::uint8_t value) {
  if (port != FPGA_DATA) return;
  sync();
  auto& s = st();
  auto& l = s.live;
  if (l.phase == FpgaPhase::done) {
    // The old value is saved before the store because the design callback gets both and can tell
    // which bits changed.
    std::uint8_t before = l.control;
    l.control = value;
    if (l.kel2_design && design_control_) design_control_(before, value);
    return;
  }
  if (s.opt.ready == FpgaReady::never) return;  // the shifter is stuck: the byte never goes out
  std::uint64_t now = board_.now_ns();
  // Must be worked out before ready_at_ns moves. With shift_ns = 4000, a byte at 0 makes the
  // shifter busy until 4000, and one at 1000 waits and extends that to 8000. A third at 2000
  // overruns, since 8000 > 6000; at 4000 it is accepted, since 8000 is not greater than 8000.
  bool overrun = l.ready_at_ns > now + s.opt.shift_ns;
  l.ready_at_ns = std::max(now, l.ready_at_ns) + s.opt.shift_ns;
  // Tested after the timing update, so the ready bit goes busy for a written byte even when the
  // part ignores it.
  if (l.phase != FpgaPhase::config || l.from_prom) return;  // the part does not listen to the PC
  if (overrun) {
    stream_fail(l.stream, StreamError::overrun);
    l.phase = FpgaPhase::failed;
    return;
  }
  // The loop ends as soon as a bit finishes or fails the configuration; the rest of that byte is
  // dropped, but byte_done() still counts it.
  for (unsigned i = 0; i < 8 && l.phase == FpgaPhase::config; ++i) clock_bit((value >> i) & 1u);
  byte_done();
}

// Either function may be empty, as read() and write() test them before calling. They are members
// of this object and not part of the board state, so power_on() leaves them attached.
void Fpga::attach_design(std::function<std::uint8_t(std::uint16_t, std::uint8_t)> read,
                         std::function<void(std::uint8_t, std::uint8_t)> control) {
  design_read_ = std::move(read);
  design_control_ = std::move(control);
}

void Fpga::program_line(int level) {
  // Events due before the edge are settled under the old phase first; otherwise PROM bits clocked
  // up to now would be lost from the result.
  sync();
  auto& s = st();
  auto& l = s.live;
  // Each call with a nonzero level clears the part again and counts a pulse. A call with 0 matters
  // only after a hold, so releasing a line that was not held does not disturb a running
  // configuration.
  if (level) {
    l.phase = FpgaPhase::held;
    l.configured = 0;
    l.kel2_design = 0;
    l.control = 0;
    l.stream = stream_reset();
    ++l.program_pulses;
  } else if (l.phase == FpgaPhase::held) {
    l.phase = FpgaPhase::clearing;
    // The product is formed in 64 bits because the largest fpga_clear_us, 10000000, gives
    // 10000000000 ns, more than 32 bits hold.
    l.clear_end_ns = board_.now_ns() + std::uint64_t{s.opt.clear_us} * 1000u;
  }
}

void Fpga::mode_select_changed() {
  // If clearing has already ended by the clock, this sync() samples the mode that was in force
  // then, before the new level is stored.
  sync();
  st().live.mode_pin = board_.control().read(FPGA_MODELINE) & 1u;
}

void Fpga::power_on() {
  auto& s = st();
  s.live = {};
  // Clearing live has just set mode_pin to 0, which would select the PROM, so the actual line
  // level is read back.
  s.live.mode_pin = board_.control().read(FPGA_MODELINE) & 1u;
  s.live.phase = FpgaPhase::clearing;
  s.live.clear_end_ns = board_.now_ns() + std::uint64_t{s.opt.clear_us} * 1000u;
  s.live.stream = stream_reset();
}

// Changes the options only; a part already configured keeps its design until it is cleared and
// loaded again. An image beyond kPromBytes is cut off, a shorter one is followed by 0xFF, and file
// must be a valid string, empty when there is no file.
void Fpga::set_prom(FpgaState& s, std::span<const std::uint8_t> image, PromKind kind, const char* file) {
  s.opt.prom.fill(0xFF);
  std::size_t n = std::min<std::size_t>(image.size(), kPromBytes);
  std::copy_n(image.begin(), n, s.opt.prom.begin());
  s.opt.prom_size = static_cast<std::uint32_t>(n);
  s.opt.prom_kind = kind;
  s.opt.prom_file.fill(0);
  // One character is held back so that the zero fill above always leaves a terminating NUL.
  std::size_t len = std::min(std::strlen(file), s.opt.prom_file.size() - 1);
  std::copy_n(file, len, s.opt.prom_file.begin());
}

void Fpga::add_options(OptionTable& t) {
  t.add_enum(
      "fpga_ready",
      "never: the board's configuration shifter never reports ready (0x178 bit 7 stays 0) "
      "and the bytes written to it never reach the FPGA.",
      [](auto& s) -> auto& { return s.fpga.opt.ready; }, kFpgaReadyNames, FpgaReady::normal);
  t.add_enum(
      "fpga_done",
      "How DONE (0x164 bit 0) behaves. early: it rises as soon as the last data byte of the stream "
      "is in, without the start-up clocks; never: start-up never completes, DONE stays low; "
      "stuck_high: the line always reads 1 (e.g. a DONE pull-up with a dead part).",
      [](auto& s) -> auto& { return s.fpga.opt.done; }, kFpgaDoneNames, FpgaDone::normal);
  OptionDef drop;
  drop.key = "fpga_init_drop";
  drop.values = "off|N";
  drop.help =
      "INIT/ERR drops right after configuration byte index N (counted from 0 since clearing ended, "
      "decimal or 0x hex) has reached the FPGA, from the PC or from the PROM.";
  drop.default_value = "off";
  drop.set = [](BoardState& s, std::string_view v, std::string& err) {
    if (v == "off") {
      s.fpga.opt.init_drop_at = kFpgaNoByte;
      return true;
    }
    std::uint32_t n = 0;
    // A bare 0x has no digits and is passed on as decimal. The top value 4294967295 is refused
    // below because it is the mark for off.
    bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    if (!parse_uint(v, hex, n) || n == kFpgaNoByte) {
      err = "takes off or a byte index";
      return false;
    }
    s.fpga.opt.init_drop_at = n;
    return true;
  };
  // Gives the index back in decimal, whichever form was typed: 0x10 comes back as 16.
  drop.get = [](const BoardState& s) {
    if (s.fpga.opt.init_drop_at == kFpgaNoByte) return std::string("off");
    return std::to_string(s.fpga.opt.init_drop_at);
  };
  t.add(std::move(drop));
  OptionDef times;
  times.key = "fpga_init_drop_times";
  times.values = "0..1000000";
  times.help =
      "How many configurations fpga_init_drop spoils from now on (0: every one); 1 makes a first "
      "attempt fail and the next succeed. Setting it starts the count afresh.";
  times.default_value = "0";
  times.set = [](BoardState& s, std::string_view v, std::string& err) {
    std::uint32_t n = 0;
    if (!parse_uint(v, false, n) || n > 1000000) {
      err = "takes 0..1000000";
      return false;
    }
    s.fpga.opt.init_drop_times = n;
    s.fpga.live.init_drops = 0;
    return true;
  };
  times.get = [](const BoardState& s) { return std::to_string(s.fpga.opt.init_drop_times); };
  t.add(std::move(times));
  t.add_enum(
      "fpga_init", "stuck_low: INIT/ERR never rises after a PROGRAM pulse (the FPGA never finishes clearing).",
      [](auto& s) -> auto& { return s.fpga.opt.init; }, kFpgaInitNames, FpgaInit::normal);
  t.add_enum(
      "fpga_loopback", "broken: the configured design's 0x179 bit 5 reads 0 whatever 0x178 bit 0 holds.",
      [](auto& s) -> auto& { return s.fpga.opt.loopback; }, kFpgaLoopbackNames, FpgaLoopback::ok);
  t.add_uint(
      "fpga_clear_us", "Time the FPGA takes to clear its memory after PROGRAM is released, in us.",
      [](auto& s) -> auto& { return s.fpga.opt.clear_us; }, 0, 10000000, 200);
  t.add_uint(
      "fpga_shift_ns", "Time the board's shifter takes to clock one configuration byte into the FPGA, in ns.",
      [](auto& s) -> auto& { return s.fpga.opt.shift_ns; }, 0, 1000000, 4000);
  OptionDef prom;
  prom.key = "fpga_prom";
  prom.values = "empty|design|FILE";
  prom.help =
      "What the board's configuration PROM holds (64 KB). empty: erased, all ones; design: the board's "
      "own FPGA design, as kel2x.mcs holds it; FILE: a PROM file in Intel hex form (.mcs), read now "
      "and kept with the board. The FPGA loads it when the mode line selects the PROM.";
  prom.default_value = "empty";
  // The file is read (and checked) by load, before kel2sim locks the board;
  // the step it returns only copies the image.
  prom.load = [](std::string_view v, std::string& err) -> OptionDef::Step {
    if (v == "empty") return [](BoardState& s) { set_prom(s.fpga, {}, PromKind::empty, ""); };
    if (v == "design")
      return [](BoardState& s) {
        std::vector<std::uint8_t> stream = ff::build_stream(ff::kel2x_design());
        set_prom(s.fpga, ff::to_prom_order(stream), PromKind::design, "");
      };
    std::string path(v);
    struct stat st;
    // Directories, pipes and devices are turned away before the open, which could block on a pipe.
    // If stat itself fails, the open below reports the error.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      err = path + " is not a regular file";
      return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file is
    // also reported as unreadable.
    if (!in || !(text << in.rdbuf())) {
      err = "cannot read the PROM file " + path;
      return {};
    }
    // Shared ownership lets the returned step outlive this call and be copied without copying the
    // image.
    auto image = std::make_shared<std::vector<std::uint8_t>>();
    std::string why;
    if (!read_intel_hex(text.str(), kPromBytes, *image, why)) {
      err = path + " is not a PROM file for this board: " + why;
      return {};
    }
    char full[PATH_MAX];
    // The absolute path is stored so that the name still points to the same file from another
    // working directory; if it cannot be resolved, the path stays as typed.
    std::string name = ::realpath(path.c_str(), full) ? full : path;
    // Refused here because set_prom() would silently shorten the name; 255 characters is the
    // longest that fits.
    if (name.size() >= kPromFileChars) {
      err = "the PROM file's path is longer than " + std::to_string(kPromFileChars - 1) + " characters";
      return {};
    }
    return [image, name](BoardState& s) { set_prom(s.fpga, *image, PromKind::file, name.c_str()); };
  };
  // Captures a copy of load, so load has to be assigned before this line. An empty step means
  // failure, with err already filled in.
  prom.set = [load = prom.load](BoardState& s, std::string_view v, std::string& err) {
    OptionDef::Step step = load(v, err);
    if (step) step(s);
    return static_cast<bool>(step);
  };
  prom.get = [](const BoardState& s) {
    switch (s.fpga.opt.prom_kind) {
      case PromKind::empty: return std::string("empty");
      case PromKind::design: return std::string("design");
      default: return std::string(s.fpga.opt.prom_file.data());
    }
  };
  t.add(std::move(prom));
}

void Fpga::catch_up() { sync(); }

// Being const, it cannot call sync() and prints the state as last brought up to date; catch_up()
// has to run first for current figures.
void Fpga::status(std::string& out) const {
  const auto& s = st();
  const auto& l = s.live;
  char line[320];
  const char* source = l.from_prom ? "the PROM" : "the PC";
  switch (l.phase) {
    case FpgaPhase::held: std::snprintf(line, sizeof line, "fpga: PROGRAM held: cleared, INIT/ERR low"); break;
    case FpgaPhase::clearing:
      std::snprintf(line, sizeof line, "fpga: clearing%s, INIT/ERR low",
                    s.opt.init == FpgaInit::stuck_low ? " (fault: never ends)" : "");
      break;
    case FpgaPhase::config:
      std::snprintf(line, sizeof line,
                    "fpga: not configured, INIT/ERR high, taking the stream from %s: %u bytes, %s", source,
                    l.bytes, stream_stage_name(l.stream.stage));
      break;
    case FpgaPhase::failed:
      // With no byte counted yet, bytes - 1 would wrap to 4294967295, so 0 is printed instead.
      std::snprintf(line, sizeof line,
                    "fpga: configuration error, INIT/ERR low: %s (byte %u of the stream from %s, clock %u)",
                    stream_error_name(l.stream.error), l.bytes == 0 ? 0u : l.bytes - 1, source,
                    l.stream.error_clock);
      break;
    case FpgaPhase::done:
      if (l.kel2_design)
        std::snprintf(line, sizeof line,
                      "fpga: configured from %s with the board design, version %02x:%02x, frame data crc %08x, "
                      "control register %02x",
                      source, l.version[0], l.version[1], l.design_crc, l.control);
      else
        std::snprintf(line, sizeof line, "fpga: configured from %s with an unknown design (frame data crc %08x)",
                      source, l.design_crc);
      break;
  }
  out += line;
  // Applies the same rule as done_line(), which cannot be called here because it syncs.
  std::snprintf(line, sizeof line, "; DONE %d, mode line %u (%s)\n",
                s.opt.done == FpgaDone::stuck_high || l.phase == FpgaPhase::done, l.mode_pin,
                l.mode_pin ? "from the PC" : "from the PROM");
  out += line;
  switch (s.opt.prom_kind) {
    case PromKind::empty: std::snprintf(line, sizeof line, "fpga: PROM empty"); break;
    case PromKind::design:
      std::snprintf(line, sizeof line, "fpga: PROM holds the board design (%u bytes)", s.opt.prom_size);
      break;
    default:
      std::snprintf(line, sizeof line, "fpga: PROM holds %u bytes from %s", s.opt.prom_size,
                    s.opt.prom_file.data());
  }
  out += line;
  std::snprintf(line, sizeof line, "; %u PROGRAM pulses, %u configurations since power-on\n", l.program_pulses,
                l.configurations);
  out += line;
  std::string faults;
  // Each entry is added as a space, the text and a semicolon, and an empty text adds nothing. The
  // last semicolon is then removed, giving for example: faults: ready never comes; DONE never.
  auto fault = [&faults](std::string_view what) {
    if (!what.empty()) faults += " " + std::string(what) + ";";
  };
  fault(status_of(kFpgaReadyNames, s.opt.ready));
  fault(status_of(kFpgaDoneNames, s.opt.done));
  if (s.opt.init_drop_at != kFpgaNoByte) fault("INIT/ERR drops after byte " + std::to_string(s.opt.init_drop_at));
  fault(status_of(kFpgaInitNames, s.opt.init));
  fault(status_of(kFpgaLoopbackNames, s.opt.loopback));
  if (!faults.empty()) {
    faults.pop_back();
    out += "fpga: faults:" + faults + "\n";
  }
}

}  // namespace kel2::sim
