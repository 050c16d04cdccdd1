// The port interface of the KEL2 board design at 0x300-0x307: four
// MPU-401-style port pairs through which a DSP program serves the PC, as a
// sound card's MIDI interface does (data at 0x300, 0x302, 0x304, 0x306;
// status on read and command on write at the following odd port).
//
// The design holds per pair one latch toward the DSP and one toward the PC:
//   PC write p      a data byte into the latch toward the DSP
//   PC write p+1    a command byte into the same latch
//   PC read p+1     status: bit 6 set while the latch toward the DSP is full
//                   (the port cannot take a byte yet), bit 7 set while the
//                   latch toward the PC is empty (no byte to read); bits
//                   0-5 read 0
//   PC read p       the byte toward the PC; reading takes it (with none
//                   waiting, the last byte taken)
// A byte written while the latch toward the DSP is full is lost (counted in
// the status).  The DSP reaches the pairs in its Y space (the board design's
// DSP memory map): for pair j at Y:$FFC8+4j
//   +0 status (read): bit 0 a byte from the PC waits, bit 1 it is a command,
//      bit 2 the byte toward the PC has not been taken yet
//   +1 the byte from the PC (read; reading takes it)
//   +2 the byte toward the PC (write)
//   +3 reads 0
// These sixteen words are a bus device of the DSP core (sim/models/dsp_bus.h,
// attached by SimBoard); while the interface does not answer (no design, or
// held in reset) they read 0 and writes vanish.  A status read holds until
// the PC acts, and the PC's accesses bring the DSP up to date first.
//
// Fault m401_fault=J:KIND (declared with the board test's options,
// sim/programs/test_programs.h) on pair J, at the DSP side of the latches:
// notake (a byte from the PC never shows to the DSP: status bit 0 stays
// clear), noanswer (the DSP's bytes toward the PC vanish), baddata (the
// byte from the PC reads inverted: m401test's answer arrives unchanged),
// noack (a byte the DSP gives after taking a command arrives as 0xff).
//
// The latches exist only while the FPGA holds the board design; otherwise
// the ports read 0xFF and writes vanish.  FPGA control bit 3 (0x178) holds
// the interface in reset: the latches are cleared and stay empty while it
// is set (status reads 0x80, data 0x00, writes vanish).
//
// Port 0x306 is also the board's QRAM probe: every write to it is mirrored
// into the QRAM at offset 0x306 (the QRAM model's probe fault
// qram_probe=dead still cuts that), with or without the design.
//
// A program waiting on the latches is woken by each PC write, and the DSP
// is brought up to the clock before each PC read, so the program's answer
// appears at its own time.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip_model.h"
#include "sim/models/dsp_bus.h"

namespace kel2::sim {

inline constexpr int kDspPortPairs = 4;
inline constexpr std::uint16_t kDspPortsDspBase = 0xFFC8;  // Y:$FFC8 + 4j
inline constexpr std::uint16_t kDspPortsDspLast = 0xFFD7;

struct DspPortPair {
  std::uint8_t to_dsp, to_dsp_full, to_dsp_command;
  std::uint8_t to_pc, to_pc_full;
};

struct DspPortsState {
  struct {
    std::array<DspPortPair, kDspPortPairs> pair;
    std::uint64_t from_pc, to_pc, lost;  // bytes taken, given, lost to a full latch
  } live;
};

class DspPorts final : public ChipModel, public DspBusDevice {
 public:
  explicit DspPorts(SimBoard& board);
  const char* name() const override { return "dspports"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void status(std::string& out) const override;

  // FPGA control written (wired from the design): bit 3 clears the latches.
  void control_written(std::uint8_t now);

  // ---- The DSP side: Y:$FFC8-$FFD7 on the core's bus ----
  DspBusRead core_read(DspSpace space, std::uint16_t address) override;
  void core_write(DspSpace space, std::uint16_t address, std::uint32_t value) override;

  // The interface answers (the design is loaded and not held in reset).
  bool live() const;
  // A byte from the PC waits in pair j; `command` tells a command byte.
  bool from_pc_waiting(int j, bool& command) const;
  std::uint8_t take_from_pc(int j);
  // The latch toward the PC of pair j is empty.
  bool can_give(int j) const;
  void give_to_pc(int j, std::uint8_t b);

 private:
  DspPortsState& st();
  const DspPortsState& st() const;
  void clear();
};

}  // namespace kel2::sim
