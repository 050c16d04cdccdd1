/*
 * Latches the bytes written to the eight control ports and turns changes of bit 0 into timestamps,
 * log entries and callbacks to the chips on that line. Reads are not latched values: they are
 * worked out on each access from the options and, for the mode line, the latch at FPGA_MODE. All
 * but the callbacks is kept in the board state.
 */
#include "sim/models/control_lines.h"

#include <cstdio>

#include "board/regs.h"
#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {
const char* const kLineNames[kControlLines] = {"T_RESET",   "T_ANALYSE", "CTL162",      "CTL163",
                                               "FPGA_MODE", "DSP_RUN",   "DSP_BOOTSRC", "FPGA_PROGRAM"};
}

ControlLines::ControlLines(SimBoard& board) : ChipModel(board) {}

std::vector<PortRange> ControlLines::ports() const {
  return {{.first = T_RESET, .last = FPGA_PROGRAM, .write = true},
          {.first = FPGA_MODELINE, .last = FPGA_MODELINE, .read = true},
          {.first = LOCAL_MODE, .last = LOCAL_MODE, .read = true}};
}

std::uint8_t ControlLines::read(std::uint16_t port) {
  if (port == LOCAL_MODE) return board_.state().control.opt.local_mode == Jumper::on ? 0x00 : 0x01;
  return static_cast<std::uint8_t>(mode_line_level());
}

int ControlLines::mode_line_level() const {
  const auto& c = board_.state().control;
  int m = c.live.value[FPGA_MODE - T_RESET] & 1;
  switch (c.opt.mode_line) {
    case ModeLine::inverted: return m ^ 1;
    case ModeLine::follows: return m;
    case ModeLine::fixed0: return 0;
    case ModeLine::fixed1: return 1;
  }
  // Reached only when the option holds a value outside the enum.
  return 1;
}

void ControlLines::write(std::uint16_t port, std::uint8_t value) {
  auto& l = board_.state().control.live;
  int i = port - T_RESET;
  if (i < 0 || i >= kControlLines) return;
  int before = l.value[i] & 1;
  l.value[i] = value;
  // The whole byte is stored first, but only bit 0 counts as the line: writing 0x01 and then 0x03
  // updates the latch and leaves times, log and callbacks alone.
  if ((value & 1) == before) return;
  std::uint64_t now = board_.now_ns();
  // The old change time must move on before it is overwritten, because previous_level_ns()
  // subtracts the two.
  l.prev_changed_ns[i] = l.changed_ns[i];
  l.changed_ns[i] = now;
  l.log[l.log_count % kControlLogSize] = {now, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(value & 1)};
  ++l.log_count;
  // Callbacks run last, so one that asks level() or previous_level_ns() already sees this change.
  for (auto& cb : callbacks_[i]) cb(value & 1);
}

// Drops the lines to 0 and empties the log without running callbacks.
void ControlLines::power_on() { board_.state().control.live = {}; }

void ControlLines::add_options(OptionTable& t) {
  t.add_enum(
      "mode_line",
      "How port 0x168 bit 0 answers the FPGA mode select written to 0x164. inverted: the card as "
      "built (reads the inverse of the last write); follows: without inversion; fixed0, fixed1: a "
      "board whose mode line cannot be switched.",
      [](auto& s) -> auto& { return s.control.opt.mode_line; }, kModeLineNames, ModeLine::inverted);
  t.add_enum(
      "local_mode", "The local-mode jumper read at port 0x16C bit 0 (active low).",
      [](auto& s) -> auto& { return s.control.opt.local_mode; }, kJumperNames, Jumper::off);
}

// Unlike write(), this does not check the index: the port must be one of 0x160-0x167.
int ControlLines::level(std::uint16_t port) const { return board_.state().control.live.value[port - T_RESET] & 1; }

std::uint64_t ControlLines::previous_level_ns(std::uint16_t port) const {
  const auto& l = board_.state().control.live;
  int i = port - T_RESET;
  // Changes at 3000 and 5000 ns give 2000. After the first change since power-on the earlier time
  // is still 0, so the result is the time of that change itself.
  return l.changed_ns[i] - l.prev_changed_ns[i];
}

void ControlLines::on_change(std::uint16_t port, std::function<void(int)> callback) {
  callbacks_[port - T_RESET].push_back(std::move(callback));
}

void ControlLines::status(std::string& out) const {
  const auto& c = board_.state().control;
  char line[160];
  out += "control: lines";
  for (int i = 0; i < kControlLines; ++i) {
    std::snprintf(line, sizeof line, " %s(0x%x)=%d", kLineNames[i], T_RESET + i, c.live.value[i] & 1);
    out += line;
  }
  std::snprintf(line, sizeof line, "\ncontrol: mode line %s, reads %d; local-mode jumper %s\n",
                status_of(kModeLineNames, c.opt.mode_line).data(), mode_line_level(),
                status_of(kJumperNames, c.opt.local_mode).data());
  out += line;
  // Prints the surviving entries oldest first: after 40 changes n is 32 and k runs from 8 to 39.
  std::uint32_t n = c.live.log_count < kControlLogSize ? c.live.log_count : kControlLogSize;
  for (std::uint32_t k = c.live.log_count - n; k < c.live.log_count; ++k) {
    const auto& e = c.live.log[k % kControlLogSize];
    std::snprintf(line, sizeof line, "control: at %llu.%06llu s %s -> %d\n",
                  static_cast<unsigned long long>(e.ns / 1000000000u),
                  static_cast<unsigned long long>(e.ns / 1000u % 1000000u), kLineNames[e.line & 7], e.level);
    out += line;
  }
}

}  // namespace kel2::sim
