/*
 * Keeps the QRAM's bytes and serves them to two sides. PC accesses pass through mem_read and
 * mem_write, which check the jumper window, then through board_read and board_write, which bring
 * the DSP up to date before touching the RAM. Accesses by the DSP core go straight to local_read
 * and local_write. Jumper and fault settings sit in the opt half of the board's QRAM state and are
 * changed by the options, while the bytes sit in the live half.
 */
#include "sim/models/qram.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {

Qram::Qram(SimBoard& board) : ChipModel(board) {}

// The probe port 0x306 is decoded by the port interface (dsp_ports.h),
// which mirrors each write here.
std::vector<PortRange> Qram::ports() const { return {}; }

void Qram::write(std::uint16_t, std::uint8_t value) {
  // A dead mirror drops the byte before board_write, so the DSP is not synced for it either.
  if (board_.state().qram.opt.probe == QramProbe::ok) board_write(QRAM_PROBE_OFFSET, value);
}

// The jumper value is a real-mode segment, so shifting by 4 gives the linear address: CC00 becomes
// 0xCC000.
std::uint32_t Qram::window_base() const { return static_cast<std::uint32_t>(board_.state().qram.opt.window) << 4; }

bool Qram::mem_read(std::uint32_t linear, std::uint8_t& value) {
  std::uint32_t base = window_base();
  // With the jumper at CC00 this accepts 0xCC000 to 0xCFFFF; value is left untouched on a miss.
  if (linear < base || linear >= base + QRAM_SIZE) return false;
  value = board_read(linear - base);
  return true;
}

bool Qram::mem_write(std::uint32_t linear, std::uint8_t value) {
  std::uint32_t base = window_base();
  if (linear < base || linear >= base + QRAM_SIZE) return false;
  board_write(linear - base, value);
  return true;
}

std::uint8_t Qram::board_read(std::uint32_t offset) {
  board_.dsp().sync();
  return local_read(offset);
}

void Qram::board_write(std::uint32_t offset, std::uint8_t value) {
  // The DSP must run up to now on the old byte first, because its earlier reads were promised to
  // hold until this access.
  board_.dsp().sync();
  local_write(offset, value);
}

DspBusRead Qram::core_read(DspSpace, std::uint16_t address) {
  // Y:$4306 gives offset 0x306, the byte the port mirror writes.
  return {local_read(static_cast<std::uint32_t>(address - kQramDspFirst)), kStableForever};
}

void Qram::core_write(DspSpace, std::uint16_t address, std::uint32_t value) {
  local_write(static_cast<std::uint32_t>(address - kQramDspFirst), static_cast<std::uint8_t>(value));
}

std::uint8_t Qram::local_read(std::uint32_t offset) const {
  const auto& q = board_.state().qram;
  offset &= QRAM_SIZE - 1;
  // The offset is already masked to at most 0x3FFF, so the "none" mark 0xFFFFFFFF can't match and
  // needs no test of its own.
  if (offset == q.opt.stuck_offset) return static_cast<std::uint8_t>(q.opt.stuck_value);
  return q.live.mem[offset];
}

void Qram::local_write(std::uint32_t offset, std::uint8_t value) {
  // The byte is stored even at the stuck offset; the fault acts on reads alone.
  board_.state().qram.live.mem[offset & (QRAM_SIZE - 1)] = value;
}

// Clears the bytes but leaves the jumper and fault options as set.
void Qram::power_on() { board_.state().qram.live = {}; }

void Qram::add_options(OptionTable& t) {
  t.add_enum(
      "qram_window", "Segment of the QRAM window jumper.", [](auto& s) -> auto& { return s.qram.opt.window; },
      kQramWindowNames, QramWindow::cc00);
  t.add_enum(
      "qram_probe", "The port 0x306 mirror into the QRAM. dead: writes to the port do not reach the RAM.",
      [](auto& s) -> auto& { return s.qram.opt.probe; }, kQramProbeNames, QramProbe::ok);
  OptionDef d;
  d.key = "qram_stuck";
  d.values = "off|OFFSET:VALUE (hex)";
  d.help = "A stuck QRAM byte: the byte at OFFSET (0..3fff) always reads VALUE (0..ff).";
  d.default_value = "off";
  d.set = [](BoardState& s, std::string_view v, std::string& err) {
    if (v == "off") {
      s.qram.opt.stuck_offset = 0xFFFFFFFFu;
      s.qram.opt.stuck_value = 0;
      return true;
    }
    auto colon = v.find(':');
    std::uint32_t off = 0, val = 0;
    if (colon == std::string_view::npos || !parse_uint(v.substr(0, colon), true, off) ||
        !parse_uint(v.substr(colon + 1), true, val) || off >= QRAM_SIZE || val > 0xFF) {
      err = "takes off or OFFSET:VALUE in hex, OFFSET 0..3fff, VALUE 0..ff";
      return false;
    }
    // Stored after every check has passed, so a refused text leaves the earlier fault in place.
    s.qram.opt.stuck_offset = off;
    s.qram.opt.stuck_value = val;
    return true;
  };
  d.get = [](const BoardState& s) {
    if (s.qram.opt.stuck_offset == 0xFFFFFFFFu) return std::string("off");
    char b[32];
    std::snprintf(b, sizeof b, "%x:%02x", s.qram.opt.stuck_offset, s.qram.opt.stuck_value);
    return std::string(b);
  };
  t.add(std::move(d));
}

void Qram::status(std::string& out) const {
  const auto& q = board_.state().qram;
  const std::string_view window = status_of(kQramWindowNames, q.opt.window);
  char line[200];
  // Uses local_read, so printing the status does not move the DSP forward.
  std::snprintf(line, sizeof line, "qram: window %.*s:0000 (linear %05X), byte at 0306 = %02x",
                static_cast<int>(window.size()), window.data(), window_base(), local_read(QRAM_PROBE_OFFSET));
  out += line;
  if (q.opt.stuck_offset != 0xFFFFFFFFu) {
    std::snprintf(line, sizeof line, "; fault: byte %04x stuck at %02x", q.opt.stuck_offset, q.opt.stuck_value);
    out += line;
  }
  if (q.opt.probe != QramProbe::ok) out += "; fault: " + std::string(status_of(kQramProbeNames, q.opt.probe));
  out += "\n";
}

}  // namespace kel2::sim
