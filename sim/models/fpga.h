// The board's FPGA: configuration lines, serial configuration from the PC
// or from the board's PROM, and the registers of the configured design.
//
// Real silicon.  A serial Xilinx part of the mid-1990s: a PROGRAM pulse
// clears the configuration memory; INIT/ERR is low while it clears, then
// high while the part takes configuration data, and low again when the part
// finds an error in the data.  The mode pins, sampled when clearing ends,
// choose who clocks the data in: the part itself from a serial PROM (master
// serial) or the board's shifter fed by the PC (slave serial).  DONE rises
// when the length count of the stream is reached and the start-up sequence
// has had its clocks.  The configured design then answers ports 0x178/0x179.
//
// What is modelled.
//  - Lines: 0x160 bit 0 reads INIT/ERR, 0x164 bit 0 reads DONE.  PROGRAM is
//    port 0x167 bit 0: at 1 the part clears and holds, at 0 clearing goes on
//    for fpga_clear_us, then INIT/ERR rises.  The mode is the mode line as
//    the board reads it at 0x168 (ControlLines): 0 = from the PROM, 1 = from
//    the PC; it is sampled when clearing ends.  At power-on the part clears
//    and starts like after a PROGRAM pulse.
//  - Serial configuration from the PC: a byte written to 0x178 while DONE is
//    low goes to the board's shifter, which clocks it into the part bit 0
//    first; 0x178 bit 7 reads 1 when the shifter is free, fpga_shift_ns
//    after it took the byte.  The shifter has a one-byte holding register: a
//    byte written while the previous one still waits overruns it, and the
//    lost bits make the stream corrupt.  Bits reach the configuration logic
//    when written, so INIT/ERR and DONE show the byte's effect at once.
//  - The stream is checked for real (sim/models/fpga_stream.h): a stream of
//    another part or a corrupt one drops INIT/ERR for good.
//  - From the PROM: the part clocks the PROM at 1 MHz from the end of
//    clearing; the PROM image is the option fpga_prom (empty by default: an
//    erased PROM reads all ones, so nothing is ever configured).
//  - Configured: when the frames carry the board design's marker, the
//    design's registers answer.  Writing 0x178 sets the control register;
//    reading 0x178 gives the first version byte, reading 0x179 the second
//    version byte with bit 5 replaced by control bit 0 (the loopback).  A
//    valid stream of another design configures the part but nothing answers
//    (0xFF).  The control values are kept for the capture logic.
//    Unconfigured, 0x178 reads 0x7F with bit 7 the shifter's ready bit, and
//    0x179 reads 0xFF.
//  - Faults (kel2sim set): fpga_ready=never, fpga_done=early|never|stuck_high,
//    fpga_init_drop=N (fpga_init_drop_times=K: only in the first K
//    configurations after power-on), fpga_init=stuck_low, fpga_loopback=broken.
//
// Time is lazy: the clearing end and the PROM clocking are computed from
// the times stored in the state whenever the part is looked at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "sim/chip_model.h"
#include "sim/models/fpga_stream.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kPromBytes = 0x10000;  // a 512 Kbit serial PROM
inline constexpr std::uint32_t kPromCclkNs = 1000;    // master serial clock, 1 MHz
inline constexpr std::uint32_t kFpgaNoByte = 0xFFFFFFFFu;
inline constexpr std::size_t kPromFileChars = 256;  // with its terminating NUL

enum class FpgaPhase : std::uint32_t {
  held,      // PROGRAM at 1: cleared, waiting for its release
  clearing,  // PROGRAM released, memory clearing (INIT/ERR low)
  config,    // INIT/ERR high: taking the stream
  failed,    // a configuration error: INIT/ERR low
  done,      // start-up complete; DONE high unless a fault holds it
};

// The configuration shifter's ready bit.
enum class FpgaReady : std::uint32_t { normal = 0, never = 1 };
inline constexpr auto kFpgaReadyNames = std::to_array<NamedValue<FpgaReady>>({
    {FpgaReady::normal, "normal", ""},
    {FpgaReady::never, "never", "ready never comes"},
});

// How DONE behaves.
enum class FpgaDone : std::uint32_t { normal = 0, early = 1, never = 2, stuck_high = 3 };
inline constexpr auto kFpgaDoneNames = std::to_array<NamedValue<FpgaDone>>({
    {FpgaDone::normal, "normal", ""},
    {FpgaDone::early, "early", "DONE early"},
    {FpgaDone::never, "never", "DONE never"},
    {FpgaDone::stuck_high, "stuck_high", "DONE stuck high"},
});

// Whether INIT/ERR rises after clearing.
enum class FpgaInit : std::uint32_t { normal = 0, stuck_low = 1 };
inline constexpr auto kFpgaInitNames = std::to_array<NamedValue<FpgaInit>>({
    {FpgaInit::normal, "normal", ""},
    {FpgaInit::stuck_low, "stuck_low", "INIT/ERR stuck low"},
});

// The configured design's loopback (0x178 bit 0 to 0x179 bit 5).
enum class FpgaLoopback : std::uint32_t { ok = 0, broken = 1 };
inline constexpr auto kFpgaLoopbackNames = std::to_array<NamedValue<FpgaLoopback>>({
    {FpgaLoopback::ok, "ok", ""},
    {FpgaLoopback::broken, "broken", "loopback broken"},
});

// What the configuration PROM holds.
enum class PromKind : std::uint32_t { empty = 0, design = 1, file = 2 };

struct FpgaState {
  struct {
    FpgaReady ready;
    FpgaDone done;
    std::uint32_t init_drop_at;     // INIT/ERR drops after this byte index, or kFpgaNoByte
    std::uint32_t init_drop_times;  // the drop hits only the first N configurations (0: every one)
    FpgaInit init;
    FpgaLoopback loopback;
    std::uint32_t clear_us;  // clearing time after PROGRAM is released
    std::uint32_t shift_ns;  // shifter time per byte
    PromKind prom_kind;
    std::uint32_t prom_size;                     // bytes programmed
    std::array<char, kPromFileChars> prom_file;  // the file the image came from
    std::array<std::uint8_t, kPromBytes> prom;
  } opt;
  struct {
    FpgaPhase phase;
    std::uint32_t mode_pin;   // mode line level the part sees (1 = from the PC)
    std::uint32_t from_prom;  // the mode sampled when clearing ended
    std::uint64_t clear_end_ns;
    std::uint64_t ready_at_ns;  // the shifter is busy until then
    std::uint64_t prom_clocks;  // PROM bits clocked in
    std::uint32_t bytes;        // configuration bytes since clearing ended
    std::uint32_t configured;   // the design runs (after start-up)
    std::uint32_t kel2_design;  // the frames carry the board design's marker
    std::uint32_t design_crc;
    std::array<std::uint8_t, 2> version;
    std::uint8_t control;  // last value written to 0x178 when configured
    std::uint32_t program_pulses;
    std::uint32_t configurations;
    std::uint32_t init_drops;  // configurations the INIT/ERR drop has hit
    StreamState stream;
  } live;
};

class Fpga final : public ChipModel {
 public:
  explicit Fpga(SimBoard& board);
  const char* name() const override { return "fpga"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void catch_up() override;
  void status(std::string& out) const override;

  // Wiring: the PROGRAM line (0x167 bit 0) and a change of the mode select
  // (0x164 bit 0), which changes the mode line the part sees.
  void program_line(int level);
  void mode_select_changed();

  // For the capture logic and tests.
  int init_line();
  int done_line();
  bool configured();
  std::uint8_t control_register() const;
  // The configured board design's logic behind its registers (the capture
  // logic): reads of 0x178/0x179 pass through `read` with the value the
  // version registers give; each control write goes to `control`.
  void attach_design(std::function<std::uint8_t(std::uint16_t port, std::uint8_t plain)> read,
                     std::function<void(std::uint8_t before, std::uint8_t now)> control);

  // Loads a PROM image (PROM byte order) as the option fpga_prom does.
  static void set_prom(FpgaState& s, std::span<const std::uint8_t> image, PromKind kind, const char* file);

 private:
  FpgaState& st();
  const FpgaState& st() const;
  // Brings the part up to the board's clock: end of clearing, PROM clocks.
  void sync();
  void start_config();
  void clock_bit(unsigned bit);
  void byte_done();
  void after_clock();
  std::uint8_t prom_bit(std::uint64_t index) const;
  bool prom_loading_stops() const;

  std::function<std::uint8_t(std::uint16_t, std::uint8_t)> design_read_;
  std::function<void(std::uint8_t, std::uint8_t)> design_control_;
};

}  // namespace kel2::sim
