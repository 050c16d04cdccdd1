// IRQHOOK: a resident program whose IRQ 9 handler (irq9fwd.h) forwards
// each captured bus element to the link.  No arguments, no output.
//
// Its image, from the program segment prefix (PSP:0000):
//   PSP:0100  the installed-now flag (one byte)
//   PSP:0101  the signature '2' 'L' 'E' 'K' ("KEL2" backwards)
//   PSP:0105  the handler's entry point, right after the signature
// all within the 47 paragraphs (752 bytes) it keeps resident.
//
// Start-up: the INT 0x71 vector is read first (on a backend that refuses
// vectors the program ends there with exit code 1, before any port is
// written); the words four and two bytes before the address it points to
// are read byte by byte; without the signature the handler is installed
// (vector set with interrupts off) and the program stays resident with
// exit code 0; with it, only the settings are renewed and it ends with 0.
// Each run clears bit 1 of port 0xA1 (IRQ 9 on) and sets bit 7 of port 0x70
// (NMI off), both with interrupts off, and writes 0x81 to port 0x178
// (capture on, one IRQ 9 per element).
#pragma once

#include <cstdint>

namespace kel2::irqhook {

inline constexpr int kIrq9Vector = 0x71;
inline constexpr std::uint16_t kFlagOff = 0x0100;
inline constexpr std::uint16_t kSignatureOff = 0x0101;
inline constexpr std::uint16_t kEntryOff = 0x0105;
inline constexpr unsigned kKeepParagraphs = 47;
inline constexpr std::uint8_t kSignature[4] = {'2', 'L', 'E', 'K'};
inline constexpr std::uint8_t kCaptureOneIrqPerElement = 0x81;

int irqhook_main(int argc, char** argv);

}  // namespace kel2::irqhook
