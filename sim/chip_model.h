// The base of every simulated chip or board function.
//
// A model owns a set of I/O ports (declared once by ports()) and a block of
// state inside BoardState, which lives in the shared state file so that the
// board persists between program runs.  The model object itself is built
// anew by every process and holds nothing but references: all that must
// survive goes into its state block.  Options and injected faults are part
// of the state block too (the `opt` half, kept by a power-on); the `live`
// half is what power_on() resets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel2::sim {

class SimBoard;
class OptionTable;

// A block of ports a model claims, named field by field:
//   {.first = LINK_IN_DATA, .last = LINK_OUT_STATUS, .read = true, .write = true}
struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  bool read = false;   // the model answers reads of these ports
  bool write = false;  // the model takes writes to these ports
  bool word = false;   // 16-bit registers: a word access is one cycle (readw/writew)
};

class ChipModel {
 public:
  explicit ChipModel(SimBoard& board) : board_(board) {}
  virtual ~ChipModel() = default;
  ChipModel(const ChipModel&) = delete;
  ChipModel& operator=(const ChipModel&) = delete;

  // Short lower-case name used by `kel2sim status` and option keys.
  virtual const char* name() const = 0;
  virtual std::vector<PortRange> ports() const { return {}; }

  virtual std::uint8_t read(std::uint16_t /*port*/) { return 0xFF; }
  virtual void write(std::uint16_t /*port*/, std::uint8_t /*value*/) {}
  // A 16-bit cycle of a register declared with `word`.  Word accesses to
  // 8-bit ports never come here: the board splits them into two byte
  // cycles, low port first, each decoded on its own.
  virtual std::uint16_t readw(std::uint16_t port);
  virtual void writew(std::uint16_t port, std::uint16_t value);

  // Sets the live state to what the chip holds after power is applied.
  virtual void power_on() = 0;
  // Declares the model's options and faults.
  virtual void add_options(OptionTable& /*table*/) {}
  // Brings state that is worked out lazily from the board's clock up to
  // date, as any access would; SimBoard::status() calls it before status().
  virtual void catch_up() {}
  // Appends a readable description of the model's state, one or more lines.
  // Changes nothing.
  virtual void status(std::string& out) const = 0;

 protected:
  SimBoard& board_;
};

}  // namespace kel2::sim
