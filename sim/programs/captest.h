// The DSP programs the project ships as assembly (dsp/asm/): their marker,
// and the fault that serves every one of them.
//
// Recognition: each shipped program begins with two instructions that load
// Y0 with "KEL" (0x4B454C) and Y1 with the program's three-letter code:
//   P:0000 46F400 4B454C   move #>$4B454C,y0
//   P:0002 47F400 xxxxxx   move #>code,y1
// captest's code is "CPT" (0x435054); it runs as code on the core (it
// stores the capture input's elements in the shared RAM, count at 0x200).
//
// Fault dspprog_fault=off|PROG:silent|PROG:wrong|PROG:stall:N|PROG:debug:N,
// each with an optional @K, PROG one of the shipped programs (captest, boot,
// memtest1, memtest2, adtest, m401test): silent never answers (and takes no
// element); wrong sends its first word off by one; stall:N stops for good
// once it has given N words to the PC; debug:N enters OnCE debug mode (as
// a DEBUG instruction does) once it has given N words; with @K the fault
// acts only from the K-th start of the program after it was set (K from 1).
#pragma once

#include <cstdint>
#include <memory>

#include "sim/chip_model.h"
#include "sim/named_values.h"
#include "sim/programs/rom_program.h"

namespace kel2::sim {

inline constexpr std::uint32_t kShippedMarker = 0x4B454C;  // "KEL"
inline constexpr std::uint32_t kCaptestCode = 0x435054;    // "CPT"
inline constexpr std::uint32_t kCaptestHello = 0x425553;   // "BUS"

enum class ShippedProgram : std::uint32_t {
  none = 0,
  captest = 1,
  boot = 2,
  memtest1 = 3,
  memtest2 = 4,
  adtest = 5,
  m401test = 6,
  flash = 16
};
inline constexpr auto kShippedProgramNames = std::to_array<NamedValue<ShippedProgram>>({
    {ShippedProgram::none, "none", "none"},
    {ShippedProgram::captest, "captest", "captest"},
    {ShippedProgram::boot, "boot", "boot"},
    {ShippedProgram::memtest1, "memtest1", "memtest1"},
    {ShippedProgram::memtest2, "memtest2", "memtest2"},
    {ShippedProgram::adtest, "adtest", "adtest"},
    {ShippedProgram::m401test, "m401test", "m401test"},
    {ShippedProgram::flash, "flash", "the flash loader"},
});

enum class ProgFault : std::uint32_t { off = 0, silent = 1, wrong = 2, stall = 3, debug = 4 };
inline constexpr auto kProgFaultNames = std::to_array<NamedValue<ProgFault>>({
    {ProgFault::off, "off", "none"},
    {ProgFault::silent, "silent", "never answers"},
    {ProgFault::wrong, "wrong", "first word off by one"},
    {ProgFault::stall, "stall", "stops after N words"},
    {ProgFault::debug, "debug", "enters debug mode after N words"},
});

struct ShippedProgramsState {
  struct {
    ShippedProgram prog;  // which program the fault hits
    ProgFault fault;
    std::uint32_t n;       // stall, debug: words given before it acts
    std::uint32_t from;    // from this start on (1 = the first)
    std::uint32_t starts;  // starts of the program since the fault was set
  } opt;
};

// Holds the option; no ports, no live state.
class ShippedPrograms final : public ChipModel {
 public:
  explicit ShippedPrograms(SimBoard& board);
  const char* name() const override { return "programs"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;
};

// The fault that hits `prog` in its present run (off when the fault names
// another program or acts only from a later start).
ProgFault active_prog_fault(const ShippedProgramsState& s, ShippedProgram prog);
// Counts a start of `prog` for the fault's @K.
void count_prog_start(ShippedProgramsState& s, ShippedProgram prog);

}  // namespace kel2::sim
