/*
 * Simulates the flash chip as a state machine moved by writes and by the time passed with each
 * access. core_read and core_write join the bank register and the window address into a chip
 * address, then go through chip_read and chip_write, which first settle an operation whose time is
 * up. Programming and erasing change the array at their start; until the end time, reads give
 * status instead of data. The array is kept apart from the live state, so power_on leaves its
 * contents alone.
 */
#include "sim/models/flash.h"

#include <cstdio>

#include "dsp/flashimage.h"
#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/programs/captest.h"
#include "sim/sim_board.h"

namespace kel2::sim {

Flash::Flash(SimBoard& board) : ChipModel(board) {}

FlashState& Flash::st() { return board_.state().flash; }
const FlashState& Flash::st() const { return board_.state().flash; }

void Flash::power_on() { st().live = {}; }

// Rewrites the whole array: the monitor in segment 0, all other segments erased. Options and the
// chip's live state stay as they are.
void Flash::factory() {
  auto& nv = st().nv;
  nv.seg[0] = monitor_image();
  for (std::uint32_t s = 1; s < kFlashSegCount; ++s) nv.seg[s].fill(0xFF);
}

bool Flash::present() const { return st().opt.fitted == Fitted::present; }

// Widened before the multiplication: 60000 ms is 60,000,000,000 ns, too large for 32 bits.
std::uint64_t Flash::erase_ns() const { return std::uint64_t{st().opt.erase_ms} * 1'000'000u; }

// The number wraps instead of failing: with eight segments, 9 means segment 1.
std::array<std::uint8_t, kFlashSegBytes>& Flash::segment(std::uint32_t seg) {
  return st().nv.seg[seg % kFlashSegCount];
}
const std::array<std::uint8_t, kFlashSegBytes>& Flash::segment(std::uint32_t seg) const {
  return st().nv.seg[seg % kFlashSegCount];
}

// ---- The chip ----------------------------------------------------------------------

namespace {

constexpr std::uint32_t kAddressMask = kFlashSegCount * kFlashSegBytes - 1;  // A16-A0
// The higher address lines are ignored, so 0x5555 counts as 0x555 and 0x2AAA as 0x2AA.
constexpr std::uint32_t kCommandMask = 0x7FF;                                // A10-A0 decide a command address
constexpr std::uint8_t kDq7 = 0x80, kDq6 = 0x40, kDq5 = 0x20, kDq3 = 0x08;

bool at_555(std::uint32_t a) { return (a & kCommandMask) == 0x555; }
bool at_2aa(std::uint32_t a) { return (a & kCommandMask) == 0x2AA; }

}  // namespace

// No timer ends an operation; it ends when someone calls this after end_ns, so each chip access
// does so first. A failed operation is left in its mode, because only the reset command ends it.
void Flash::settle(std::uint64_t now) {
  FlashChipState& c = st().live.chip;
  if ((c.mode == FlashMode::programming || c.mode == FlashMode::erasing) && !c.failed && now >= c.end_ns)
    c.mode = FlashMode::array;
}

void Flash::catch_up() { settle(board_.now_ns()); }

// Each call flips DQ6, so two reads in a row differ while the chip is busy. During an erase the
// byte alternates between 0x40 and 0x00, and between 0x48 and 0x08 once the timeout has passed.
// DQ5 joins when a failed operation reaches its limit.
std::uint8_t Flash::status_byte(std::uint64_t now) {
  FlashChipState& c = st().live.chip;
  c.toggle ^= 1;
  auto v = static_cast<std::uint8_t>(c.dq7 | (c.toggle ? kDq6 : 0));
  if (c.failed && now >= c.end_ns) v |= kDq5;
  if (c.mode == FlashMode::erasing && now >= c.start_ns + kFlashEraseTimeoutNs) v |= kDq3;
  return v;
}

DspBusRead Flash::chip_read(std::uint32_t address, std::uint64_t now) {
  if (!present()) return {0xFF, kStableForever};
  settle(now);
  FlashChipState& c = st().live.chip;
  address &= kAddressMask;
  switch (c.mode) {
    case FlashMode::array:
      return {st().nv.seg[address / kFlashSegBytes][address % kFlashSegBytes], kStableForever};
    case FlashMode::autoselect: {
      // Only the two lowest address bits count here, so the codes repeat throughout the array.
      const std::uint32_t a = address & 3;
      return {a == 0 ? kFlashManufacturer : a == 1 ? kFlashDevice : 0x00u, kStableForever};
    }
    case FlashMode::programming:
    case FlashMode::erasing: break;
  }
  // The status holds (but for DQ6) until the operation ends, DQ5 rises or
  // DQ3 turns on.
  std::uint64_t until = now < c.end_ns ? c.end_ns : kStableForever;
  // While the erase timeout runs, the rise of DQ3 is the next change and replaces the end time as
  // the bound.
  if (c.mode == FlashMode::erasing && now < c.start_ns + kFlashEraseTimeoutNs)
    until = c.start_ns + kFlashEraseTimeoutNs;
  return {status_byte(now), until};
}

void Flash::start_program(std::uint32_t address, std::uint8_t value, std::uint64_t now) {
  auto& s = st();
  FlashChipState& c = s.live.chip;
  std::uint8_t& b = s.nv.seg[address / kFlashSegBytes][address % kFlashSegBytes];
  const bool weak = s.opt.fault == FlashFault::weak && s.opt.weak_offset == address % kFlashSegBytes;
  // Programming can only clear bits: 0x3C onto 0xF0 leaves 0x30, which is not what was asked, so
  // the operation counts as failed.
  const auto cleared = static_cast<std::uint8_t>(b & value);
  // A weak byte takes nothing; a 1 onto a 0 bit stays 0.  Either way the
  // chip's algorithm runs to its time limit unless the byte already reads
  // what was asked.
  c.failed = weak ? b != value : cleared != value;
  // Stored at once, even when the operation fails; the status reads hide it until the chip is back
  // in array mode.
  if (!weak) b = cleared;
  c.mode = FlashMode::programming;
  // While busy, DQ7 shows the complement of the written bit 7: programming 0x55 shows 1 until the
  // array reads 0.
  c.dq7 = ~value & kDq7;
  c.start_ns = now;
  // For a good byte this is when settle returns to the array; for a failed one it is when DQ5
  // rises and the reset command is accepted.
  c.end_ns = now + (c.failed ? kFlashProgramLimitNs : kFlashByteNs);
  ++s.live.bytes_programmed;
  if (c.failed) ++s.live.failures;
}

void Flash::start_erase(std::uint32_t first_sector, std::uint32_t sectors, std::uint64_t now) {
  auto& s = st();
  FlashChipState& c = s.live.chip;
  c.failed = s.opt.fault == FlashFault::no_erase;
  if (!c.failed)
    for (std::uint32_t n = first_sector; n < first_sector + sectors; ++n) s.nv.seg[n].fill(0xFF);
  c.mode = FlashMode::erasing;
  // Erased bytes have bit 7 set, so its complement during the erase is 0.
  c.dq7 = 0;
  c.start_ns = now;
  // The time grows with the sectors: erasing all eight at 700 ms each takes 5600 ms.
  c.end_ns = now + erase_ns() * sectors;
  ++s.live.erases;
  if (c.failed) ++s.live.failures;
}

void Flash::chip_write(std::uint32_t address, std::uint8_t value, std::uint64_t now) {
  if (!present()) return;
  settle(now);
  FlashChipState& c = st().live.chip;
  address &= kAddressMask;
  if (c.mode == FlashMode::programming || c.mode == FlashMode::erasing) {
    // Busy: only a failed operation listens, and only to the reset.
    if (c.failed && now >= c.end_ns && value == 0xF0) {
      c.mode = FlashMode::array;
      c.failed = 0;
      c.cycle = FlashCycle::idle;
    }
    return;
  }
  // Must come before the reset test: after A0 the next write is data whatever its value, so 0xF0
  // can be programmed too.
  if (c.cycle == FlashCycle::program) {
    c.cycle = FlashCycle::idle;
    start_program(address, value, now);
    return;
  }
  if (value == 0xF0) {  // reset, from anywhere
    c.mode = FlashMode::array;
    c.cycle = FlashCycle::idle;
    return;
  }
  // Each cycle either moves the sequence on or breaks it: a broken
  // sequence starts over, and the chip reads as it did (the array, or the
  // autoselect codes until the reset command).
  auto broken = [&c] { c.cycle = FlashCycle::idle; };
  // A byte program is AA at 555, 55 at 2AA, A0 at 555, then the data. An erase puts 80 in place of
  // A0, repeats the two unlock cycles and ends with 30 or 10.
  switch (c.cycle) {
    case FlashCycle::idle:
      if (value == 0xAA && at_555(address)) c.cycle = FlashCycle::unlock1;
      break;
    case FlashCycle::unlock1:
      if (value == 0x55 && at_2aa(address)) c.cycle = FlashCycle::unlock2;
      else broken();
      break;
    case FlashCycle::unlock2:
      if (!at_555(address)) {
        broken();
      } else if (value == 0x90) {
        c.mode = FlashMode::autoselect;
        c.cycle = FlashCycle::idle;
      } else if (value == 0xA0) {
        c.cycle = FlashCycle::program;
      } else if (value == 0x80) {
        c.cycle = FlashCycle::erase1;
      } else {
        broken();
      }
      break;
    case FlashCycle::erase1:
      if (value == 0xAA && at_555(address)) c.cycle = FlashCycle::erase2;
      else broken();
      break;
    case FlashCycle::erase2:
      if (value == 0x55 && at_2aa(address)) c.cycle = FlashCycle::erase3;
      else broken();
      break;
    case FlashCycle::erase3:
      c.cycle = FlashCycle::idle;
      // The sector command takes its address as the choice of sector, so 30 at 0x1C000 erases
      // sector 7, while the chip erase must be written to a command address.
      if (value == 0x30) start_erase(address / kFlashSegBytes, 1, now);
      else if (value == 0x10 && at_555(address)) start_erase(0, kFlashSegCount, now);
      else broken();
      break;
    case FlashCycle::program: break;
  }
}

// Only the bank returns to 0. The chip itself is not reset, so a running program or erase goes on.
void Flash::dsp_reset() { st().live.chip.bank = 0; }

namespace {
// Accesses by the DSP are timed by the core's own clock, whereas catch_up uses the board's.
std::uint64_t core_time(const SimBoard& b) { return b.state().dsp.live.next_ns; }
}  // namespace

DspBusRead Flash::core_read(DspSpace space, std::uint16_t address) {
  if (space == DspSpace::Y) return {st().live.chip.bank, kStableForever};
  // The window shows 16K of the chip at a time: bank 5 with address $C010 reads chip address
  // 0x14010.
  const std::uint32_t a = st().live.chip.bank << 14 | (address & 0x3FFFu);
  return chip_read(a, core_time(board_));
}

void Flash::core_write(DspSpace space, std::uint16_t address, std::uint32_t value) {
  if (space == DspSpace::Y) {
    // Any Y address handed to this device sets the bank, and three bits cover the eight segments:
    // a value of 0x0A selects bank 2.
    st().live.chip.bank = value & 7;
    return;
  }
  const std::uint32_t a = st().live.chip.bank << 14 | (address & 0x3FFFu);
  chip_write(a, static_cast<std::uint8_t>(value), core_time(board_));
}

// Builds a 24-bit word from three bytes, lowest first: word 2 comes from bytes 6, 7 and 8, with
// byte 8 on top. The bank plays no part, and word 512 wraps to word 0. Going through chip_read
// means an absent chip gives 0xFFFFFF and a busy one gives status bytes.
std::uint32_t Flash::boot_word(std::uint32_t w) {
  const std::uint64_t now = core_time(board_);
  const std::uint32_t a = (w % 512) * 3;
  std::uint32_t word = 0;
  for (std::uint32_t i = 0; i < 3; ++i) word |= (chip_read(a + i, now).value & 0xFF) << (8 * i);
  return word;
}

const std::array<std::uint8_t, kFlashSegBytes>& Flash::monitor_image() {
  static constexpr std::array<std::uint8_t, kFlashSegBytes> kImage = {
#include "kel2mon_flash.inc"
  };
  return kImage;
}

void Flash::add_options(OptionTable& t) {
  t.add_enum(
      "flash",
      "Whether the flash is fitted. absent: the window reads ff, so the flash loader answers the "
      "identification ffffff.",
      [](auto& s) -> auto& { return s.flash.opt.fitted; }, kFittedNames, Fitted::present);
  OptionDef d;
  d.key = "flash_fault";
  d.values = "none|no_erase|weak:OFFSET";
  d.help =
      "A fault of the flash. no_erase: every sector erase fails (the flash loader answers 0x455200 + "
      "segment). weak:OFFSET: byte OFFSET (0-16383, decimal or 0x hex) of every segment never takes a "
      "programmed value.";
  d.default_value = "none";
  d.set = [](BoardState& s, std::string_view v, std::string& err) {
    auto& o = s.flash.opt;
    if (v == "none" || v == "no_erase") {
      o.fault = v == "none" ? FlashFault::none : FlashFault::no_erase;
      o.weak_offset = 0;
      return true;
    }
    std::uint32_t off = 0;
    // Without a colon the start is v.size(), which substr allows and which leaves n empty.
    std::string_view n = v.substr(v.find(':') == std::string_view::npos ? v.size() : v.find(':') + 1);
    bool hex = n.size() > 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X');
    // Everything is checked before the options are touched, so a refused value leaves the earlier
    // fault in force.
    if (v.substr(0, 5) != "weak:" || !parse_uint(hex ? n.substr(2) : n, hex, off) || off >= kFlashSegBytes) {
      err = "takes none, no_erase or weak:OFFSET with OFFSET 0-16383";
      return false;
    }
    o.fault = FlashFault::weak;
    o.weak_offset = off;
    return true;
  };
  // Gives back text that the setter accepts, with the offset in decimal: weak:0x10 reads back as
  // weak:16.
  d.get = [](const BoardState& s) {
    const auto& o = s.flash.opt;
    if (o.fault == FlashFault::weak) return "weak:" + std::to_string(o.weak_offset);
    return std::string(name_of(kFlashFaultNames, o.fault));
  };
  t.add(std::move(d));
  t.add_uint(
      "flash_erase_ms", "Time the flash takes for a sector erase, in ms.",
      [](auto& s) -> auto& { return s.flash.opt.erase_ms; }, 0, 60000, 700);
}

namespace {

// The shipped program whose marker words a segment starts with.
std::string program_in(const std::array<std::uint8_t, kFlashSegBytes>& seg) {
  std::span<const std::uint8_t, kFlashSegBytes> s(seg);
  if (flash_boot_word(s, 0) != 0x46F400 || flash_boot_word(s, 1) != kShippedMarker ||
      flash_boot_word(s, 2) != 0x47F400)
    return "no shipped program";
  std::uint32_t code = flash_boot_word(s, 3);
  // The program code is three characters, highest byte first: 0x4D4F4E is MON. Unprintable bytes
  // become question marks below, but a zero byte ends the text early.
  char text[4] = {static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code), 0};
  for (char& c : text)
    if (c && (c < 0x20 || c > 0x7E)) c = '?';
  if (code == 0x4D4F4E) return "KEL2 monitor (MON)";
  if (code == 0x464C53) return "flash loader (FLS)";
  return std::string("shipped program ") + text;
}

}  // namespace

void Flash::status(std::string& out) const {
  const auto& s = st();
  char line[200];
  const char* fault = status_of(kFlashFaultNames, s.opt.fault).data();
  if (s.opt.fault == FlashFault::weak) {
    std::snprintf(line, sizeof line, "flash: Am29F010 %s; fault weak byte at offset %u; erase %u ms\n",
                  present() ? "present" : "absent", s.opt.weak_offset, s.opt.erase_ms);
  } else {
    std::snprintf(line, sizeof line, "flash: Am29F010 %s; fault %s; erase %u ms\n",
                  present() ? "present" : "absent", fault, s.opt.erase_ms);
  }
  out += line;
  // Indexed by the mode's number, so the order must follow FlashMode.
  static const char* const modes[] = {"reads the array", "in autoselect", "programming a byte", "erasing"};
  // Nothing is settled here, so an operation past its end is still shown as busy until an access
  // or catch_up ends it.
  const FlashChipState& c = s.live.chip;
  std::snprintf(line, sizeof line,
                "flash: chip %s%s; bank %u; since power-on %llu erases, %llu bytes programmed, %llu failed\n",
                modes[static_cast<std::uint32_t>(c.mode) % 4],
                c.failed && (c.mode == FlashMode::programming || c.mode == FlashMode::erasing) ? " (failing)" : "",
                static_cast<unsigned>(c.bank), static_cast<unsigned long long>(s.live.erases),
                static_cast<unsigned long long>(s.live.bytes_programmed),
                static_cast<unsigned long long>(s.live.failures));
  out += line;
  for (std::uint32_t n = 0; n < kFlashSegCount; ++n) {
    const auto& seg = s.nv.seg[n];
    // Counts up to the last byte that is not 0xFF; programmed 0xFF bytes at the end cannot be told
    // from erased ones.
    std::uint32_t used = kFlashSegBytes;
    while (used > 0 && seg[used - 1] == 0xFF) --used;
    if (used == 0) {
      std::snprintf(line, sizeof line, "flash: segment %u erased\n", n);
    } else {
      // The checksum covers the whole segment, including the erased tail, not just the bytes
      // counted as used.
      std::snprintf(line, sizeof line, "flash: segment %u %u bytes, crc32 %08x, %s\n", n, used,
                    static_cast<unsigned>(crc32(seg)), program_in(seg).c_str());
    }
    out += line;
  }
}

}  // namespace kel2::sim
