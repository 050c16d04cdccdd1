// IRQHOOK's IRQ 9 handler: forwards one captured bus element to the link.
//
// It uses the platform operations alone, so it runs wherever the PC runs
// it: in IRQHOOK's own run, and, once IRQHOOK has stayed resident, in
// whatever program is on the board when IRQ 9 comes (the simulator takes
// an interrupt through a resident image's vector by calling the routine the
// image bound, sim/models/resident.h).  One element:
//  1. poll port 0x153 for bit 0 (link output ready), at most 65536 polls;
//     when it runs out the element is not read and not sent;
//  2. read the data byte (0x178), then the event byte (0x179);
//  3. the event byte to 0x151;
//  4. poll again, at most 65536 polls; ready: the data byte to 0x151,
//     otherwise it is dropped;
//  5. 0x20 to port 0x20, then 0x20 to port 0xA0 (both EOIs).
// On the link the event byte comes first; an element goes whole, or only
// its event byte, or not at all.
#pragma once

namespace kel2::irqhook {

inline constexpr long kLinkPolls = 65536;

// Bytes of the element that went to the link and that were lost (2 when the
// element was not read).
struct Irq9Forwarded {
  int sent = 0;
  int dropped = 0;
};

Irq9Forwarded irq9fwd_element();

// The handler as a vector handler (board/platform.h).
void irq9fwd();

}  // namespace kel2::irqhook
