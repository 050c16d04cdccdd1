// The transputer instruction decoder and line formatter shared by LURK's U
// command and tdis: the same bytes give the same line in both.
//
// decode() folds pfix/nfix prefixes into the operand as the processor does;
// a run of prefixes is cut after kMaxInstrBytes bytes (memory full of 0x20,
// ASCII spaces, would otherwise decode as one instruction through the
// whole address space) and listed as the last prefix with the operand so
// far.  format_line() prints "ADDRESS:  BYTES        (CYCLES) NAME\tOPERAND"
// with the cycle count, the ldpi target and the fpentry name, and the
// separator after ret.
//
//   tdis::ListState st;
//   std::uint32_t a = 0x80000070;
//   tdis::Decoded d = tdis::decode(a, [&](std::uint32_t p) { return byte_at(p); });
//   tdis::format_line(0x80000070, d, a, st, text);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kel2::tdis {

inline constexpr int kMaxInstrBytes = 64;

extern const std::array<const char*, 16> mnemonics;
extern const std::array<const char*, 0xC0> secondary;
extern const std::array<std::int16_t, 197> cycletab;
// The floating-point entry name for the value loaded before fpentry
// (0 to 0x9F; "???" where none).
const char* fpentry_name(std::uint32_t value);

struct Decoded {
  int function = 0;
  std::uint32_t operand = 0;
  int bytecount = 0;
  std::array<char, 13> field{};  // up to six bytes as hex, padded to 12
  bool cut = false;              // a prefix run cut short (or the bytes ran out)
};

// The byte at an address, or -1 where there is none.
using Fetch = std::function<int(std::uint32_t addr)>;

// Decodes the instruction at addr and advances addr past it.
Decoded decode(std::uint32_t& addr, const Fetch& fetch);

// The same with any callable as the fetch (no std::function call per byte).
template <class F>
Decoded decode_with(std::uint32_t& addr, F&& fetch) {
  constexpr const char* kHex = "0123456789abcdef";
  Decoded d;
  std::size_t len = 0;
  for (;;) {
    int byte = fetch(addr);
    if (byte < 0) {
      d.cut = true;  // nothing more to read: the run so far is the instruction
      if (d.bytecount == 0) d.function = 2;
      break;
    }
    ++addr;
    ++d.bytecount;
    d.function = byte >> 4;
    std::uint32_t data = static_cast<std::uint32_t>(byte) & 0xF;
    if (len < 12) {
      d.field[len++] = kHex[byte >> 4];
      d.field[len++] = kHex[byte & 0xF];
    }
    d.operand = (d.operand << 4) | data;
    if (d.function == 6) d.operand = ~d.operand;
    if (d.function != 2 && d.function != 6) break;
    if (d.bytecount == kMaxInstrBytes) {
      d.cut = true;
      break;
    }
  }
  while (len < 12) d.field[len++] = ' ';
  d.field[12] = 0;
  return d;
}

struct ListState {
  std::int16_t cycletotal = 0;
  std::uint32_t ldcvalue = 0;
  bool ldcpending = false;
  bool separator = false;
};

// Appends the listing line of `d` (at `at`, next instruction at `next`).
void format_line(std::uint32_t at, const Decoded& d, std::uint32_t next, ListState& st, std::string& out);

// The same line written at the start of `line` (characters past it are
// scratch); returns its length.
inline constexpr std::size_t kLineMax = 160;
std::size_t format_line(std::uint32_t at, const Decoded& d, std::uint32_t next, ListState& st,
                        std::array<char, kLineMax>& line);

}  // namespace kel2::tdis
