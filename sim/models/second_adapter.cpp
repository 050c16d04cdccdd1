/*
 * Puts a second link adapter on the PC bus: four link registers that are passed on to a
 * LinkAdapter, and reset, analyse, control and error registers that act on the transputer network.
 * The base and the attached node are read from the options at each access, and read and write do
 * not check the range themselves, so claims has to be asked first.
 */
#include "sim/models/second_adapter.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/link_adapter.h"
#include "sim/models/transputer.h"
#include "sim/sim_board.h"

namespace kel2::sim {

SecondAdapter::SecondAdapter(SimBoard& board, LinkAdapter& c012, Transputer& net)
    : ChipModel(board), c012_(c012), net_(net) {}

bool SecondAdapter::claims(std::uint16_t port) const {
  std::uint32_t base = board_.state().t425.opt.a2_base;
  // Base 0 means off; without this return the adapter would claim ports 0 to 3 and 0x10 upwards.
  if (!base) return false;
  std::uint16_t sys = second_adapter_sysbase(base);
  return (port >= base && port <= base + 3) || port == sys || port == sys + 1 || port == sys + 3;
}

std::uint8_t SecondAdapter::read(std::uint16_t port) {
  const auto& o = board_.state().t425.opt;
  std::uint16_t sys = second_adapter_sysbase(o.a2_base);
  // The error line is active low in bit 0. With four links per node, a2_at 6 is link 2 of node 1,
  // so node 1's flag is read.
  if (port == sys) return net_.error_flag(o.a2_at / kTnetLinks) ? 0xFE : 0xFF;
  if (port == sys + 1 || port == sys + 3) return 0xFF;  // write-only latches
  return c012_.read(port);
}

void SecondAdapter::write(std::uint16_t port, std::uint8_t value) {
  auto& o = board_.state().t425.opt;
  auto& l = board_.state().a2sys.live;
  std::uint16_t sys = second_adapter_sysbase(o.a2_base);
  int node = o.a2_at / kTnetLinks;
  if (port == sys) {
    l.reset = value & 1;
    net_.set_reset(l.reset, node);
    // The C012 is cleared while reset is being asserted; the write that releases reset leaves it
    // alone.
    if (l.reset) c012_.reset();
  } else if (port == sys + 1) {
    l.analyse = value & 1;
    net_.set_analyse(l.analyse, node);
  } else if (port == sys + 3) {
    l.control = value;
  } else {
    c012_.write(port, value);
  }
}

void SecondAdapter::power_on() { board_.state().a2sys.live = {}; }

void SecondAdapter::status(std::string& out) const {
  const auto& o = board_.state().t425.opt;
  if (!o.a2_base) return;
  const auto& l = board_.state().a2sys.live;
  char line[160];
  std::snprintf(line, sizeof line,
                "adapter2: base 0x%x, system 0x%x, link to node %d link %d; reset=%u analyse=%u control=0x%02x\n",
                o.a2_base, second_adapter_sysbase(o.a2_base), o.a2_at / kTnetLinks, o.a2_at % kTnetLinks, l.reset,
                l.analyse, l.control);
  out += line;
}

}  // namespace kel2::sim
