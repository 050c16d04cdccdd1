// INV: the bit-reversal table for sending bitstream bytes.
#include "fpga/fpga.h"

namespace kel2 {
namespace {

constexpr std::uint8_t reversed(unsigned b) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
  return static_cast<std::uint8_t>(r);
}

constexpr std::array<std::uint8_t, 256> make_inv() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < t.size(); ++i) t[i] = reversed(i);
  return t;
}

}  // namespace

std::array<std::uint8_t, 256> INV = make_inv();

void fillINV() {
  for (unsigned i = 0; i < 255; ++i) INV[i] = reversed(i);
}

}  // namespace kel2
