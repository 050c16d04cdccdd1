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

void Flash::factory() {
  auto& nv = st().nv;
  nv.seg[0] = monitor_image();
  for (std::uint32_t s = 1; s < kFlashSegCount; ++s) nv.seg[s].fill(0xFF);
}

bool Flash::present() const { return st().opt.fitted == Fitted::present; }

std::uint32_t Flash::identification() const {
  return present() ? (std::uint32_t{kFlashDevice} << 8) | kFlashManufacturer : 0xFFFFFF;
}

std::uint64_t Flash::erase_ns() const { return std::uint64_t{st().opt.erase_ms} * 1'000'000u; }

bool Flash::erase(std::uint32_t seg) {
  if (!present() || st().opt.fault == FlashFault::no_erase || seg >= kFlashSegCount) return false;
  st().nv.seg[seg].fill(0xFF);
  ++st().live.erases;
  return true;
}

std::uint8_t Flash::program(std::uint32_t seg, std::uint32_t offset, std::uint8_t value) {
  if (!present() || seg >= kFlashSegCount || offset >= kFlashSegBytes) return 0xFF;
  std::uint8_t& b = st().nv.seg[seg][offset];
  const bool weak = st().opt.fault == FlashFault::weak && st().opt.weak_offset == offset;
  if (!weak) b = static_cast<std::uint8_t>(b & value);
  ++st().live.bytes_programmed;
  return b;
}

std::array<std::uint8_t, kFlashSegBytes>& Flash::segment(std::uint32_t seg) {
  return st().nv.seg[seg % kFlashSegCount];
}
const std::array<std::uint8_t, kFlashSegBytes>& Flash::segment(std::uint32_t seg) const {
  return st().nv.seg[seg % kFlashSegCount];
}

std::uint32_t Flash::boot_word(std::uint32_t w) const {
  if (!present()) return 0xFFFFFF;
  return flash_boot_word(std::span<const std::uint8_t, kFlashSegBytes>(st().nv.seg[0]), w % 512);
}

const std::array<std::uint8_t, kFlashSegBytes>& Flash::monitor_image() {
  static constexpr std::array<std::uint8_t, kFlashSegBytes> kImage = {
#include "kel2mon_flash.inc"
  };
  return kImage;
}

void Flash::add_options(OptionTable& t) {
  t.add_enum(
      "flash", "Whether the flash is fitted. absent: the flash loader reads the identification ffffff.",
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
    std::string_view n = v.substr(v.find(':') == std::string_view::npos ? v.size() : v.find(':') + 1);
    bool hex = n.size() > 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X');
    if (v.substr(0, 5) != "weak:" || !parse_uint(hex ? n.substr(2) : n, hex, off) || off >= kFlashSegBytes) {
      err = "takes none, no_erase or weak:OFFSET with OFFSET 0-16383";
      return false;
    }
    o.fault = FlashFault::weak;
    o.weak_offset = off;
    return true;
  };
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
  for (std::uint32_t n = 0; n < kFlashSegCount; ++n) {
    const auto& seg = s.nv.seg[n];
    std::uint32_t used = kFlashSegBytes;
    while (used > 0 && seg[used - 1] == 0xFF) --used;
    if (used == 0) {
      std::snprintf(line, sizeof line, "flash: segment %u erased\n", n);
    } else {
      std::snprintf(line, sizeof line, "flash: segment %u %u bytes, crc32 %08x, %s\n", n, used,
                    static_cast<unsigned>(crc32(seg)), program_in(seg).c_str());
    }
    out += line;
  }
}

}  // namespace kel2::sim
