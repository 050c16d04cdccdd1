/*
 * Keeps the board's simulated clock and its access, power-on and takeover counters in shape across
 * a power cycle, registers the two bus options and prints a one-line report. The model holds no
 * data of its own; both sections it works on live in the bus part of the state reached through
 * board_.
 */
#include "sim/models/bus.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {

BusModel::BusModel(SimBoard& board) : ChipModel(board) {}

void BusModel::power_on() {
  auto& l = board_.state().bus.live;
  std::uint64_t count = l.power_ons;
  std::uint64_t recov = l.lock_recoveries;
  // Clears the clock and the access count as well, so the two counters that outlive a power cycle
  // must be copied out before this line.
  l = {};
  l.power_ons = count + 1;
  l.lock_recoveries = recov;
}

void BusModel::add_options(OptionTable& t) {
  t.add_enum(
      "board", "Whether the card is in the slot. absent: every port reads 0xFF and the window reads 0xFF.",
      [](auto& s) -> auto& { return s.bus.opt.card; }, kFittedNames, Fitted::present);
  t.add_uint(
      "bus_ns", "Simulated time one port or window access takes, in ns.",
      [](auto& s) -> auto& { return s.bus.opt.bus_ns; }, 1, 1000000, 1000);
}

void BusModel::status(std::string& out) const {
  const auto& b = board_.state().bus;
  char line[256];
  // Splits the clock into seconds and microseconds: 1234567890 ns prints as 1.234567.
  std::snprintf(
      line, sizeof line,
      "board: %s%s; clock %llu.%06llu s simulated; %llu accesses; power-on #%llu; "
      "%llu takeovers after a crashed program\n",
      name_of(kFittedNames, b.opt.card).data(), b.opt.card == Fitted::absent ? " (all ports read 0xff)" : "",
      static_cast<unsigned long long>(b.live.now_ns / 1000000000u),
      static_cast<unsigned long long>(b.live.now_ns / 1000u % 1000000u),
      static_cast<unsigned long long>(b.live.accesses), static_cast<unsigned long long>(b.live.power_ons),
      static_cast<unsigned long long>(b.live.lock_recoveries));
  out += line;
}

}  // namespace kel2::sim
