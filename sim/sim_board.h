// The simulated KEL2 board: its chip models composed and wired, the port
// decoder, the clock, options and status.
//
// A SimBoard works on the BoardState of a StateStore; it does no locking
// itself (SimPlatform and kel2sim hold the store's lock around each use).
// Two SimBoards on two stores are fully independent.
//
// Adding a chip model: write sim/models/<chip>.{h,cpp} (a ChipModel with a
// state block in BoardState), construct it in the SimBoard constructor and
// wire its lines there.  The decoder, options, status and power-on pick it
// up from its ports(), add_options(), status() and power_on().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board_state.h"
#include "sim/chip_model.h"
#include "sim/options.h"
#include "sim/state_store.h"

namespace kel2::sim {

class BusModel;
class ControlLines;
class DspHost;
class Flash;
class Fpga;
class FpgaCapture;
class DspPorts;
class Pc;
class CaptureCode;
class DspCaptureInput;
class Qram;
class LinkAdapter;
class OncePort;
class Transputer;
class SecondAdapter;

class SimBoard {
 public:
  explicit SimBoard(StateStore& store);
  ~SimBoard();
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  BoardState& state() { return state_; }
  const BoardState& state() const { return state_; }
  StateStore& store() { return store_; }

  // One bus access each; every access costs the bus time.
  std::uint8_t inb(std::uint16_t port);
  void outb(std::uint16_t port, std::uint8_t value);
  std::uint16_t inw(std::uint16_t port);
  void outw(std::uint16_t port, std::uint16_t value);
  std::uint8_t win_read(std::uint32_t linear);
  void win_write(std::uint32_t linear, std::uint8_t value);

  std::uint64_t now_ns() const { return state().bus.live.now_ns; }
  void advance_ns(std::uint64_t ns) { state().bus.live.now_ns += ns; }

  // Powers every model on (options and faults stay).
  void power_on();
  // Sets every option and fault to its default.
  void set_defaults();
  // Makes a brand-new board: defaults, the factory flash, then power-on.
  void initialise();
  // True during initialise(): the state has just been made and its memories
  // read as zeros, so power-on need not look at them.
  bool state_is_new() const { return state_is_new_; }

  const OptionTable& options() const { return options_; }
  // Every model's status, after bringing each up to the clock.
  std::string status();
  std::string show_options() const;

  BusModel& bus() { return *bus_; }
  ControlLines& control() { return *control_; }
  Qram& qram() { return *qram_; }
  DspHost& dsp() { return *dsp_; }
  LinkAdapter& c012() { return *c012_; }
  Transputer& t425() { return *t425_; }
  Fpga& fpga() { return *fpga_; }
  LinkAdapter& c012b() { return *c012b_; }
  // True when a chip of the card answers reads or writes of `port`.
  bool port_claimed(std::uint16_t port) const;
  OncePort& once() { return *once_; }
  FpgaCapture& capture() { return *capture_; }
  DspPorts& dsp_ports() { return *dsp_ports_; }
  Pc& pc() { return *pc_; }
  HylHalted& hyl() { return *hyl_; }
  Flash& flash() { return *flash_; }
  CaptureCode& capcode() { return *capcode_; }
  DspCaptureInput& dspcapt() { return *dspcapt_; }

  // Brings the interrupt lines that follow levels (IRQ 10 from the link
  // adapter through the FPGA) to the PC's controllers; every access does.
  void sample_irq_lines();

 private:
  template <class M, class... Args>
  M* add_model(Args&... args);
  std::uint8_t read_byte(std::uint16_t port);
  void write_byte(std::uint16_t port, std::uint8_t value);

  StateStore& store_;
  bool state_is_new_ = false;
  BoardState& state_;  // the store's state, which stays where it is for the store's life
  std::vector<std::unique_ptr<ChipModel>> models_;
  std::array<ChipModel*, 0x400> readers_{};
  std::array<ChipModel*, 0x400> writers_{};
  std::array<bool, 0x400> word_read_{};
  std::array<bool, 0x400> word_write_{};
  OptionTable options_;
  BusModel* bus_ = nullptr;
  ControlLines* control_ = nullptr;
  Qram* qram_ = nullptr;
  DspHost* dsp_ = nullptr;
  LinkAdapter* c012_ = nullptr;
  Transputer* t425_ = nullptr;
  Fpga* fpga_ = nullptr;
  LinkAdapter* c012b_ = nullptr;
  SecondAdapter* a2_ = nullptr;
  OncePort* once_ = nullptr;
  FpgaCapture* capture_ = nullptr;
  DspPorts* dsp_ports_ = nullptr;
  Pc* pc_ = nullptr;
  HylHalted* hyl_ = nullptr;
  Flash* flash_ = nullptr;
  CaptureCode* capcode_ = nullptr;
  DspCaptureInput* dspcapt_ = nullptr;
  std::array<bool, 0x400> watched_{};
};

// The initializer a new state store gets: a board with default options,
// powered on.
void initialise_board_state(StateStore& store);

}  // namespace kel2::sim
