// The DSP counter program probe.lod (dsp/asm/probe.asm) as the simulator
// runs it: PROBE's partner on the board.
//
// Recognition: the shipped programs' marker (captest.h) with the code "PRB"
// (0x505242) at the program's start address (HOSTBOOT starts it at P:0100).
//
// Behaviour, in the shared RAM (offsets in the window, little-endian):
//   0x348  32 bits: the board's time (its clock) in steps of 100 us
//   0x356  16 bits: every probe_post_ms a new input value (1, 2, 3 ...,
//          the number of the post) with flag bit 0 of 0x358 set
//   0x354  16 bits: taken probe_take_us after the PC set flag bit 1, which
//          the program then clears; values taken are counted in status,
//          with the last one
// The program acts when the PC reads the counter or the flag byte (never
// between the PC's read of the flags and its write-back, which the
// handshake needs), while the DSP runs it.
//
// Faults: probe_counter=stop_after:S (the counter stands still from S
// seconds after the program's start on), probe_take=never (the first
// value is taken, flag bit 1 is never cleared).
#pragma once

#include <cstdint>
#include <memory>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

class DspProgramModel;

inline constexpr std::uint32_t kProbeCodeId = 0x505242;  // "PRB"

enum class ProbeTake : std::uint32_t { ok = 0, never = 1 };
inline constexpr auto kProbeTakeNames = std::to_array<NamedValue<ProbeTake>>({
    {ProbeTake::ok, "ok", "ok"},
    {ProbeTake::never, "never", "never takes an output value"},
});

struct ProbeProgramState {
  struct {
    std::uint32_t post_ms;     // an input value every post_ms
    std::uint32_t take_us;     // an output value is taken this long after flag bit 1
    std::uint32_t stop_after;  // seconds after which the counter stands still, or 0xFFFFFFFF
    ProbeTake take;
  } opt;
  struct {
    std::uint32_t active;  // the program was started since power-on
    std::uint64_t start_ns;
    std::uint64_t posted, taken;
    std::uint64_t take_at;  // 0: no output value waiting
    std::uint16_t last_taken;
  } live;
};

class ProbeProgram final : public ChipModel {
 public:
  explicit ProbeProgram(SimBoard& board);
  const char* name() const override { return "probe"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // The window offsets the program works on (0x348-0x358).
  static bool watches(std::uint32_t offset) { return offset >= 0x348 && offset <= 0x358; }
  // Wiring: the PC reads or writes the window byte at `offset`.
  void window_read(std::uint32_t offset);
  void window_written(std::uint32_t offset, std::uint8_t value);
  // The DSP started the program.
  void started();

 private:
  bool running() const;
  void act();
};

std::unique_ptr<DspProgramModel> make_probe_program(SimBoard& board);

}  // namespace kel2::sim
