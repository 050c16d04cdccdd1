// The PC around the card: its two 8259A interrupt controllers, the CMOS
// index port, the interrupt vector table and conventional memory with the
// programs that run in it.
//
// Real silicon.  A PC/AT has two 8259A programmable interrupt controllers:
// the master at 0x20/0x21 takes IRQ 0-7, the slave at 0xA0/0xA1 IRQ 8-15 and
// drives the master's IRQ 2 (cascade).  Each has an interrupt request
// register (IRR: edges seen), an in-service register (ISR: taken, not yet
// ended) and a mask (IMR, the data port).  With fixed priority (IRQ 0
// highest on the master, IRQ 8 highest on the slave, the whole slave at the
// master's IRQ 2) the CPU, when its interrupt flag is on, takes the highest
// unmasked request that no in-service interrupt of equal or higher priority
// blocks: its IRR bit moves to ISR and the CPU runs the handler of vector
// base + line (0x08 on the master, 0x70 on the slave, as the BIOS programs
// them).  A non-specific end of interrupt (OCW2 0x20 to the command port)
// clears the highest-priority ISR bit.  Port 0x70 is the CMOS RAM index; its
// bit 7 turns the NMI off.
//
// What is modelled.
//  - Both controllers: edge-triggered requests, IRR/ISR/IMR, non-specific
//    EOI (any OCW2 with the EOI bit), OCW3 read select (0x0A IRR, 0x0B ISR),
//    an ICW1-ICW4 initialisation (ICW2 sets the vector base).  At power-on
//    the masks are as a BIOS leaves them: master 0xB8 (timer, keyboard,
//    cascade and floppy open), slave 0xBE (RTC and hard disk open, IRQ 9
//    and 10 masked).
//  - CMOS: 0x70 takes the index with the NMI bit and reads back what was
//    written; 0x71 reads and writes the 128 bytes of CMOS RAM.
//  - Conventional memory: the first kConvBytes bytes of the PC's memory,
//    reached by peekb/pokeb (beyond it reads 0xFF, writes vanish).  The
//    vector table is its first 1 KB, four bytes a vector (offset, segment);
//    at power-on every vector points into the BIOS at segment 0xF000, and
//    the BIOS default handlers of the hardware interrupts send their EOIs
//    (master only for IRQ 0-7, slave then master for IRQ 8-15).
//  - Programs: each program run that uses the board gets a program segment
//    prefix above every resident image (the first at segment 0x1000) and an
//    image of kRunParagraphs paragraphs; `keep` leaves its image resident.
//    A vector that points into the image of a run that is still going is
//    that run's to serve (its process delivers it); one that points into
//    memory no running or resident program holds (a program that ended, or
//    was killed, with its handler installed) is taken and never ended, as
//    on a PC that jumped into freed memory: the ISR bit stays until
//    `kel2sim power-on`.
//  - Resident handlers: each handler entry a program binds records its
//    routine (sim/models/resident.h); an interrupt through an entry of a
//    resident image runs that routine in whichever process takes it, and
//    the image counts the interrupts served and the bytes sent and
//    dropped.  `kel2sim power-on` removes every image and restores the
//    BIOS vectors.  pc_int71=foreign: at power-on another resident
//    program's IRQ 9 handler (routine foreign, no signature before its
//    entry) holds INT 0x71.
//
// Delivery itself runs in the process of the program (sim/sim_platform.cpp):
// after each platform operation with the program's interrupt flag on, it
// asks this model for the request to take.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip_model.h"
#include "sim/models/resident.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kConvBytes = 0xA0000;  // 640 KB of conventional memory
inline constexpr std::uint16_t kFirstPspSeg = 0x1000;
inline constexpr std::uint16_t kBiosSeg = 0xF000;
inline constexpr std::uint32_t kRunParagraphs = 0x1000;  // 64 KB image a program run holds
inline constexpr std::uint32_t kMaxRuns = 16;
inline constexpr std::uint32_t kMaxHandlers = 8;

struct PicState {
  std::uint8_t irr, isr, imr;
  std::uint8_t base;       // vector of line 0
  std::uint8_t read_isr;   // OCW3: the command port reads ISR (else IRR)
  std::uint8_t init_step;  // 0: normal; 2..4: the next ICW expected
  std::uint8_t need_icw4;
  std::uint8_t lines;  // input levels, for edge detection
};

// One program run in conventional memory.
struct PcRun {
  std::uint32_t used;      // 1: this slot holds a run
  std::uint32_t id;        // unique per power-on
  std::int32_t pid;        // the process running it
  std::uint32_t resident;  // 1: kept resident; its image stays after the process
  std::uint16_t psp_seg;
  std::uint16_t paragraphs;                           // image size from the PSP
  std::uint32_t handlers;                             // entries bound so far
  std::array<std::uint32_t, kMaxHandlers> entry;      // linear addresses of its bound handlers
  std::array<ResidentRoutine, kMaxHandlers> routine;  // what each entry runs
  std::uint64_t served, sent, dropped;                // interrupts served; link bytes sent, lost
};

enum class PcInt71 : std::uint32_t { bios = 0, foreign = 1 };
inline constexpr auto kPcInt71Names = std::to_array<NamedValue<PcInt71>>({
    {PcInt71::bios, "bios", "the BIOS"},
    {PcInt71::foreign, "foreign", "a foreign resident handler"},
});
inline constexpr std::uint16_t kForeignPspSeg = 0x1000;
inline constexpr std::uint16_t kForeignEntryOff = 0x0120;
inline constexpr std::uint16_t kForeignParagraphs = 0x40;

struct PcState {
  struct {
    PcInt71 int71;  // what holds INT 0x71 at power-on
  } opt;
  struct {
    std::array<PicState, 2> pic;  // 0 master, 1 slave
    std::uint8_t cmos_index;      // as written, bit 7 = NMI off
    std::array<std::uint8_t, 128> cmos;
    std::uint32_t next_run_id;
    std::array<PcRun, kMaxRuns> runs;
    std::uint64_t taken, ended, never_ended;  // interrupts taken, EOIs, taken into freed memory
    std::array<std::uint8_t, kConvBytes> mem;
  } live;
};

// Whether either controller holds an unmasked request: the cheap test the
// platform makes after every operation before asking pending().
inline bool pc_any_request(const PcState& s) {
  const auto& p = s.live.pic;
  return ((p[0].irr & ~p[0].imr) | (p[1].irr & ~p[1].imr)) != 0;
}

// Who holds an address in conventional memory: the BIOS, a bound handler
// of a running or resident program, or nobody (freed memory, or code of a
// program that is no handler).
enum class PcOwner { bios, run, freed };

class Pc final : public ChipModel {
 public:
  explicit Pc(SimBoard& board);
  const char* name() const override { return "pc"; }
  std::vector<PortRange> ports() const override;
  // The PC's own ports answer whether or not the card is in its slot.
  static constexpr bool owns(std::uint16_t port) {
    return port == 0x20 || port == 0x21 || port == 0x70 || port == 0x71 || port == 0xA0 || port == 0xA1;
  }
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // An interrupt line's level (edge-triggered: a rise sets the request).
  void set_line(int irq, int level);
  // A pulse on a line: one edge.
  void pulse(int irq);

  // The request the CPU would take now: the IRQ number, or -1.
  int pending() const;
  // The vector the controllers give for `irq`.
  int vector_of(int irq) const;
  // Interrupt acknowledge of `irq` (which pending() gave): IRR to ISR.
  // Returns the vector number.
  int acknowledge(int irq);
  // A BIOS default handler's end of interrupt for `irq`.
  void bios_eoi(int irq);
  void count_never_ended() { ++st().live.never_ended; }

  // The vector table and memory.
  std::uint32_t vector(int n) const;  // segment << 16 | offset
  void set_vector(int n, std::uint16_t seg, std::uint16_t off);
  std::uint8_t peek(std::uint32_t linear) const;
  void poke(std::uint32_t linear, std::uint8_t v);

  // Program runs: a new run for process `pid` (its PSP is written); the
  // slot, or -1 when every slot is taken.  Runs of processes that are gone
  // and not resident are freed first.
  int start_run(std::int32_t pid);
  void end_run(int slot, bool resident, std::uint16_t paragraphs);
  const PcRun& run(int slot) const { return st().live.runs[static_cast<unsigned>(slot) % kMaxRuns]; }
  // Who holds `linear`; for a run, its slot in `slot`.  `run` only for a
  // handler entry the run bound; `in_image` (optional) tells whether the
  // address is inside a live run's image at all.
  PcOwner owner(std::uint32_t linear, int& slot, bool* in_image = nullptr) const;
  // Records a handler entry of a run and its routine; false when outside
  // its image or full.
  bool add_handler(int slot, std::uint32_t linear, ResidentRoutine routine = ResidentRoutine::none);
  // The routine bound at `linear` in a run's image (none when not bound).
  ResidentRoutine routine_at(int slot, std::uint32_t linear) const;
  // One interrupt a run's handler served.
  void note_served(int slot, const ResidentServed& s);

 private:
  PcState& st();
  const PcState& st() const;
  void command(int which, std::uint8_t v);
  void data(int which, std::uint8_t v);
  static int highest(std::uint8_t bits);
  int slave_request() const;
  static bool alive(std::int32_t pid);
};

}  // namespace kel2::sim
