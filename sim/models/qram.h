// The QRAM: 16 KB of dual-ported RAM the PC sees as a window in upper memory.
//
// The window's place is a jumper (qram_window: C800, CC00 or D000); reads
// elsewhere in upper memory find nothing and give 0xFF.  A byte written to
// I/O port 0x306 also lands at offset 0x306 of the RAM, which is how the
// programs find the window.  Faults: qram_stuck=OFFSET:VALUE makes one byte
// read VALUE whatever was written (a stuck RAM cell or data line);
// qram_probe=dead cuts the port 0x306 mirror, so the window search finds
// nothing although the window itself works.
// The RAM comes up zeroed at power-on.
//
// The DSP's side: the first 1 KB of the RAM is a bus device of the core
// (dsp_bus.h) at Y:$4000-$43FF, one byte in bits 0-7 of each word (offset
// = address - $4000); bits 8-23 read 0, since the RAM drives only the low
// byte of the DSP's data bus and the design pulls the rest low.  A word
// written keeps its low byte.  The stuck byte reads stuck for the DSP too.
// Everything else that reaches the RAM (the PC's window, the 0x306
// mirror, the transputer's capture code) first brings the DSP up to the
// board's clock (DspHost::sync): the PC sees exactly what the DSP's code
// wrote by then, and the DSP's reads hold until such an access
// (kStableForever), so a loop polling the RAM may be skipped over.
#pragma once

#include <array>
#include <cstdint>

#include "board/regs.h"
#include "sim/chip_model.h"
#include "sim/models/dsp_bus.h"
#include "sim/named_values.h"

namespace kel2::sim {

// The window jumper; each value is the window's segment.
enum class QramWindow : std::uint32_t { c800 = 0xC800, cc00 = 0xCC00, d000 = 0xD000 };
inline constexpr auto kQramWindowNames = std::to_array<NamedValue<QramWindow>>({
    {QramWindow::c800, "C800", "C800"},
    {QramWindow::cc00, "CC00", "CC00"},
    {QramWindow::d000, "D000", "D000"},
});

// The port 0x306 mirror into the RAM.
enum class QramProbe : std::uint32_t { ok = 0, dead = 1 };
inline constexpr auto kQramProbeNames = std::to_array<NamedValue<QramProbe>>({
    {QramProbe::ok, "ok", "ok"},
    {QramProbe::dead, "dead", "port 0x306 mirror dead"},
});

struct QramState {
  struct {
    QramWindow window;
    std::uint32_t stuck_offset;  // offset of a stuck byte, or 0xFFFFFFFF for none
    std::uint32_t stuck_value;
    QramProbe probe;
  } opt;
  struct {
    std::array<std::uint8_t, QRAM_SIZE> mem;
  } live;
};

// The window the DSP sees: Y:$4000-$43FF.
inline constexpr std::uint16_t kQramDspFirst = 0x4000;
inline constexpr std::uint16_t kQramDspLast = 0x43FF;

class Qram final : public ChipModel, public DspBusDevice {
 public:
  explicit Qram(SimBoard& board);
  const char* name() const override { return "qram"; }
  std::vector<PortRange> ports() const override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // Window access by linear address; false when the address is not in the
  // window.  The DSP catches up first.
  bool mem_read(std::uint32_t linear, std::uint8_t& value);
  bool mem_write(std::uint32_t linear, std::uint8_t value);

  // The board side of the dual-ported RAM for the board's other actors
  // (the transputer's capture code): the DSP catches up first.
  std::uint8_t board_read(std::uint32_t offset);
  void board_write(std::uint32_t offset, std::uint8_t value);
  // The RAM as it stands (status, tests, and writes made on the DSP's own
  // behalf while it runs).
  std::uint8_t local_read(std::uint32_t offset) const;
  void local_write(std::uint32_t offset, std::uint8_t value);

  // The DSP's side.
  DspBusRead core_read(DspSpace space, std::uint16_t address) override;
  void core_write(DspSpace space, std::uint16_t address, std::uint32_t value) override;

 private:
  std::uint32_t window_base() const;
};

}  // namespace kel2::sim
