// The root T425 transputer.
//
// The real part: a 32-bit processor with 4 KB of on-chip RAM at 0x80000000
// (the most negative address) and external memory above it.  Its reset line
// is driven by port 0x160, its analyse line by 0x161.  Left to boot from
// link, after reset it waits for a control byte on its link: 0 starts a
// poke (an address word and a value word follow, least significant byte
// first), 1 a peek (an address word follows; it answers the word stored
// there), and 2 or more is the length of a boot program that follows, is
// stored at MemStart (0x80000070) and then runs.
//
// Modelled: the reset and analyse lines, the error flag (clear after reset;
// the KEL2 has no port for it, port 0x160 reads the FPGA's INIT/ERR), the
// on-chip RAM and `t_ext_kb` KB of external RAM, poke, peek and boot.  A
// booted program is recorded (its length and first bytes, `kel2sim
// status`); a program the simulator does not know runs as unknown code:
// it takes no more link bytes and answers nothing.  Reads of unfitted
// memory give 0.  Faults: transputer=absent (nothing takes or answers link
// bytes), transputer=wrong-data (each peek answers the word with bit 8
// inverted, as a bad data line would).
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kT425OnChip = 4096;
inline constexpr std::uint32_t kT425MaxExtKb = 4096;
inline constexpr std::uint32_t kT425MemStart = 0x80000070u;
inline constexpr std::uint32_t kBootRecord = 256;

enum class T425Mode : std::uint32_t { present = 0, absent = 1, wrong_data = 2 };
inline constexpr auto kT425ModeNames = std::to_array<NamedValue<T425Mode>>({
    {T425Mode::present, "present", "present"},
    {T425Mode::absent, "absent", "absent"},
    {T425Mode::wrong_data, "wrong-data", "answers wrong data"},
});

struct TransputerState {
  struct {
    T425Mode mode;
    std::uint32_t ext_kb;   // external memory fitted, in KB
    std::uint32_t step_ns;  // time to act on a complete link message
  } opt;
  struct {
    std::uint32_t in_reset;
    std::uint32_t analyse;
    std::uint32_t error;      // error flag set
    std::uint32_t phase;      // see Phase in transputer.cpp
    std::uint32_t got;        // bytes of the current field received
    std::uint32_t addr, value;
    std::uint32_t boot_len;   // length of the boot program being received or run
    std::uint64_t pokes, peeks, boots;
    std::array<std::uint8_t, kBootRecord> boot_head;  // first bytes of the last boot program
    std::array<std::uint8_t, kT425OnChip> onchip;
    std::array<std::uint8_t, kT425MaxExtKb * 1024> ext;
  } live;
};

class LinkAdapter;

class Transputer final : public ChipModel {
 public:
  explicit Transputer(SimBoard& board);
  const char* name() const override { return "t425"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // Wiring: the link to the adapter, the reset and analyse lines.
  void connect(LinkAdapter& adapter) { link_ = &adapter; }
  void set_reset(int level);
  void set_analyse(int level);
  // A byte from the link; false when the transputer does not take it.
  bool link_in(std::uint8_t byte, std::uint64_t at_ns);

  // Memory as the processor sees it (little-endian words).
  std::uint8_t mem_byte(std::uint32_t addr) const;
  void set_mem_byte(std::uint32_t addr, std::uint8_t v);
  std::uint32_t mem_word(std::uint32_t addr) const;
  void set_mem_word(std::uint32_t addr, std::uint32_t v);

 private:
  void answer_word(std::uint32_t w, std::uint64_t at_ns);
  LinkAdapter* link_ = nullptr;
};

}  // namespace kel2::sim
