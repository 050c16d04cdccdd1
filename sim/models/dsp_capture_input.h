// The board design's capture input as the DSP sees it, and its path for
// elements to the root transputer: bus devices of the core (dsp_bus.h) at
// Y:$FFC0, Y:$FFC1 and Y:$FFC3.  The FPGA side (what becomes an element,
// control bit 5) is sim/models/fpga_capture.h.
//
// The design.  Elements for the DSP (capture control 0xA0) go into a FIFO
// of kCaptFifoDepth elements in the FPGA; the DSP program reads them out:
//   Y:$FFC0  status: bit 0 = an element waits; bits 1-23 read 0
//   Y:$FFC1  the oldest element: bits 0-7 db, bits 8-15 eb, bits 16-23 0;
//            reading it takes the element.  With none waiting it reads the
//            element last taken again (the FIFO's output register), and
//            takes nothing.
//   Y:$FFC3  written: an element for the root transputer (bits 0-7 db, 8-15
//            eb, as read from $FFC1); the design sends it on the root's link,
//            where the capture code of a capture run (sim/programs/
//            capture_code.h) keeps it; without that code it is dropped.
//            Reads give 0.
// Writes to $FFC0 and $FFC1 change nothing.
//
// Depth and overflow: 32 elements, two of the FPGA's 16-word RAM columns.
// KELTEST's capture test sends 192 elements one ISA cycle (1 us) apart and
// captest's loop takes 46 clocks (1.15 us) for each, so up to 26 wait; a
// word access to a watched port makes two elements at once.  An element that
// finds the FIFO full is lost (the capture logic counts it as lost at the
// DSP), and the next one that gets in carries err (eb bit 7), as on the
// PC's side an element after one that was not taken does.  Switching
// capture on (control bit 7) empties the FIFO, as it drops the element
// waiting for the PC; a reset of the DSP does not touch it.
//
// Time: the capture logic brings the DSP up to the board's clock before it
// adds an element, so every read of the status holds until something
// outside the DSP acts (kStableForever) and the idle-loop skipper may skip
// a polling loop; reading $FFC1 takes an element and is never skipped.  An
// element written to $FFC3 reaches the root at the time of the instruction
// that wrote it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/chip_model.h"
#include "sim/models/dsp_bus.h"

namespace kel2::sim {

inline constexpr std::uint16_t kCaptStatusAddress = 0xFFC0;
inline constexpr std::uint16_t kCaptElementAddress = 0xFFC1;
inline constexpr std::uint16_t kCaptToRootAddress = 0xFFC3;
inline constexpr std::uint32_t kCaptFifoDepth = 32;

struct DspCaptureInputState {
  struct {
    std::array<std::uint16_t, kCaptFifoDepth> fifo;  // eb << 8 | db
    std::uint32_t head;                              // the oldest element
    std::uint32_t count;                             // elements waiting
    std::uint32_t err_next;                          // the next element in carries err
    std::uint16_t last;                              // the element last taken
    std::uint32_t most;                              // the most that waited at once
    std::uint64_t in, taken, lost, to_root, root_dropped;
  } live;
};

class DspCaptureInput final : public ChipModel, public DspBusDevice {
 public:
  explicit DspCaptureInput(SimBoard& board);
  const char* name() const override { return "dspcapt"; }
  void power_on() override;
  void status(std::string& out) const override;

  DspBusRead core_read(DspSpace space, std::uint16_t address) override;
  void core_write(DspSpace space, std::uint16_t address, std::uint32_t value) override;

  // Wiring (the capture logic): an element for the DSP; false when the
  // FIFO was full and it is lost.
  bool push(std::uint8_t db, std::uint8_t eb);
  // Capture was switched on: the FIFO empties.
  void clear();

 private:
  DspCaptureInputState& st();
  const DspCaptureInputState& st() const;
};

}  // namespace kel2::sim
