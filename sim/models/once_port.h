// The KEL2's OnCE port: an 8-bit shift engine at 0x348-0x34A in front of the
// DSP56002's serial OnCE lines, and the OnCE controller on the chip behind
// it (command decoder, register selects, acknowledge).  The debug logic
// itself (pipeline registers, trace counter, breakpoints) belongs to the
// core, sim/models/dsp_core.h.
//
// The silicon.  0x349 holds the byte the next shift sends, most significant
// bit first; a write to 0x34A starts the shift (once_shift_ns), during
// which 0x348 bit 3 reads 0; afterwards 0x349 reads the byte that came back:
// a register's bytes, most significant first, during the three shifts after
// a read command, else 0.  0x348 reads bit 3 shift done, bit 2 the OnCE
// acknowledge, bits 1-0 the chip status (00 debug mode, 11 running, 01 in
// reset), bit 4 the debug request as written; a write sets the request
// (bit 0).  The controller answers only in debug mode: a running OnCE takes
// no command and acknowledges nothing.  The acknowledge is set when the core
// enters debug mode (at once when the request is asserted on a core already
// in it), after each command byte and each data word taken (after a GO once
// the instruction has executed); each shift start and leaving debug mode
// clear it.
//
// Commands: bit 7 read (three bytes out) or write (three bytes in), bit 6
// GO, bit 5 EX, bits 4-0 the register (once/oncecmd.h); RS 0x1F takes no
// data, and with GO executes the latch again.  OSCR, OPABFR, OPABDR and the
// FIFO travel in bits 8-23, OMULR/OMLLR in bits 0-15, OMBC/OTC all 24 bits;
// other selects read 0 and ignore writes.  The first OPDBR write after
// entering debug mode, after a GO or after a second write without GO (a
// latch and data bus pair written back) also loads OPILR; GO executes OPILR
// with OPDBR as its second word, GO with EX resumes with it.
//
// Faults: once_fault=no_halt (the request never halts the core),
// no_ack (no acknowledge ever), no_data_ack (data words are taken without
// one), shift_stuck (a shift never finishes), no_trace_stop (the trace
// count never halts the core); once_nak=NN ignores that command byte (no
// acknowledge, no data).  dsp=absent acts as no_halt.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

enum class OnceFault : std::uint32_t {
  none = 0,
  no_halt = 1,
  no_ack = 2,
  no_data_ack = 3,
  shift_stuck = 4,
  no_trace_stop = 5
};
inline constexpr auto kOnceFaultNames = std::to_array<NamedValue<OnceFault>>({
    {OnceFault::none, "none", "none"},
    {OnceFault::no_halt, "no_halt", "the request never halts"},
    {OnceFault::no_ack, "no_ack", "no acknowledge"},
    {OnceFault::no_data_ack, "no_data_ack", "no data acknowledge"},
    {OnceFault::shift_stuck, "shift_stuck", "shift never done"},
    {OnceFault::no_trace_stop, "no_trace_stop", "a trace never stops"},
});
enum class OncePhase : std::uint32_t { command = 0, write_data = 1, read_data = 2 };

inline constexpr std::uint32_t kOnceNoNak = 0x100;
inline constexpr std::uint32_t kOnceLog = 64;

// One transfer the controller took: the command byte and the word that went
// with it (read out, or written in; 0 for RS 0x1F).
struct OnceLogEntry {
  std::uint32_t command;
  std::uint32_t word;
};

struct OncePortState {
  struct {
    OnceFault fault;
    std::uint32_t nak;       // command byte ignored, kOnceNoNak for none
    std::uint32_t shift_ns;  // time of one 8-bit shift
  } opt;
  struct {
    std::uint8_t data_out;    // written to 0x349
    std::uint8_t data_in;     // read from 0x349
    std::uint8_t shift_byte;  // the byte being shifted out
    std::uint8_t request;
    std::uint32_t shifting;
    std::uint64_t shift_end_ns;
    std::uint32_t ack;
    OncePhase phase;
    std::uint32_t command;
    std::uint32_t count;      // bytes of the data word so far
    std::uint32_t word;       // the word coming in
    std::uint32_t read_word;  // the word going out
    std::uint64_t shifts, commands;
    std::array<OnceLogEntry, kOnceLog> log;  // the last transfers, oldest first from log_count
    std::uint32_t log_count;                 // transfers logged since power-on
  } live;
};

class DspHost;

class OncePort final : public ChipModel {
 public:
  OncePort(SimBoard& board, DspHost& dsp);
  const char* name() const override { return "once"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;
  void catch_up() override;

  // The core entered debug mode.
  void entered_debug();
  // The transfers taken since power-on (at most the last kOnceLog), oldest first.
  std::vector<OnceLogEntry> transfers() const;

 private:
  OncePortState& st();
  const OncePortState& st() const;
  OnceFault fault() const;
  void sync();
  void complete_byte(std::uint64_t at);
  void acknowledge();
  void data_acknowledge();
  void log(std::uint32_t command, std::uint32_t word);
  std::uint32_t read_register(std::uint32_t rs);
  void write_register(std::uint32_t rs, std::uint32_t v);
  std::uint8_t status_byte() const;

  DspHost& dsp_;
};

}  // namespace kel2::sim
