// An optional second link adapter with its own system-control registers, as
// on a plain transputer interface card in the same PC (option adapter2).
//
// The real card: a C012 at BASE..BASE+3 (the same four registers as the
// KEL2's), and at SYS = BASE+0x10 (BASE 0x240: 0x260) a reset latch (write
// SYS, bit 0), an analyse latch (SYS+1), a control latch (SYS+3) and the
// error line of the transputer its link goes to (read SYS, bit 0 = 0 while
// that transputer's error flag is set).  Reset and analyse reach the whole
// network that transputer belongs to; the reset also resets the adapter.
//
// Modelled: all of that, with the link going to `adapter2_node` of the
// simulated network.  Its ports are decoded from the configured base at
// each access, so setting the option needs no new board.  Off (the
// default), nothing answers and the ports read 0xFF like any unused port.
#pragma once

#include <cstdint>

#include "sim/chip_model.h"

namespace kel2::sim {

struct SecondAdapterState {
  struct {
    std::uint8_t reset, analyse, control;
  } live;
};

class LinkAdapter;
class Transputer;

class SecondAdapter final : public ChipModel {
 public:
  SecondAdapter(SimBoard& board, LinkAdapter& c012, Transputer& net);
  const char* name() const override { return "adapter2"; }
  // True when the adapter is on and `port` is one of its registers.
  bool claims(std::uint16_t port) const;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void status(std::string& out) const override;

 private:
  LinkAdapter& c012_;
  Transputer& net_;
};

// The system-register base LURK and the second adapter use for a link base.
inline std::uint16_t second_adapter_sysbase(std::uint32_t base) {
  return static_cast<std::uint16_t>(base == 0x240 ? 0x260 : base + 0x10);
}

}  // namespace kel2::sim
