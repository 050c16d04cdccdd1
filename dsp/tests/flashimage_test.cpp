/*
 * Checks how an image of DSP words is packed into the bytes of a flash segment, what the CRC
 * gives, and which words count as set, with unset words marked by filling the image with
 * 0xFFFFFFFF.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "dsp/flashimage.h"

namespace kel2 {
namespace {

TEST(FlashImage, WordsGoLowMiddleHighAndTheLastWordIsCutToItsLowByte) {
  auto image = std::make_unique<DspImage>();
  image->fill(0xFFFFFFFFu);
  (*image)[0] = 0x123456;
  (*image)[0x1554] = 0xABCDEF;
  (*image)[0x1555] = 0x778899;
  (*image)[0x1556] = 0x000001;  // beyond the segment: not in the image
  FlashSegmentImage seg;
  flash_segment_image(*image, seg);
  EXPECT_EQ(seg[0], 0x56);
  EXPECT_EQ(seg[1], 0x34);
  EXPECT_EQ(seg[2], 0x12);
  EXPECT_EQ(seg[3], 0xFF) << "an unset word is all ones";
  // Word 0x1554 (5460) takes bytes 16380 to 16382, which leaves one byte of the segment for word
  // 0x1555.
  EXPECT_EQ(seg[3 * 0x1554], 0xEF);
  EXPECT_EQ(seg[3 * 0x1554 + 2], 0xAB);
  EXPECT_EQ(seg[kFlashSegmentBytes - 1], 0x99) << "byte 16383 is the low byte of word 5461";
  EXPECT_EQ(flash_boot_word(seg, 0), 0x123456u);
}

TEST(FlashImage, Crc32IsTheZipOne) {
  constexpr std::string_view check = "123456789";
  EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(FlashImage, SpanOfTheSetWords) {
  auto image = std::make_unique<DspImage>();
  image->fill(0xFFFFFFFFu);
  EXPECT_EQ(p_word_span(*image).count, 0u);
  (*image)[0x40] = 0xFFFFFF;  // set, though all ones in 24 bits
  (*image)[0x1FFF] = 0;
  // Only the full 32-bit fill value marks a word unset, so 0x00FFFFFF at 0x40 counts and sets the
  // lower bound.
  PWordSpan s = p_word_span(*image);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.lowest, 0x40u);
  EXPECT_EQ(s.highest, 0x1FFFu);
}

}  // namespace
}  // namespace kel2
