// IRQHOOK's start-up.
#include "programs/irqhook/irqhook.h"

#include "board/board.h"
#include "programs/irqhook/irq9fwd.h"

namespace kel2::irqhook {
namespace {

// The mask of the second interrupt controller, which serves IRQ 8 to 15; bit 1 is IRQ 9, and a
// clear bit lets the line through.
constexpr std::uint16_t kSlaveMask = 0xA1;
constexpr std::uint16_t kCmosIndex = 0x70;

// A little-endian word of conventional memory, read byte by byte.
bool peekw(FarPtr at, std::uint16_t& w) {
  std::uint8_t lo = 0, hi = 0;
  // Reading stops at the first byte refused, and w is then left as it was.
  if (!peekb(at, lo) || !peekb(at + 1, hi)) return false;
  w = static_cast<std::uint16_t>(lo | (hi << 8));
  return true;
}

// The offset wraps inside the segment, as it does in real mode: offset 0x0002 back 4 is 0xFFFE.
FarPtr back(FarPtr p, unsigned n) { return FarPtr{p.seg, static_cast<std::uint16_t>(p.off - n)}; }

}  // namespace

int irqhook_main(int, char**) {
  int installed_now = 0;
  FarPtr vec;
  if (!getvect(kIrq9Vector, vec)) return 1;
  FarPtr image;
  if (!psp(image)) return 1;
  const FarPtr flag{image.seg, kFlagOff};
  const FarPtr entry{image.seg, kEntryOff};
  // The image as the program file holds it: flag clear, then the signature.
  if (!pokeb(flag, 0)) return 1;
  for (unsigned i = 0; i < 4; ++i)
    if (!pokeb(FarPtr{image.seg, static_cast<std::uint16_t>(kSignatureOff + i)}, kSignature[i])) return 1;

  std::uint16_t w4 = 0, w2 = 0;
  if (!peekw(back(vec, 4), w4) || !peekw(back(vec, 2), w2)) return 1;
  // For a vector at offset 0x0105 the words come from 0x0101 and 0x0103: '2' and 'L' make 0x4C32,
  // 'E' and 'K' make 0x4B45. This holds only while kEntryOff is kSignatureOff + 4.
  const bool present = w4 == (kSignature[0] | kSignature[1] << 8) && w2 == (kSignature[2] | kSignature[3] << 8);
  if (!present) {
    installed_now = 1;
    // The entry must be bound before the vector points to it, because an IRQ 9 may come as soon as
    // interrupts are on again.
    if (!pokeb(flag, 1) || !bind_handler(entry, irq9fwd)) return 1;
    irq_off();
    bool set = setvect(kIrq9Vector, entry);
    irq_on();
    if (!set) return 1;
  }
  irq_off();
  // Only bit 1 changes: a mask of 0xFF becomes 0xFD.
  port_out(kSlaveMask, static_cast<std::uint8_t>(port_in(kSlaveMask) & ~0x02));
  port_out(kCmosIndex, static_cast<std::uint8_t>(port_in(kCmosIndex) | 0x80));
  irq_on();
  port_out(FPGA_DATA, kCaptureOneIrqPerElement);
  if (installed_now) keep(kKeepParagraphs, 0);  // returns only when refused
  return installed_now ? 1 : 0;
}

}  // namespace kel2::irqhook
