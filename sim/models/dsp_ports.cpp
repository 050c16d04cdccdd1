/*
 * Carries single bytes between the PC and a DSP program through four pairs of one-byte latches,
 * each latch with a full flag. The PC's read and write sync the DSP before touching a latch and
 * wake its program after a change it may be waiting for. The DSP reaches the same latches through
 * core_read and core_write, where the m401 faults are applied.
 */
#include "sim/models/dsp_ports.h"

#include <cstdio>

#include "board/regs.h"
#include "sim/board_state.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

constexpr std::uint8_t kStatusFull = 0x40, kStatusEmpty = 0x80;

// Both ports of a pair give the same index: 0x304 and 0x305 give 2.
int pair_of(std::uint16_t port) { return (port - DSPIO_FIRST) / 2; }

}  // namespace

DspPorts::DspPorts(SimBoard& board) : ChipModel(board) {}

DspPortsState& DspPorts::st() { return board_.state().keltest.ports; }
const DspPortsState& DspPorts::st() const { return board_.state().keltest.ports; }

std::vector<PortRange> DspPorts::ports() const {
  return {{.first = DSPIO_FIRST, .last = DSPIO_LAST, .read = true, .write = true}};
}

bool DspPorts::live() const { return board_.capture().port_interface_live(); }

void DspPorts::clear() {
  for (auto& p : st().live.pair) p = {};
}

void DspPorts::control_written(std::uint8_t now) {
  if (!(now & 0x08)) return;
  board_.dsp().sync();  // a DSP program polling the latches sees them go at this time
  clear();
}

std::uint8_t DspPorts::read(std::uint16_t port) {
  // Tested before live(), which is also false without a design and would give the reset values
  // instead of 0xFF.
  if (!board_.capture().design_loaded()) return 0xFF;
  if (!live()) return (port & 1) ? kStatusEmpty : 0x00;  // held in reset: both latches empty
  board_.dsp().sync();
  auto& p = st().live.pair[pair_of(port)];
  if (port & 1) {
    return static_cast<std::uint8_t>((p.to_dsp_full ? kStatusFull : 0) | (p.to_pc_full ? 0 : kStatusEmpty));
  }
  // The flag drops but the byte stays, so a repeated read returns it again. Only the read that
  // frees the latch wakes the program.
  if (p.to_pc_full) {
    p.to_pc_full = 0;
    board_.dsp().wake_program();
  }
  return p.to_pc;
}

void DspPorts::write(std::uint16_t port, std::uint8_t value) {
  // Comes before the live() test because the QRAM gets this write even when the port interface is
  // off.
  if (port == QRAM_PROBE_PORT) board_.qram().write(port, value);
  if (!live()) return;
  board_.dsp().sync();
  auto& l = st().live;
  auto& p = l.pair[pair_of(port)];
  // A full latch keeps its older byte. Nothing changed for the DSP, so the program is not woken.
  if (p.to_dsp_full) {
    ++l.lost;
    return;
  }
  p.to_dsp = value;
  p.to_dsp_full = 1;
  // Taking the byte leaves this flag set, and core_write's noack fault relies on that when the
  // answer comes later.
  p.to_dsp_command = port & 1;
  board_.dsp().wake_program();
}

bool DspPorts::from_pc_waiting(int j, bool& command) const {
  const auto& p = st().live.pair[static_cast<std::size_t>(j)];
  command = p.to_dsp_command != 0;
  return live() && p.to_dsp_full;
}

std::uint8_t DspPorts::take_from_pc(int j) {
  auto& l = st().live;
  auto& p = l.pair[static_cast<std::size_t>(j)];
  if (!live() || !p.to_dsp_full) return p.to_dsp;
  p.to_dsp_full = 0;
  ++l.from_pc;
  return p.to_dsp;
}

bool DspPorts::can_give(int j) const { return live() && !st().live.pair[static_cast<std::size_t>(j)].to_pc_full; }

// Does not look at to_pc_full: a byte the PC has not read yet is replaced, so the giver checks
// can_give or status bit 2 first.
void DspPorts::give_to_pc(int j, std::uint8_t b) {
  if (!live()) return;
  auto& l = st().live;
  auto& p = l.pair[static_cast<std::size_t>(j)];
  p.to_pc = b;
  p.to_pc_full = 1;
  ++l.to_pc;
}

// The DSP side with the board test's port fault on its pair.
DspBusRead DspPorts::core_read(DspSpace, std::uint16_t a) {
  if (!live()) return {0, kStableForever};
  // Four words per pair: Y:$FFCE is offset 6, so pair 1, word 2.
  const int j = (a - kDspPortsDspBase) / 4;
  auto& p = st().live.pair[static_cast<std::size_t>(j)];
  const auto& o = board_.state().keltest.programs.opt;
  const M401Fault f =
      o.m401 != M401Fault::off && o.m401_pair == static_cast<std::uint32_t>(j) ? o.m401 : M401Fault::off;
  switch ((a - kDspPortsDspBase) % 4) {
    case 0: {
      std::uint32_t v = 0;
      if (p.to_dsp_full && f != M401Fault::notake) v |= 0x01 | (p.to_dsp_command ? 0x02 : 0);
      if (p.to_pc_full) v |= 0x04;
      return {v, kStableForever};
    }
    case 1: {
      // The byte is shown but not taken, so the PC goes on seeing a full latch.
      if (f == M401Fault::notake) return {p.to_dsp, kStableForever};
      const std::uint8_t b = take_from_pc(j);
      // Taking the byte changes the latch, so the value is given no time to hold. With baddata
      // 0x3F reads as 0xC0.
      return {f == M401Fault::baddata ? static_cast<std::uint8_t>(~b) : b, 0};
    }
    case 2: return {p.to_pc, kStableForever};
    default: return {0, kStableForever};
  }
}

void DspPorts::core_write(DspSpace, std::uint16_t a, std::uint32_t v) {
  if (!live() || (a - kDspPortsDspBase) % 4 != 2) return;
  const int j = (a - kDspPortsDspBase) / 4;
  const auto& p = st().live.pair[static_cast<std::size_t>(j)];
  const auto& o = board_.state().keltest.programs.opt;
  const M401Fault f =
      o.m401 != M401Fault::off && o.m401_pair == static_cast<std::uint32_t>(j) ? o.m401 : M401Fault::off;
  if (f == M401Fault::noanswer) return;
  // The cast keeps the low eight bits of the DSP word: $1234FE arrives as 0xFE.
  give_to_pc(j, f == M401Fault::noack && p.to_dsp_command ? 0xFF : static_cast<std::uint8_t>(v));
}

void DspPorts::power_on() { st().live = {}; }

void DspPorts::status(std::string& out) const {
  const auto& l = st().live;
  if (!live()) {
    out += "dspports: port interface 0x300-0x307 off (no board design, or held in reset)\n";
    return;
  }
  std::string line = "dspports:";
  char b[80];
  for (int j = 0; j < kDspPortPairs; ++j) {
    const auto& p = l.pair[static_cast<std::size_t>(j)];
    std::snprintf(b, sizeof b, " %03x %s/%s;", DSPIO_FIRST + 2 * j,
                  p.to_dsp_full ? (p.to_dsp_command ? "command" : "data") : "empty",
                  p.to_pc_full ? "full" : "empty");
    line += b;
  }
  std::snprintf(b, sizeof b, " %llu bytes taken, %llu given, %llu lost\n",
                static_cast<unsigned long long>(l.from_pc), static_cast<unsigned long long>(l.to_pc),
                static_cast<unsigned long long>(l.lost));
  out += line + b;
}

}  // namespace kel2::sim
