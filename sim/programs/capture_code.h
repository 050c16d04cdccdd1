// The transputer capture code of a capture run (capture.btl) as the
// simulator runs it, and the fault of the C012 the network boot tests use.
// The DSP's side of the run, capture.lod (dsp/asm/capture.asm), runs as
// code on the core: it moves each element from the capture input to Y:$FFC3,
// which sends it to the root (sim/models/dsp_capture_input.h).
//
// Recognition.  capture.btl is a boot file of the 0xF0 layout whose
// 240-byte boot program carries the marker kTcaptureMarker ("KEL2
// capture") at offsets 1-12, behind a jump over it (the code after the
// marker is a stand-in that loops: the capture behaviour is this model's).
//
// Behaviour.  The capture is armed when all of these hold: the root
// transputer runs the capture code, window byte 0x201 reads 1 and the
// FPGA (holding the board design) has control value 0xA0; the arming time
// is the board's clock at the access that completed them.  From then on
// each element the DSP sends to the root is kept, in blocks of 128
// elements: a block starts with its first element and its time is the
// time that element reached the root since arming in units of 64 us
// (truncated), so a run without elements delivers the count 0.  The blocks are held as
// the bytes of capt.bin in the root's external memory from 0x80001000 to
// the end of the fitted memory (t_ext_kb); an element that does not fit is
// counted as lost.  Writing 0 to window byte 0x201 clears the run (set-up);
// writing 2 stops it and, with the root still running the capture code,
// starts the delivery: the 4-byte count (least significant first) and the
// capt.bin bytes go to the C012 at link speed, a few at a time as the PC
// polls the adapter's input status, so a capture of any size goes through.
//
// Status byte (window offset 0x200, written by the capture code):
//   bit 0 armed (capturing)      bit 1 elements were lost (memory full)
//   bit 2 delivering             bit 3 delivery complete
//
// Faults: capt_answer=never (the capture code never answers 2);
// capt_short=N (N bytes fewer than the count are sent, at least none);
// link_stall_at=N (the C012's output takes N bytes after a transputer
// reset and is never ready again: the N-th is never acknowledged).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::array<std::uint8_t, 12> kTcaptureMarker = {'K', 'E', 'L', '2', ' ', 'c',
                                                                 'a', 'p', 't', 'u', 'r', 'e'};
inline constexpr std::uint32_t kCaptDataAt = 0x80001000u;  // the root's external memory
inline constexpr std::uint32_t kCaptOff = 0xFFFFFFFFu;

// True for the boot program of capture.btl.
bool is_capture_boot(std::span<const std::uint8_t> code);

enum class CaptAnswer : std::uint32_t { ok = 0, never = 1 };
inline constexpr auto kCaptAnswerNames = std::to_array<NamedValue<CaptAnswer>>({
    {CaptAnswer::ok, "ok", "ok"},
    {CaptAnswer::never, "never", "never answers"},
});

enum class CaptPhase : std::uint32_t { idle = 0, armed = 1, delivering = 2, delivered = 3 };

enum : std::uint8_t { kCaptStArmed = 1, kCaptStLost = 2, kCaptStDelivering = 4, kCaptStDelivered = 8 };

struct CaptureCodeState {
  struct {
    CaptAnswer answer;
    std::uint32_t short_by;  // bytes fewer than the count sent
    std::uint32_t stall_at;  // C012 output: bytes taken after a reset, or kCaptOff
  } opt;
  struct {
    CaptPhase phase;
    std::uint64_t arm_ns;
    std::uint32_t used;      // capt.bin bytes held in the root's memory
    std::uint32_t in_block;  // elements of the current block (0 = none started)
    std::uint32_t blocks;
    std::uint64_t elements, lost;
    std::uint32_t to_send, sent;  // delivery: bytes in all (count included), bytes given to the C012
    std::uint64_t next_ns;        // the next byte leaves the root at this time
    std::uint32_t stall_sent;     // C012 bytes taken since the last transputer reset
    std::uint8_t status;
  } live;
};

// The bus cycles kel2sim bus play makes: a read of a port no chip of the
// card answers carries the value of this off-card device.
struct OffCardAnswer {
  std::uint32_t armed;  // 1: the next read of `port` gets `value`
  std::uint16_t port;
  std::uint8_t value;
};

class CaptureCode final : public ChipModel {
 public:
  explicit CaptureCode(SimBoard& board);
  const char* name() const override { return "capcode"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // Wiring.  The PC wrote the window byte at `offset` (0-0x3FFF).
  void window_written(std::uint32_t offset, std::uint8_t value);
  // The FPGA control register was written.
  void control_written();
  // The PC polls the C012's input status: the delivery goes on.
  void feed_link();
  // An element the DSP sent to the root at board time `at_ns`; true when
  // the capture code took it.
  bool element(std::uint8_t db, std::uint8_t eb, std::uint64_t at_ns);
  // The C012's far end is about to take a byte: false when link_stall_at
  // holds it back.
  bool c012_may_take();
  void transputer_reset();

 private:
  CaptureCodeState& st();
  const CaptureCodeState& st() const;
  bool root_runs_code() const;
  void check_arm();
  // The status byte: `from_dsp` when the DSP's own write to the root
  // caused it (the DSP is running then and must not be brought up to date).
  void set_status(std::uint8_t bits, bool from_dsp = false);
  std::uint8_t delivery_byte(std::uint32_t i) const;
};

}  // namespace kel2::sim
