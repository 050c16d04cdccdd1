/*
 * Forwards one interrupt's FPGA status and data bytes over the link, status first, with a bounded
 * wait before each, and counts the bytes sent and dropped.
 */
#include "programs/irqhook/irq9fwd.h"

#include "board/board.h"

namespace kel2::irqhook {
namespace {

constexpr std::uint16_t kMasterCmd = 0x20, kSlaveCmd = 0xA0;
constexpr std::uint8_t kEoi = 0x20;

bool link_ready() {
  for (long n = 0; n < kLinkPolls; ++n)
    if (port_in(LINK_OUT_STATUS) & 0x01) return true;
  return false;
}

}  // namespace

Irq9Forwarded irq9fwd_element() {
  Irq9Forwarded r;
  if (link_ready()) {
    const std::uint8_t db = port_in(FPGA_DATA);
    const std::uint8_t eb = port_in(FPGA_STATUS);
    port_out(LINK_OUT_DATA, eb);
    ++r.sent;
    if (link_ready()) {
      port_out(LINK_OUT_DATA, db);
      ++r.sent;
    } else {
      ++r.dropped;
    }
  } else {
    r.dropped = 2;
  }
  // Reached on the time-out paths too: without these end-of-interrupt commands the controllers
  // would hold back later interrupts.
  port_out(kMasterCmd, kEoi);
  port_out(kSlaveCmd, kEoi);
  return r;
}

void irq9fwd() { irq9fwd_element(); }

}  // namespace kel2::irqhook
