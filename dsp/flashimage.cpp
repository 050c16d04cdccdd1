/*
 * Lays a program image out as flash bytes, computes a table-driven CRC-32 and measures which P
 * words are set; the three jobs share no state.
 */
#include "dsp/flashimage.h"

namespace kel2 {

void flash_segment_image(const DspImage& image, FlashSegmentImage& out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = flash_image_byte(image, i);
}

namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // A set low bit is shifted out and the polynomial folded in, eight times per index.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr auto kCrcTable = make_crc_table();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

PWordSpan p_word_span(const DspImage& image) {
  PWordSpan s;
  for (std::uint32_t a = 0; a < image.size(); ++a) {
    if (image[a] == 0xFFFFFFFFu) continue;
    // Addresses ascend, so the first set word fixes lowest and the latest one highest.
    if (s.count++ == 0) s.lowest = a;
    s.highest = a;
  }
  return s;
}

}  // namespace kel2
