// The PC bus around the card and the card's presence.
//
// Holds the simulated clock: every port or window access costs `bus_ns`
// (about 1 us, an ISA I/O cycle), delays advance it without sleeping.  With
// board=absent nothing answers: every port reads 0xFF, writes vanish and the
// window reads 0xFF, as on a PC without the card.
#pragma once

#include <cstdint>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

struct BusState {
  struct {
    Fitted card;           // absent: no card in the slot
    std::uint32_t bus_ns;  // simulated time of one port or window access
  } opt;
  struct {
    std::uint64_t now_ns;           // the board's clock since its power-on
    std::uint64_t accesses;         // port and window accesses since power-on
    std::uint64_t power_ons;        // how often the board was powered on
    std::uint64_t lock_recoveries;  // a process died holding the board; state taken over
  } live;
};

class BusModel final : public ChipModel {
 public:
  explicit BusModel(SimBoard& board);
  const char* name() const override { return "board"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;
};

}  // namespace kel2::sim
