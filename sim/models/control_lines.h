// The board's control register block at 0x160-0x16C.
//
// Ports 0x160-0x167 are write-only latches driving the transputer reset and
// analyse lines, two further board outputs (0x162, 0x163), the FPGA mode
// select, the DSP run line and boot source, and the FPGA PROGRAM line.  The
// model keeps each latch's level and the simulated time of its changes, and
// tells the chips wired to a line when it changes (on_change).
//
// Port 0x168 reads the FPGA mode line as the board sees it.  On the card the
// line is switchable and reads the inverse of bit 0 last written to 0x164
// (mode_line=inverted); mode_line=follows, fixed0 and fixed1 model boards
// where it follows without inversion or cannot be switched.  Port 0x16C bit 0
// is the local-mode jumper, active low.
//
// Reads of 0x160 (INIT/ERR) and 0x164 (DONE) belong to the FPGA.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr int kControlLines = 8;  // 0x160..0x167
inline constexpr int kControlLogSize = 32;

// How port 0x168 bit 0 answers the mode select written to 0x164.
enum class ModeLine : std::uint32_t { inverted = 0, follows = 1, fixed0 = 2, fixed1 = 3 };
inline constexpr auto kModeLineNames = std::to_array<NamedValue<ModeLine>>({
    {ModeLine::inverted, "inverted", "inverted"},
    {ModeLine::follows, "follows", "follows"},
    {ModeLine::fixed0, "fixed0", "fixed0"},
    {ModeLine::fixed1, "fixed1", "fixed1"},
});

// A jumper on the board.
enum class Jumper : std::uint32_t { off = 0, on = 1 };
inline constexpr auto kJumperNames = std::to_array<NamedValue<Jumper>>({
    {Jumper::off, "off", "off"},
    {Jumper::on, "on", "on"},
});

struct ControlState {
  struct {
    ModeLine mode_line;
    Jumper local_mode;  // on: 0x16C bit 0 reads 0
  } opt;
  struct {
    std::array<std::uint8_t, kControlLines> value;             // last byte written
    std::array<std::uint64_t, kControlLines> changed_ns;       // bit 0 took its level
    std::array<std::uint64_t, kControlLines> prev_changed_ns;  // the level before began
    struct Change {
      std::uint64_t ns;
      std::uint8_t line;   // 0..7 for 0x160..0x167
      std::uint8_t level;  // bit 0 after the change
    };
    std::array<Change, kControlLogSize> log;  // ring of the latest changes
    std::uint32_t log_count;                  // changes since power-on
  } live;
};

class ControlLines final : public ChipModel {
 public:
  explicit ControlLines(SimBoard& board);
  const char* name() const override { return "control"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // Bit 0 of port 0x168 as the board reads it now.
  int mode_line_level() const;
  // Level of bit 0 of a latch (port 0x160..0x167).
  int level(std::uint16_t port) const;
  // How long bit 0 of a latch held the level before its last change, in ns.
  std::uint64_t previous_level_ns(std::uint16_t port) const;
  // Adds a callback run with the new bit-0 level whenever bit 0 of the
  // latch changes (several chips may hang on one line).
  void on_change(std::uint16_t port, std::function<void(int level)> callback);

 private:
  std::array<std::vector<std::function<void(int)>>, kControlLines> callbacks_;
};

}  // namespace kel2::sim
