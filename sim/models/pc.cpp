/*
 * Keeps the state of the PC around the card: two interrupt controllers, CMOS, conventional memory
 * and the program runs placed in it. An edge from set_line() sets a request bit, pending() picks
 * the interrupt to take by mask and priority, acknowledge() moves it into service, and an end of
 * interrupt through the command port releases it. Vectors are plain bytes in the modelled memory,
 * so a poke can change them too; owner() matches an address with the runs and their bound
 * handlers. State lives in the board state and can outlast the process that started a run, which
 * is why process ids are checked before a non-resident run is believed.
 */
#include "sim/models/pc.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

constexpr std::uint16_t kMasterCmd = 0x20, kMasterData = 0x21;
constexpr std::uint16_t kSlaveCmd = 0xA0, kSlaveData = 0xA1;
constexpr std::uint16_t kCmosIndex = 0x70, kCmosData = 0x71;
constexpr std::uint8_t kMasterMask = 0xB8;  // timer, keyboard, cascade, floppy open
constexpr std::uint8_t kSlaveMask = 0xBE;   // RTC and hard disk open
constexpr int kCascade = 2;
constexpr std::uint16_t kBiosDummy = 0xFF53;  // the BIOS's lone IRET

// Where the BIOS's handlers of the hardware interrupts live.
constexpr std::array<std::uint16_t, 8> kMasterHandlers = {0xFEA5, 0xE82E, 0xE8A0, 0xE8A8,
                                                          0xE8B0, 0xE8B8, 0xEF57, 0xE8C0};
constexpr std::array<std::uint16_t, 8> kSlaveHandlers = {0xE97F, 0xE987, 0xE98F, 0xE997,
                                                         0xE99F, 0xE9A7, 0xE9AF, 0xE9B7};

}  // namespace

Pc::Pc(SimBoard& board) : ChipModel(board) {}

PcState& Pc::st() { return board_.state().pc; }
const PcState& Pc::st() const { return board_.state().pc; }

std::vector<PortRange> Pc::ports() const {
  return {{.first = kMasterCmd, .last = kMasterData, .read = true, .write = true},
          {.first = kCmosIndex, .last = kCmosData, .read = true, .write = true},
          {.first = kSlaveCmd, .last = kSlaveData, .read = true, .write = true}};
}

std::uint8_t Pc::read(std::uint16_t port) {
  const auto& l = st().live;
  switch (port) {
    case kMasterCmd:
    case kSlaveCmd: {
      // The comparison serves as the index: false picks the master (0), true the slave (1).
      // Reading a controller changes nothing in it.
      const PicState& p = l.pic[port == kSlaveCmd];
      return p.read_isr ? p.isr : p.irr;
    }
    case kMasterData:
    case kSlaveData: return l.pic[port == kSlaveData].imr;
    case kCmosIndex: return l.cmos_index;
    // Bit 7 of the index is the NMI switch, so it is masked off: index 0x8F reaches the same byte
    // as 0x0F and stays inside the 128 bytes.
    case kCmosData: return l.cmos[l.cmos_index & 0x7F];
    default: return 0xFF;
  }
}

void Pc::write(std::uint16_t port, std::uint8_t value) {
  auto& l = st().live;
  switch (port) {
    case kMasterCmd: command(0, value); break;
    case kSlaveCmd: command(1, value); break;
    case kMasterData: data(0, value); break;
    case kSlaveData: data(1, value); break;
    case kCmosIndex: l.cmos_index = value; break;
    case kCmosData: l.cmos[l.cmos_index & 0x7F] = value; break;
    default: break;
  }
}

// Bits 4 and 3 tell the commands apart, so the order of the tests matters: bit 4 is ICW1 whatever
// the rest holds, 01 is OCW3, and what remains is OCW2.
void Pc::command(int which, std::uint8_t v) {
  PicState& p = st().live.pic[static_cast<unsigned>(which)];
  if (v & 0x10) {  // ICW1: start of an initialisation
    // The mask is cleared too, so all lines are open until a later data write sets it. `lines` is
    // kept, so an input that is already high makes no new request.
    p.imr = p.isr = p.irr = 0;
    p.read_isr = 0;
    p.need_icw4 = v & 1;
    p.init_step = 2;
    return;
  }
  if ((v & 0x18) == 0x08) {  // OCW3
    // Bit 1 says that the read select is valid: 0x0B selects ISR, 0x0A selects IRR, and 0x08
    // leaves the choice as it was.
    if (v & 0x02) p.read_isr = v & 1;
    return;
  }
  if (v & 0x20) {  // OCW2 with EOI: the highest-priority in-service bit ends
    int b = highest(p.isr);
    if (b >= 0) {
      p.isr = static_cast<std::uint8_t>(p.isr & ~(1u << b));
      // An EOI with nothing in service is not counted, nor is one at the slave, so an interrupt
      // from the slave counts once.
      if (which == 0) ++st().live.ended;
    }
  }
}

// After ICW1 the data port takes the initialisation words in order, and writes the mask again once
// init_step is back at 0. Code that sends too few words would have its mask value swallowed as one
// of them.
void Pc::data(int which, std::uint8_t v) {
  PicState& p = st().live.pic[static_cast<unsigned>(which)];
  switch (p.init_step) {
    // The low three bits are dropped because the line number is added there: 0x70 gives the
    // vectors 0x70 to 0x77.
    case 2: p.base = static_cast<std::uint8_t>(v & 0xF8), p.init_step = 3; return;
    // ICW3 describes the cascade wiring, which is fixed here, so its value is ignored. ICW4 is
    // expected only if bit 0 of ICW1 asked for it.
    case 3: p.init_step = p.need_icw4 ? 4 : 0; return;
    case 4: p.init_step = 0; return;
    default: p.imr = v; return;
  }
}

// The lowest set bit is the highest priority, so 0x0C gives 2. Zero gives -1, which callers must
// test before using the result as a line.
int Pc::highest(std::uint8_t bits) {
  for (int i = 0; i < 8; ++i)
    if (bits & (1u << i)) return i;
  return -1;
}

// The slave's request to the master: its best unmasked request, when no
// in-service interrupt of equal or higher priority blocks it.
int Pc::slave_request() const {
  const PicState& s = st().live.pic[1];
  int req = highest(static_cast<std::uint8_t>(s.irr & ~s.imr));
  if (req < 0) return -1;
  int svc = highest(s.isr);
  // With IRQ 10 in service (2), IRQ 9 (1) passes, while IRQ 10 and 11 wait.
  return (svc < 0 || req < svc) ? req : -1;
}

// Changes nothing, so it can be asked repeatedly; the request stays until acknowledge() is called
// with the result.
int Pc::pending() const {
  const PicState& m = st().live.pic[0];
  int sreq = slave_request();
  // The slave's request is merged in for this decision and never latched in the master's IRR, so
  // it goes away when the slave has nothing left to offer.
  std::uint8_t req_bits = static_cast<std::uint8_t>(m.irr | (sreq >= 0 ? 1u << kCascade : 0u));
  int req = highest(static_cast<std::uint8_t>(req_bits & ~m.imr));
  if (req < 0) return -1;
  int svc = highest(m.isr);
  // Equal priority blocks as well. With the cascade (2) in service, IRQ 1 still gets through but
  // IRQ 6 does not, and neither does another slave interrupt, even one the slave itself would let
  // pass, until the master gets its EOI.
  if (svc >= 0 && svc <= req) return -1;
  return req == kCascade && sreq >= 0 ? 8 + sreq : req;
}

int Pc::vector_of(int irq) const {
  const auto& l = st().live;
  return irq >= 8 ? l.pic[1].base + (irq - 8) : l.pic[0].base + irq;
}

int Pc::acknowledge(int irq) {
  auto& l = st().live;
  PicState& m = l.pic[0];
  ++l.taken;
  if (irq >= 8) {
    PicState& s = l.pic[1];
    auto bit = static_cast<std::uint8_t>(1u << (irq - 8));
    s.irr = static_cast<std::uint8_t>(s.irr & ~bit);
    s.isr |= bit;
    // The interrupt is now in service on both controllers, so it takes an EOI at each to release
    // it. The master's IRR needs no change, as the cascade request is not latched there.
    m.isr |= 1u << kCascade;
    return s.base + (irq - 8);
  }
  auto bit = static_cast<std::uint8_t>(1u << irq);
  m.irr = static_cast<std::uint8_t>(m.irr & ~bit);
  m.isr |= bit;
  return m.base + irq;
}

void Pc::bios_eoi(int irq) {
  if (irq >= 8) command(1, 0x20);
  command(0, 0x20);
}

void Pc::set_line(int irq, int level) {
  PicState& p = st().live.pic[irq >= 8];
  auto bit = static_cast<std::uint8_t>(1u << (irq & 7));
  bool was = p.lines & bit;
  // A request is set on the rise alone. Holding the line high adds no second one, and a later fall
  // does not withdraw it.
  if (level && !was) p.irr |= bit;
  p.lines = static_cast<std::uint8_t>(level ? (p.lines | bit) : (p.lines & ~bit));
}

void Pc::pulse(int irq) {
  // Lowering the line first makes sure that the rise is an edge even if the line was already high.
  set_line(irq, 0);
  set_line(irq, 1);
  set_line(irq, 0);
}

// A vector takes four bytes, low byte first, offset before segment: vector 0x71 is at 0x1C4 to
// 0x1C7. The number is cut to 8 bits, so the access stays within the first 1 KB.
std::uint32_t Pc::vector(int n) const {
  const auto& m = st().live.mem;
  unsigned a = static_cast<unsigned>(n & 0xFF) * 4u;
  return static_cast<std::uint32_t>(m[a] | (m[a + 1] << 8)) |
         (static_cast<std::uint32_t>(m[a + 2] | (m[a + 3] << 8)) << 16);
}

void Pc::set_vector(int n, std::uint16_t seg, std::uint16_t off) {
  auto& m = st().live.mem;
  unsigned a = static_cast<unsigned>(n & 0xFF) * 4u;
  m[a] = static_cast<std::uint8_t>(off);
  m[a + 1] = static_cast<std::uint8_t>(off >> 8);
  m[a + 2] = static_cast<std::uint8_t>(seg);
  m[a + 3] = static_cast<std::uint8_t>(seg >> 8);
}

std::uint8_t Pc::peek(std::uint32_t linear) const { return linear < kConvBytes ? st().live.mem[linear] : 0xFF; }

void Pc::poke(std::uint32_t linear, std::uint8_t v) {
  if (linear < kConvBytes) st().live.mem[linear] = v;
}

// Signal 0 sends nothing and just tests that the process exists; EPERM means it exists but belongs
// to another user. Zero and negative ids are refused first because kill() would take them as
// process groups.
bool Pc::alive(std::int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// One pass frees the runs whose process is gone, notes the first free slot and finds the highest
// end of the images that remain. The new image goes there, so a gap below a remaining image is not
// filled.
int Pc::start_run(std::int32_t pid) {
  auto& l = st().live;
  std::uint32_t top = kFirstPspSeg;
  int free_slot = -1;
  for (unsigned i = 0; i < kMaxRuns; ++i) {
    PcRun& r = l.runs[i];
    if (r.used && !r.resident && !alive(r.pid)) r.used = 0;  // its memory is free again
    if (!r.used) {
      if (free_slot < 0) free_slot = static_cast<int>(i);
      continue;
    }
    top = std::max<std::uint32_t>(top, std::uint32_t{r.psp_seg} + r.paragraphs);
  }
  // The highest start that fits is segment 0x9000, as (0x9000 + 0x1000) * 16 is exactly 0xA0000.
  // Lack of memory therefore gives -1 even with slots free.
  if (free_slot < 0 || (top + kRunParagraphs) * 16u > kConvBytes) return -1;
  PcRun& r = l.runs[static_cast<unsigned>(free_slot)];
  r = {.used = 1,
       .id = ++l.next_run_id,
       .pid = pid,
       .resident = 0,
       .psp_seg = static_cast<std::uint16_t>(top),
       .paragraphs = static_cast<std::uint16_t>(kRunParagraphs),
       .handlers = 0,
       .entry = {},
       .routine = {},
       .served = 0,
       .sent = 0,
       .dropped = 0};
  // Just the 256 bytes of the prefix are cleared; the rest of the image keeps what was in memory
  // before.
  std::uint32_t at = top * 16u;
  for (std::uint32_t i = 0; i < 256; ++i) l.mem[at + i] = 0;
  l.mem[at] = 0xCD;  // INT 20h, as DOS writes it
  l.mem[at + 1] = 0x20;
  l.mem[at + 2] = 0x00;  // first segment beyond the program's memory: 0xA000
  l.mem[at + 3] = 0xA0;
  return free_slot;
}

// A resident run keeps its slot and the image size given here, which decides where later runs are
// placed and which addresses count as its own. Otherwise the slot is free at once, and vectors
// still pointing into the image lead to freed memory.
void Pc::end_run(int slot, bool resident, std::uint16_t paragraphs) {
  if (slot < 0) return;
  PcRun& r = st().live.runs[static_cast<unsigned>(slot) % kMaxRuns];
  if (!r.used) return;
  if (resident) {
    r.resident = 1;
    r.paragraphs = paragraphs;
  } else {
    r.used = 0;
  }
}

// Binding an address again replaces its routine without using another entry, so this works even
// when the table is full.
bool Pc::add_handler(int slot, std::uint32_t linear, ResidentRoutine routine) {
  if (slot < 0) return false;
  PcRun& r = st().live.runs[static_cast<unsigned>(slot) % kMaxRuns];
  std::uint32_t from = std::uint32_t{r.psp_seg} * 16u;
  if (!r.used || linear < from || linear >= from + std::uint32_t{r.paragraphs} * 16u) return false;
  for (std::uint32_t i = 0; i < r.handlers && i < kMaxHandlers; ++i)
    if (r.entry[i] == linear) {
      r.routine[i] = routine;
      return true;
    }
  if (r.handlers >= kMaxHandlers) return false;
  r.routine[r.handlers] = routine;
  r.entry[r.handlers++] = linear;
  return true;
}

ResidentRoutine Pc::routine_at(int slot, std::uint32_t linear) const {
  if (slot < 0) return ResidentRoutine::none;
  const PcRun& r = run(slot);
  for (std::uint32_t i = 0; i < r.handlers && i < kMaxHandlers; ++i)
    if (r.entry[i] == linear) return r.routine[i];
  return ResidentRoutine::none;
}

void Pc::note_served(int slot, const ResidentServed& s) {
  if (slot < 0) return;
  PcRun& r = st().live.runs[static_cast<unsigned>(slot) % kMaxRuns];
  // A slot whose run has ended takes no more counts.
  if (!r.used) return;
  ++r.served;
  r.sent += s.sent;
  r.dropped += s.dropped;
}

void Pc::add_options(OptionTable& t) {
  t.add_enum(
      "pc_int71",
      "What holds INT 0x71 (IRQ 9) after power-on. foreign: another resident program's handler, which "
      "counts and acknowledges its interrupts and has no IRQHOOK signature.",
      [](auto& s) -> auto& { return s.pc.opt.int71; }, kPcInt71Names, PcInt71::bios);
}

// An address inside a live image that is no bound entry also gives `freed`, but with `slot` and
// `in_image` set; a caller needs these to tell it from memory that nobody holds.
PcOwner Pc::owner(std::uint32_t linear, int& slot, bool* in_image) const {
  slot = -1;
  if (in_image) *in_image = false;
  if (linear >= std::uint32_t{kBiosSeg} << 4) return PcOwner::bios;
  const auto& l = st().live;
  for (unsigned i = 0; i < kMaxRuns; ++i) {
    const PcRun& r = l.runs[i];
    if (!r.used) continue;
    std::uint32_t from = std::uint32_t{r.psp_seg} * 16u;
    if (linear < from || linear >= from + std::uint32_t{r.paragraphs} * 16u) continue;
    // Only a run whose image holds the address costs the look at its process.
    if (!r.resident && !alive(r.pid)) continue;
    if (in_image) *in_image = true;
    slot = static_cast<int>(i);
    for (std::uint32_t h = 0; h < r.handlers && h < kMaxHandlers; ++h)
      if (r.entry[h] == linear) return PcOwner::run;
    return PcOwner::freed;
  }
  return PcOwner::freed;
}

void Pc::power_on() {
  auto& l = st().live;
  // Clearing `live` alone leaves `opt` as it is, so the option tested below survives a power-on.
  // Run ids start again from 1.
  l = {};
  l.pic[0] = {.irr = 0,
              .isr = 0,
              .imr = kMasterMask,
              .base = 0x08,
              .read_isr = 0,
              .init_step = 0,
              .need_icw4 = 0,
              .lines = 0};
  l.pic[1] = {.irr = 0,
              .isr = 0,
              .imr = kSlaveMask,
              .base = 0x70,
              .read_isr = 0,
              .init_step = 0,
              .need_icw4 = 0,
              .lines = 0};
  // All vectors get the dummy first, then the sixteen hardware ones are overwritten; the other
  // order would lose the hardware handlers.
  for (int n = 0; n < 256; ++n) set_vector(n, kBiosSeg, kBiosDummy);
  for (int i = 0; i < 8; ++i) {
    set_vector(0x08 + i, kBiosSeg, kMasterHandlers[static_cast<unsigned>(i)]);
    set_vector(0x70 + i, kBiosSeg, kSlaveHandlers[static_cast<unsigned>(i)]);
  }
  if (st().opt.int71 == PcInt71::foreign) {
    // Another program stayed resident with its own IRQ 9 handler; the
    // bytes before its entry are its code, not a signature.
    PcRun& r = l.runs[0];
    // Pid 0 would fail the process test, but a resident run skips it. The image ends at segment
    // 0x1040, which is where the first program run then goes.
    r = {.used = 1,
         .id = ++l.next_run_id,
         .pid = 0,
         .resident = 1,
         .psp_seg = kForeignPspSeg,
         .paragraphs = kForeignParagraphs,
         .handlers = 0,
         .entry = {},
         .routine = {},
         .served = 0,
         .sent = 0,
         .dropped = 0};
    const std::uint32_t at = std::uint32_t{kForeignPspSeg} * 16u;
    l.mem[at] = 0xCD;
    l.mem[at + 1] = 0x20;
    const std::uint32_t entry = at + kForeignEntryOff;
    for (std::uint32_t i = 0; i < 4; ++i) l.mem[entry - 4 + i] = 0x90;  // NOPs
    // This must follow the setup of the run, because add_handler() checks the entry against its
    // image: 0x10120 lies within 0x10000 to 0x103FF.
    add_handler(0, entry, ResidentRoutine::foreign);
    set_vector(0x71, kForeignPspSeg, kForeignEntryOff);
  }
}

// Reports without changing anything: a run whose process has died keeps its slot here, though
// owner() already reports its addresses as freed.
void Pc::status(std::string& out) const {
  const auto& l = st().live;
  char line[256];
  for (int i = 0; i < 2; ++i) {
    const PicState& p = l.pic[static_cast<unsigned>(i)];
    std::snprintf(line, sizeof line, "pc: %s 8259 imr=%02x irr=%02x isr=%02x base=%02x\n", i ? "slave " : "master",
                  p.imr, p.irr, p.isr, p.base);
    out += line;
  }
  std::snprintf(line, sizeof line,
                "pc: NMI %s; %llu interrupts taken, %llu ended at the master, %llu into freed memory\n",
                (l.cmos_index & 0x80) ? "off" : "on", static_cast<unsigned long long>(l.taken),
                static_cast<unsigned long long>(l.ended), static_cast<unsigned long long>(l.never_ended));
  out += line;
  for (int n : {0x71, 0x72}) {
    std::uint32_t v = vector(n);
    auto seg = static_cast<std::uint16_t>(v >> 16), off = static_cast<std::uint16_t>(v);
    int slot = -1;
    PcOwner o = owner((std::uint32_t{seg} << 4) + off, slot);
    char who[96];
    if (o == PcOwner::bios) {
      std::snprintf(who, sizeof who, "BIOS");
    } else if (o == PcOwner::run) {
      const PcRun& r = l.runs[static_cast<unsigned>(slot)];
      std::snprintf(who, sizeof who, "handler of the %s program (PSP %04x, pid %d)",
                    r.resident ? "resident" : "running", r.psp_seg, r.pid);
    } else {
      std::snprintf(who, sizeof who, "freed memory (no program's handler: taken, never ended)");
    }
    std::snprintf(line, sizeof line, "pc: vector %02x %04x:%04x %s\n", n, seg, off, who);
    out += line;
  }
  for (const PcRun& r : l.runs) {
    if (!r.used || !r.resident) continue;
    std::snprintf(line, sizeof line, "pc: resident image PSP %04x, %u paragraphs%s\n", r.psp_seg, r.paragraphs,
                  r.pid == 0 ? " (there at power-on)" : "");
    out += line;
    for (std::uint32_t h = 0; h < r.handlers && h < kMaxHandlers; ++h) {
      const std::uint32_t e = r.entry[h];
      std::string vecs;
      for (int n = 0; n < 256; ++n) {
        std::uint32_t v = vector(n);
        // Linear addresses are compared, so a vector counts whichever segment and offset pair it
        // uses: 1000:0120 and 1012:0000 are both 0x10120.
        if (((v >> 16) << 4) + (v & 0xFFFF) == e) {
          char t[8];
          std::snprintf(t, sizeof t, " %02x", n);
          vecs += t;
        }
      }
      std::snprintf(line, sizeof line, "pc:   handler %04x:%04x %s, vector%s\n", r.psp_seg,
                    static_cast<unsigned>(e - std::uint32_t{r.psp_seg} * 16u), resident_routine_name(r.routine[h]),
                    vecs.empty() ? "s: none" : vecs.c_str());
      out += line;
    }
    std::snprintf(line, sizeof line, "pc:   %llu interrupts served, %llu bytes sent, %llu dropped\n",
                  static_cast<unsigned long long>(r.served), static_cast<unsigned long long>(r.sent),
                  static_cast<unsigned long long>(r.dropped));
    out += line;
  }
}

}  // namespace kel2::sim
