// The capture logic of the KEL2 board design: what the configured FPGA does
// with the PC bus cycles it watches.  This header is the design's data sheet.
//
// The logic runs only while the FPGA holds the board design (configured,
// with the design's marker); unconfigured or with another design it does
// nothing and 0x34B reads 0xFF.
//
// Watched port groups (every byte cycle on them, whoever answers it; an
// unanswered read carries 0xFF, the bus's idle level):
//   channel 1  0x3B8-0x3BF     channel 2  0x278-0x27F     channel 3  0x100-0x107
// Each cycle seen while capture is on becomes one element (capture/captelem.h):
//   db  the data byte on the bus      ab   address bits 0-2
//   ch  the channel                   en   control bit 0
//   rw  1 for a read cycle            err  overrun: the element before it
//                                          was not taken
//
// Control register (port 0x178 written after configuration):
//   bit 7  capture on; switching it on starts the element count and drops a
//          waiting element
//   bit 5  elements go to the DSP's capture input (0xA0), a FIFO the DSP
//          program reads (sim/models/dsp_capture_input.h); one that finds
//          it full is lost; nothing waits at 0x178/0x179
//   bit 0  one IRQ 9 pulse per element (0x81); also shows as 0x179 bit 5
//   bit 1  the link adapter's interrupt output drives IRQ 10
//   bit 3  holds the port interface in reset (the 0x278 responder and the
//          0x300-0x307 latches)
//   bit 6  printer-port responder: reads of 0x279 give bit 6 = bit 5 of the
//          last byte written to 0x278 (other bits read 1); in reset or with
//          bit 6 clear, 0x279 reads 0xBF
// Reads:
//   0x178  the waiting element's db; with none waiting the first version byte
//   0x179  the waiting element's eb, bit 5 always control bit 0 (so the
//          register loopback check holds); reading it takes the element;
//          with none waiting the second version byte
//   0x34B  bit 0 the IRQ 9 line (high from an element's pulse until it is
//          taken), bit 1 the link adapter's interrupt output, bit 2 the
//          IRQ 10 line; bits 3-7 read 0
//
// Faults (kel2sim set):
//   capt_err=off|N    element N (0 = the first) after capture on carries err
//   capt_irq9=ok|dead the IRQ 9 output never pulses
//   capt_irq10=ok|dead the IRQ 10 output stays low
//   capt_k278=ok|N    the responder echoes N handshakes (reads of 0x279
//                     since bit 6 was set), then answers bit 6 = 0
#pragma once

#include <cstdint>
#include <functional>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kCaptNever = 0xFFFFFFFFu;

enum class CaptLine : std::uint32_t { ok = 0, dead = 1 };
inline constexpr auto kCaptLineNames = std::to_array<NamedValue<CaptLine>>({
    {CaptLine::ok, "ok", "ok"},
    {CaptLine::dead, "dead", "dead"},
});

struct FpgaCaptureState {
  struct {
    std::uint32_t err_at;  // element index that carries err, or kCaptNever
    CaptLine irq9, irq10;
    std::uint32_t k278;  // handshakes echoed, or kCaptNever
  } opt;
  struct {
    std::uint8_t waiting;  // an element waits at 0x178/0x179
    std::uint8_t db, eb;
    std::uint8_t irq9_line;
    std::uint8_t last_278;   // last byte written to 0x278
    std::uint32_t since_on;  // elements since capture was switched on
    std::uint32_t echoes;    // 0x279 handshakes echoed since bit 6 was set
    std::uint64_t elements, overruns, to_dsp, dsp_lost, irq9_pulses;
  } live;
};

class FpgaCapture final : public ChipModel {
 public:
  explicit FpgaCapture(SimBoard& board);
  const char* name() const override { return "capture"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // Wiring.  A byte cycle on a watched port (whoever answered it).
  static bool watched(std::uint16_t port);
  void bus_cycle(std::uint16_t port, std::uint8_t data, bool read_cycle);
  // The configured design's 0x178/0x179 reads: `plain` is what the version
  // registers give.
  std::uint8_t design_read(std::uint16_t port, std::uint8_t plain);
  void control_written(std::uint8_t before, std::uint8_t now);
  // The IRQ 10 output's level now.
  int irq10_level() const;
  // Control bit 1: the link adapter's interrupt output drives IRQ 10.  With
  // it clear the output is low whatever else holds.
  static constexpr std::uint8_t kControlIrq10 = 0x02;
  // The port interface (0x278 responder, 0x300-0x307 latches) answers: the
  // design is loaded and control bit 3 does not hold it in reset.
  bool port_interface_live() const { return interface_live(); }
  // The FPGA holds the board design.
  bool design_loaded() const { return running(); }
  // Where elements for the DSP go; true when the running program took it.
  void on_dsp_element(std::function<bool(std::uint8_t db, std::uint8_t eb)> f) { to_dsp_ = std::move(f); }
  void on_irq9_pulse(std::function<void()> f) { irq9_ = std::move(f); }
  void on_link_interrupt(std::function<int()> f) { link_int_ = std::move(f); }

 private:
  FpgaCaptureState& st();
  const FpgaCaptureState& st() const;
  bool running() const;
  std::uint8_t control() const;
  bool interface_live() const;

  std::function<bool(std::uint8_t, std::uint8_t)> to_dsp_;
  std::function<void()> irq9_;
  std::function<int()> link_int_;
};

}  // namespace kel2::sim
