// The image a flash segment holds, made from a DSP program image, and the
// CRC-32 by which KELFLASH's dry run and the simulator's status name it.
//
// A segment is 16384 bytes: the P words of DSPBUF from P:0000 upward, each
// as its low, middle and high byte, which is 5461 whole words and then the
// low byte of word 5461 (P:1555).  Words a load file did not set are all
// ones in DSPBUF and so 0xFF bytes in the segment, as erased flash reads.
// The DSP's byte-wide bootstrap reads the first 512 words back in the same
// order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dsp/lodfile.h"

namespace kel2 {

inline constexpr std::size_t kFlashSegmentBytes = 16384;
inline constexpr int kFlashSegments = 8;
inline constexpr std::uint32_t kFlashWholeWords = kFlashSegmentBytes / 3;  // 5461
// The first P address whose word does not fit a segment whole.
inline constexpr std::uint32_t kFlashFirstCutWord = kFlashWholeWords;  // P:1555

using FlashSegmentImage = std::array<std::uint8_t, kFlashSegmentBytes>;

// Byte `i` of the segment image of `image`.
inline std::uint8_t flash_image_byte(const DspImage& image, std::size_t i) {
  return static_cast<std::uint8_t>(image[i / 3] >> (8 * (i % 3)));
}
void flash_segment_image(const DspImage& image, FlashSegmentImage& out);

// Word `w` (0..511) as the byte-wide bootstrap reads it from a segment.
inline std::uint32_t flash_boot_word(std::span<const std::uint8_t, kFlashSegmentBytes> seg, std::size_t w) {
  return seg[3 * w] | (std::uint32_t{seg[3 * w + 1]} << 8) | (std::uint32_t{seg[3 * w + 2]} << 16);
}

// CRC-32 as zip and PNG use it (reflected polynomial 0xEDB88320, initial
// and final value all ones): 0xCBF43926 for the nine bytes "123456789".
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// What a load file sets in P memory: the words that were set (not all
// ones) and their lowest and highest address; count 0 when none.
struct PWordSpan {
  std::uint32_t count = 0, lowest = 0, highest = 0;
};
PWordSpan p_word_span(const DspImage& image);

}  // namespace kel2
