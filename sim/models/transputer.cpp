#include "sim/models/transputer.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/link_adapter.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {
enum Phase : std::uint32_t {
  kAwaitControl = 0,
  kPokeAddr,
  kPokeValue,
  kPeekAddr,
  kBootCode,
  kRunningUnknown,
};
constexpr std::uint32_t kMostNeg = 0x80000000u;
}  // namespace

Transputer::Transputer(SimBoard& board) : ChipModel(board) {}

void Transputer::power_on() {
  auto& l = board_.state().t425.live;
  l = {};
  l.phase = kAwaitControl;
}

void Transputer::set_reset(int level) {
  auto& l = board_.state().t425.live;
  l.in_reset = static_cast<std::uint32_t>(level);
  if (level) {
    // Reset stops the processor; memory keeps its contents.
    l.phase = kAwaitControl;
    l.got = 0;
    l.error = 0;
  }
}

void Transputer::set_analyse(int level) { board_.state().t425.live.analyse = static_cast<std::uint32_t>(level); }

std::uint8_t Transputer::mem_byte(std::uint32_t addr) const {
  const auto& t = board_.state().t425;
  std::uint32_t off = addr - kMostNeg;
  if (off < kT425OnChip) return t.live.onchip[off];
  if (off < kT425OnChip + t.opt.ext_kb * 1024u) return t.live.ext[off - kT425OnChip];
  return 0;
}

void Transputer::set_mem_byte(std::uint32_t addr, std::uint8_t v) {
  auto& t = board_.state().t425;
  std::uint32_t off = addr - kMostNeg;
  if (off < kT425OnChip) t.live.onchip[off] = v;
  else if (off < kT425OnChip + t.opt.ext_kb * 1024u) t.live.ext[off - kT425OnChip] = v;
}

std::uint32_t Transputer::mem_word(std::uint32_t addr) const {
  addr &= ~3u;
  return mem_byte(addr) | (mem_byte(addr + 1) << 8) | (mem_byte(addr + 2) << 16) |
         (static_cast<std::uint32_t>(mem_byte(addr + 3)) << 24);
}

void Transputer::set_mem_word(std::uint32_t addr, std::uint32_t v) {
  addr &= ~3u;
  for (int i = 0; i < 4; ++i) set_mem_byte(addr + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(v >> (8 * i)));
}

void Transputer::answer_word(std::uint32_t w, std::uint64_t at_ns) {
  if (!link_) return;
  for (int i = 0; i < 4; ++i) link_->link_in(static_cast<std::uint8_t>(w >> (8 * i)), at_ns);
}

bool Transputer::link_in(std::uint8_t b, std::uint64_t at_ns) {
  auto& t = board_.state().t425;
  auto& l = t.live;
  if (t.opt.mode == T425Mode::absent || l.in_reset || l.phase == kRunningUnknown) return false;
  switch (l.phase) {
    case kAwaitControl:
      l.got = 0;
      l.addr = l.value = 0;
      if (b == 0) l.phase = kPokeAddr;
      else if (b == 1) l.phase = kPeekAddr;
      else {
        l.boot_len = b;
        l.phase = kBootCode;
      }
      break;
    case kPokeAddr:
    case kPeekAddr:
      l.addr |= static_cast<std::uint32_t>(b) << (8 * l.got);
      if (++l.got == 4) {
        l.got = 0;
        if (l.phase == kPokeAddr) {
          l.phase = kPokeValue;
        } else {
          ++l.peeks;
          std::uint32_t w = mem_word(l.addr);
          if (t.opt.mode == T425Mode::wrong_data) w ^= 0x100u;
          answer_word(w, at_ns + t.opt.step_ns);
          l.phase = kAwaitControl;
        }
      }
      break;
    case kPokeValue:
      l.value |= static_cast<std::uint32_t>(b) << (8 * l.got);
      if (++l.got == 4) {
        ++l.pokes;
        set_mem_word(l.addr, l.value);
        l.got = 0;
        l.phase = kAwaitControl;
      }
      break;
    case kBootCode:
      set_mem_byte(kT425MemStart + l.got, b);
      if (l.got < kBootRecord) l.boot_head[l.got] = b;
      if (++l.got == l.boot_len) {
        ++l.boots;
        l.got = 0;
        l.phase = kRunningUnknown;
      }
      break;
    default:
      return false;
  }
  return true;
}

void Transputer::add_options(OptionTable& t) {
  t.add_enum(
      "transputer",
      "The root T425. absent: nothing takes or answers link bytes; wrong-data: every peek answers "
      "the word with bit 8 inverted.",
      [](auto& s) -> auto& { return s.t425.opt.mode; }, kT425ModeNames, T425Mode::present);
  t.add_uint("t_ext_kb", "External memory of the root transputer above its 4 KB on-chip RAM, in KB.",
             [](auto& s) -> auto& { return s.t425.opt.ext_kb; }, 0, kT425MaxExtKb, 1024);
  t.add_uint("t_step_ns", "Time the transputer takes to act on a complete link message, in ns.",
             [](auto& s) -> auto& { return s.t425.opt.step_ns; }, 0, 1000000, 2000);
}

void Transputer::status(std::string& out) const {
  const auto& t = board_.state().t425;
  static const char* const phases[] = {"waiting for a control byte", "taking a poke address",
                                       "taking a poke value",        "taking a peek address",
                                       "taking a boot program",      "running booted code (unknown)"};
  const std::string_view mode = status_of(kT425ModeNames, t.opt.mode);
  char line[320];
  std::snprintf(line, sizeof line,
                "t425: %.*s, %u KB external; reset=%u analyse=%u error=%u; %s; %llu pokes, %llu peeks, %llu boots\n",
                static_cast<int>(mode.size()), mode.data(), t.opt.ext_kb, t.live.in_reset, t.live.analyse, t.live.error,
                phases[t.live.phase % 6], static_cast<unsigned long long>(t.live.pokes),
                static_cast<unsigned long long>(t.live.peeks), static_cast<unsigned long long>(t.live.boots));
  out += line;
  if (t.live.boots > 0 || t.live.phase == kBootCode) {
    std::snprintf(line, sizeof line, "t425: boot program of %u bytes, first bytes", t.live.boot_len);
    out += line;
    for (std::uint32_t i = 0; i < 8 && i < t.live.boot_len; ++i) {
      std::snprintf(line, sizeof line, " %02x", t.live.boot_head[i]);
      out += line;
    }
    out += "\n";
  }
}

}  // namespace kel2::sim
