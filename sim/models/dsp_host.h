// The DSP56002 as the PC reaches it: reset and boot source, the host
// interface at 0x340-0x347, the core's P, X and Y memories, the host
// bootstrap, and the programs that run on the core.
//
// The silicon.  The host interface is eight byte registers on the PC side:
// 0x340 ICR (bit 0 RREQ, 1 TREQ, 3 HF0, 4 HF1, 5-6 HM, 7 INIT), 0x341 CVR
// (bit 7 HC: host command pending, bits 0-4 vector), 0x342 ISR (read only:
// bit 0 RXDF receive data full, 1 TXDE transmit data empty, 2 TRDY, 3 HF2,
// 4 HF3, 6 DMA, 7 HREQ), 0x343 IVR, 0x344 unused (reads 0), 0x345-0x347 the
// data word, high byte first.  Writing 0x347 completes a word for the DSP,
// reading 0x347 completes a word from the DSP.  Each direction is double
// buffered: a word the PC writes moves on at once into the core's receive
// register HRX when that is empty (TXDE comes back), and waits in the
// transmit bytes otherwise (TXDE stays clear) until the program reads HRX;
// a word the program writes to HTX moves into the PC's receive bytes when
// those have been read.  TRDY = TXDE and HRX empty.  HREQ = (RREQ and RXDF)
// or (TREQ and TXDE).  Hardware reset sets ICR 0, CVR 0x12, ISR 0x06, IVR
// 0x0F; ICR's INIT bit reads back as 0 and is not otherwise modelled.
//
// Reset and boot: port 0x165 bit 0 is the DSP's reset line (0 = held in
// reset; the host interface then shows its reset values and ignores data
// writes; the on-chip peripheral registers X:FFE0-FFFF clear as the RESET
// instruction clears them); when it is released the boot source, port 0x166 bit 0, is
// sampled: 0 starts the chip's host bootstrap, which takes 512 words into
// P:0000-01FF (ending early when the PC sets HF0) and starts the program at
// P:0000; 1 starts the byte-wide bootstrap from the board's flash, which
// reads 512 words through the flash window with bank 0 (sim/models/flash.h:
// three bytes a word, low byte first) into P:0000-01FF and starts the code
// there (the board's monitor, dsp/asm/kel2mon.asm, on a new board).
//
// Memory map of the simulated board (P, X and Y as the core addresses them):
//   P:0000-00FF  program RAM of its own (where the bootstrap puts the
//                preboot program)
//   X:0000-00FF, Y:0000-00FF  internal data RAM
//   P:0100-FFFF and X:0100-FFFF  one RAM: the board does not tell program
//                from data accesses there, so P:a and X:a are the same word
//                for a >= 0x100
//   Y:0100-FFFF  data RAM of its own
// HOSTBOOT's preboot program stores P records as X blocks and refuses to run
// a program below P:0100; with this map every P record it may run lands
// where the core fetches it.  (The chip's 512 words of internal program RAM
// are modelled as the board's programs use them: the upper 256 words are
// reached through X as well.)  The data ROMs are off (the programs leave
// OMR's DE bit clear) and the on-chip peripheral registers at X:FFC0-FFFF
// belong to the core (sim/models/dsp_core.h: the OnCE global data bus
// register at X:FFFC, the rest plain words).  All RAM keeps its contents
// over a DSP reset; power-on clears it.
//
// Programs: when a program starts (at P:0000 after the bootstrap, or at the
// address of a jump), the program models are asked in turn whether they know
// the words at the start (sim/programs/); the first that does runs it.  An
// image nobody knows runs on the core (DspCore), which executes what it
// has and stalls, answering nothing, at a word it does not have.  Adding a
// program: a DspProgramModel in sim/programs/ with its own DspProgramId and
// state block, constructed in DspHost's constructor.
//
// Debug mode (through the OnCE port, sim/models/once_port.h): the debug
// request halts the core after its current instruction, or before its
// first when reset is released with the request asserted.  A behavioural
// program halts at its start address with the words there latched;
// resumed with those words it goes on, resumed with any others the core
// takes over from there (a fed jump starts what it finds, recognised as
// usual); under a trace it counts one instruction per instruction cycle.
//
// Time: a behavioural program takes dsp_word_ns of simulated time for each
// word it takes from or gives to the host port; code on the core takes its
// clocks (dsp_core.h: dsp_clock_mhz, dsp_wait_states); actions are worked
// out lazily from the clock whenever the PC touches a host-port or OnCE
// register (a write of the high or middle data byte, which the DSP cannot
// see, does not bring it up to date).
//
// Options and faults: dsp=present|absent (absent: 0x340-0x347 read 0xFF and
// writes vanish); dsp_fault=none|never_ready (TXDE and TRDY never set, data
// writes vanish), no_cksum (every word the core writes to HTX is lost, so
// the preboot program's sums never arrive), bad_cksum (each such word
// arrives one higher), preboot_error (the first word a program reads from
// HRX comes with the illegal-instruction interrupt: the preboot program
// runs its error routine), silent (the boot from flash never ends, so the
// program in flash never announces itself nor answers); dsp_word_ns,
// dsp_clock_mhz, dsp_wait_states.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/chip_model.h"
#include "sim/models/dsp_bus.h"
#include "sim/models/dsp_core.h"
#include "sim/models/dsp_interrupts.h"
#include "sim/named_values.h"
#include "sim/programs/shipped_fault.h"

namespace kel2::sim {

// What runs on the core; stored in the state, so the values are fixed.
// `core`: code no model knows, interpreted by the core (dsp_core.h).
enum class DspProgramId : std::uint32_t {
  none = 0,
  bootstrap = 1,
  rom = 2,
  unknown = 3,
  preboot = 4,
  core = 5,
  flash_loader = 16,
  boot = 7,
  memtest1 = 8,
  memtest2 = 9,
  adtest = 10,
  m401test = 11,
  flash_boot = 19,  // the bootstrap from flash held by dsp_fault=silent
};

enum class DspFault : std::uint32_t {
  none = 0,
  never_ready = 1,
  no_cksum = 2,
  bad_cksum = 3,
  preboot_error = 4,
  silent = 5
};
inline constexpr auto kDspFaultNames = std::to_array<NamedValue<DspFault>>({
    {DspFault::none, "none", "none"},
    {DspFault::never_ready, "never_ready", "never_ready"},
    {DspFault::no_cksum, "no_cksum", "no_cksum"},
    {DspFault::bad_cksum, "bad_cksum", "bad_cksum"},
    {DspFault::preboot_error, "preboot_error", "preboot_error"},
    {DspFault::silent, "silent", "silent"},
});

inline constexpr std::uint32_t kDspPIntWords = 0x100;
inline constexpr std::uint32_t kDspXYIntWords = 0x100;
inline constexpr std::uint32_t kDspExtWords = 0x10000;
inline constexpr std::uint32_t kDspBootstrapWords = 512;

struct DspHostState {
  struct {
    Fitted fitted;  // absent: no DSP on the board
    DspFault fault;
    std::uint32_t word_ns;  // time a program needs per host-port word
    // Faults of the board test (options in sim/programs/test_programs.h):
    std::uint32_t ram_stuck;    // kRamStuckOn | space << 16 | address: that word reads 0; 0 off
    std::uint32_t ivr_stuck;    // IVR bits that read 0 (dsp_ivr_stuck); 0 off
    std::uint32_t clock_mhz;    // the DSP's clock; an instruction cycle is two clocks
    std::uint32_t wait_states;  // clocks added to each access of external memory
  } opt;
  struct {
    // Host interface, PC side.
    std::uint8_t icr, cvr, ivr;
    std::uint8_t hf23;               // bit 3 HF2, bit 4 HF3 as set by the program
    std::array<std::uint8_t, 3> tx;  // bytes written by the PC
    std::array<std::uint8_t, 3> rx;  // bytes the PC reads
    std::uint8_t tx_full, rx_full;   // a word in the transmit / receive bytes
    // Host interface, core side.
    std::uint8_t hrx_full, htx_full;
    std::uint32_t hrx, htx;
    // The core.
    std::uint32_t in_reset;  // 1: held in reset
    DspProgramId program;
    std::uint32_t halted;               // the program acts no more
    std::uint32_t waiting;              // the program waits for the host port
    std::uint64_t next_ns;              // when the program acts next
    std::uint32_t start_address;        // where the running program started
    std::uint32_t boot_count;           // bootstrap words taken
    std::uint64_t words_in, words_out;  // words taken from / given to the PC since reset
    ShippedRunState shipped_run;        // dspprog_fault on a shipped program the core runs
    DspCoreState core;
    // Memories.
    std::array<std::uint32_t, kDspPIntWords> p_int;
    std::array<std::uint32_t, kDspXYIntWords> x_int;
    std::array<std::uint32_t, kDspXYIntWords> y_int;
    std::array<std::uint32_t, kDspExtWords> ext_px;
    std::array<std::uint32_t, kDspExtWords> ext_y;
  } live;
};

// dsp_ram_stuck: a word of the memories that always reads 0.  P:a and X:a
// for a >= 0x100 are one word, kept as X.
inline constexpr std::uint32_t kRamStuckOn = 0x1000000;
inline constexpr std::uint32_t ram_stuck_key(DspSpace space, std::uint16_t a) {
  if (space == DspSpace::P && a >= kDspPIntWords) space = DspSpace::X;
  return kRamStuckOn | static_cast<std::uint32_t>(space) << 16 | a;
}

// Whether X:a is one of the host interface's core-side registers
// (X:FFE8-FFEB), which the core reads and writes through DspHost.
inline bool dsp_host_register(DspSpace space, std::uint16_t a) {
  return space == DspSpace::X && a >= kHcrAddress && a <= kHrxAddress;
}

// A word of P memory as it is stored (no stuck word applied).
inline std::uint32_t dsp_p_word(const DspHostState& s, std::uint16_t a) {
  return a < kDspPIntWords ? s.live.p_int[a] : s.live.ext_px[a];
}

// Memory as the core addresses it (see the map above); X:FFC0-FFFF are the
// core's peripheral words.
inline std::uint32_t dsp_peek(const DspHostState& s, DspSpace space, std::uint16_t a) {
  const auto& l = s.live;
  if (s.opt.ram_stuck != 0) [[unlikely]]
    if (s.opt.ram_stuck == ram_stuck_key(space, a)) return 0;
  switch (space) {
    case DspSpace::P: return dsp_p_word(s, a);
    case DspSpace::X:
      if (a >= kPeriphBase) return l.core.periph[a - kPeriphBase];
      return a < kDspXYIntWords ? l.x_int[a] : l.ext_px[a];
    case DspSpace::Y: return a < kDspXYIntWords ? l.y_int[a] : l.ext_y[a];
  }
  return 0;
}

inline void dsp_poke(DspHostState& s, DspSpace space, std::uint16_t a, std::uint32_t w) {
  auto& l = s.live;
  w &= 0xFFFFFF;
  switch (space) {
    case DspSpace::P: (a < kDspPIntWords ? l.p_int[a] : l.ext_px[a]) = w; break;
    case DspSpace::X:
      if (a >= kPeriphBase) l.core.periph[a - kPeriphBase] = w;
      else (a < kDspXYIntWords ? l.x_int[a] : l.ext_px[a]) = w;
      break;
    case DspSpace::Y: (a < kDspXYIntWords ? l.y_int[a] : l.ext_y[a]) = w; break;
  }
}

// HSR (X:$FFE9) as the core reads it (dsp_host_core_side.cpp): reading it
// changes nothing, so the core's polling reads it here directly.
inline std::uint32_t dsp_hsr(const DspHostState& h) {
  const auto& l = h.live;
  // HF0 and HF1 sit in ICR at the bits they have in HSR.
  static_assert(kHsrHf0 == 0x08 && kHsrHf1 == 0x10);
  return (l.hrx_full ? kHsrHrdf : 0) | (l.htx_full ? 0 : kHsrHtde) | (l.cvr & 0x80 ? kHsrHcp : 0) |
         (l.icr & (kHsrHf0 | kHsrHf1));
}

// One DSP clock in ps (the board's 40 MHz without a division).
inline std::uint64_t dsp_clock_ps(const DspHostState& s) {
  const std::uint32_t mhz = s.opt.clock_mhz;
  return mhz == 40 || mhz == 0 ? 25000 : 1000000 / mhz;
}

class DspHost;

// A program running on the simulated core, as the host port sees it.  Its
// state lives in DspHostState (the model object holds none).
class DspProgramModel {
 public:
  virtual ~DspProgramModel() = default;
  virtual DspProgramId id() const = 0;
  // True when the words at P:start are this program.
  virtual bool recognise(const DspHost& dsp, std::uint16_t start) const = 0;
  virtual void start(DspHost& dsp, std::uint16_t start) = 0;
  // The program's next action at the core's time.  Returns the simulated
  // time it took, kWait when it needs the host port first, kHalt when it
  // will never act again.
  static constexpr std::int64_t kWait = -1;
  static constexpr std::int64_t kHalt = -2;
  virtual std::int64_t step(DspHost& dsp) = 0;
  virtual void status(const DspHost& dsp, std::string& out) const = 0;
};

class DspHost final : public ChipModel {
 public:
  explicit DspHost(SimBoard& board);
  ~DspHost() override;
  const char* name() const override { return "dsp"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void catch_up() override;
  void status(std::string& out) const override;

  // The reset line (port 0x165 bit 0) changed; `boot_source` is port 0x166 bit 0.
  void reset_line(int level, int boot_source);

  // Memory as the core addresses it.
  std::uint32_t peek(DspSpace space, std::uint16_t address) const;
  void poke(DspSpace space, std::uint16_t address, std::uint32_t word);

  // ---- For the program models ----
  DspHostState& st() { return st_; }
  const DspHostState& st() const { return st_; }
  std::uint32_t word_ns() const;
  DspFault fault() const;
  // A word from the PC is waiting in HRX.
  bool host_word_ready() const;
  std::uint32_t take_host_word();
  // HTX is free for a word to the PC.
  bool can_send() const;
  void send_host_word(std::uint32_t word);  // also when HTX is full: overwrites
  bool hf0() const;
  // A host command the PC has posted (CVR bit 7): takes it, clearing the
  // bit, and gives its vector number.
  bool take_host_command(int& vector);
  void set_host_flags(bool hf2, bool hf3);
  // Starts the program at P:start (recognised, or code for the core).
  void start_program(std::uint16_t start);
  // Code on the core that jumps to a program it knows (a shipped program
  // loaded by HOSTBOOT's preboot, which ends with a jump to the start)
  // hands the DSP to that program's model; true when one took over.
  bool jumped_to_known_program(std::uint16_t target);
  // A program waiting for the host port looks again now: something else it
  // watches (the port interface at 0x300-0x307) changed.
  void wake_program();

  // ---- The core and its OnCE side (for the OnCE port model) ----
  DspCore& core() { return core_; }
  const DspCore& core() const { return core_; }
  std::uint64_t icycle_ns() const;
  bool no_trace_stop() const;
  // The debug request line (0x348 bit 0 through the OnCE port).
  void set_debug_request(int level);
  bool in_debug() const;
  // Chip status lines as the OnCE status shows them: 0 debug, 1 in reset, 3 running.
  int chip_status() const;
  // GO (with EX: leave debug mode) at time `at`, once a command is complete.
  void once_go(bool ex, std::uint64_t at);
  // Word w (0..511) of the flash's boot image (wired to the flash).
  void on_flash_boot(std::function<std::uint32_t(std::uint32_t)> f) { flash_word_ = std::move(f); }
  // Called when the on-chip peripherals reset (the reset line, the RESET
  // instruction): wired to the SSI (sim/models/ssi_codec.h).
  void on_peripheral_reset(std::function<void()> f) { peripheral_reset_ = std::move(f); }
  // Called whenever the core enters debug mode (wired to the OnCE port).
  void on_debug_entry(std::function<void()> f) { debug_entry_ = std::move(f); }
  void entered_debug();
  // Brings the running program up to the board's clock.  `for_status`: for
  // a read of what a parked poll cannot change (DspCore::run_until).
  void sync(bool for_status = false);

  // ---- The host interface's core side (dsp_host_core_side.cpp) ----
  // X:$FFE8-$FFEB as the core reads and writes them; `changed` is set when
  // the read took a word.
  std::uint32_t core_side_read(DspHostState& h, std::uint16_t address, bool& changed);
  void core_side_write(std::uint16_t address, std::uint32_t value);
  // The RESET instruction's reset of the on-chip peripherals.
  void reset_peripherals();
  // Picoseconds per DSP clock.
  std::uint64_t clock_ps() const;

  // ---- The board bus (dsp_bus.h, dispatch in dsp_bus.cpp) ----
  // `device` answers every core access to first..last of `space` (data
  // accesses, and in P the instruction fetch); an overlap with an earlier
  // attachment aborts, as a second claim of a port does.
  void attach(DspSpace space, std::uint16_t first, std::uint16_t last, DspBusDevice& device);
  // Whether a device answers the core at `a` in place of memory.
  bool attached(DspSpace space, std::uint16_t a) const { return bus_device(space, a) != nullptr; }
  // Whether the page of `a` holds an attached word or the host interface:
  // the core's one test before plain memory.
  bool bus_page(DspSpace space, std::uint16_t a) const {
    return bus_pages_[static_cast<unsigned>(space) << 8 | a >> 8] != 0;
  }
  // Whether the instruction fetch at P:a (the words at a and a + 1) reads a
  // bus device: one table look for the two words.
  bool fetch_on_bus(std::uint16_t a) const {
    const std::uint8_t f = fetch_pages_[a >> 8];
    return (f & kFetchPage) != 0 || ((f & kFetchNextPage) != 0 && (a & 0xFF) == 0xFF);
  }
  // A data access in such a page; `changed` is set when the read had an
  // effect.  The read's stable bound goes into the idle-loop detector.
  std::uint32_t bus_read(DspHostState& h, DspSpace space, std::uint16_t a, bool& changed);
  void bus_write(DspHostState& h, DspSpace space, std::uint16_t a, std::uint32_t v);
  // The board time at which the instruction making the access started.
  std::uint64_t core_time_ns() const { return st().live.next_ns; }

 private:
  // Starts the model that recognises the program at P:start; false when none does.
  bool start_known_program(std::uint16_t start);
  // A shipped program starts on the core: its dspprog_fault (shipped_fault.h).
  void start_shipped_run(std::uint16_t start);
  // A word the core writes to HTX, as the running shipped program's fault
  // leaves it; false when it never arrives.
  bool shipped_word(std::uint32_t& word);
  bool behavioural() const;
  void halt_for_debug(HaltCause cause);
  void transfer_in(std::uint64_t at);
  void transfer_out(std::uint64_t at);
  void unblock(std::uint64_t at);
  // A core in WAIT goes on when the PC's access raised an interrupt it takes.
  void wake_core(std::uint64_t at);
  DspProgramModel* model(DspProgramId id) const;
  std::uint8_t isr() const;
  std::int64_t bootstrap_step();

  struct BusRange {
    DspSpace space;
    std::uint16_t first, last;
    DspBusDevice* device;
  };
  DspBusDevice* bus_device(DspSpace space, std::uint16_t a) const;

  std::vector<std::unique_ptr<DspProgramModel>> programs_;
  std::vector<BusRange> bus_ranges_;
  DspHostState& st_;                               // the board's, which stays where it is for the board's life
  std::array<std::uint8_t, 3 * 256> bus_pages_{};  // per space and 256-word page: 1 when bus_page
  // Per P page: kFetchPage when it is a bus page, kFetchNextPage when the next one is.
  static constexpr std::uint8_t kFetchPage = 1, kFetchNextPage = 2;
  std::array<std::uint8_t, 256> fetch_pages_{};
  DspCore core_;
  std::function<void()> debug_entry_;
  std::function<void()> peripheral_reset_;
  std::function<std::uint32_t(std::uint32_t)> flash_word_;
};

}  // namespace kel2::sim
