// One captured bus element as the FPGA delivers it: the data byte of the bus
// cycle (read from port 0x178) and the event byte (port 0x179).
//
// Wherever elements are stored (buffers, files, the link) they are exactly
// these two bytes, `db` first, with nothing between elements, so an array of
// CaptElem is the stored form and can be written or read as it is.
//
// Event byte, bit 0 upward:
//   ab  0-2  low three address bits of the cycle (register within the group)
//   ch  3-4  channel: which watched port group (0 to 3)
//   en  5    follows bit 0 of the FPGA control register (loopback)
//   rw  6    1 = read cycle, 0 = write cycle
//   err 7    error; a capture by interrupt stops at such an element
//
// `eb` is a union of the whole byte `a` and the bit fields `b`.  Reading one
// member after writing the other is defined by both compilers the project
// builds with (g++ and clang document union type punning); both lay bit
// fields out from bit 0 upward on every target the project supports, which
// the unit tests check against the masks below.  Code that must not rely on
// that uses the masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <type_traits>

namespace kel2 {

struct CaptEventBits {
  std::uint8_t ab : 3;
  std::uint8_t ch : 2;
  std::uint8_t en : 1;
  std::uint8_t rw : 1;
  std::uint8_t err : 1;
};

union CaptEvent {
  std::uint8_t a;
  CaptEventBits b;
};

struct CaptElem {
  std::uint8_t db;
  CaptEvent eb;
};

static_assert(sizeof(CaptEventBits) == 1 && sizeof(CaptEvent) == 1);
static_assert(sizeof(CaptElem) == 2 && offsetof(CaptElem, eb) == 1 && alignof(CaptElem) == 1);
static_assert(std::is_trivially_copyable_v<CaptElem>);

inline constexpr std::size_t CAPT_ELEM_SIZE = 2;

// Event byte fields as masks and shifts.
inline constexpr std::uint8_t EB_AB_MASK = 0x07;
inline constexpr unsigned EB_CH_SHIFT = 3;
inline constexpr std::uint8_t EB_CH_MASK = 0x18;
inline constexpr std::uint8_t EB_EN = 0x20;
inline constexpr std::uint8_t EB_RW = 0x40;
inline constexpr std::uint8_t EB_ERR = 0x80;

// An event byte from its fields (each field is cut to its width).
constexpr std::uint8_t capt_event(unsigned ab, unsigned ch, bool rw, bool err = false, bool en = false) {
  return static_cast<std::uint8_t>((ab & EB_AB_MASK) | ((ch << EB_CH_SHIFT) & EB_CH_MASK) | (en ? EB_EN : 0) |
                                   (rw ? EB_RW : 0) | (err ? EB_ERR : 0));
}

// An element from its two stored bytes.
constexpr CaptElem capt_elem(std::uint8_t db, std::uint8_t eb) {
  CaptElem e{};
  e.db = db;
  e.eb.a = eb;
  return e;
}

// Writes elements in their stored form to a file opened in byte mode.
// Returns 0, or 1 when the file did not take them all.
int capt_write_elems(std::FILE* f, std::span<const CaptElem> elems);

}  // namespace kel2
