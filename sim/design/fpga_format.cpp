/*
 * Turns a Design into the configuration stream a loader clocks into the part. frame_data makes the
 * frame contents from the seed, marker and version, and build_stream wraps them in header, start,
 * check and stop bits through a BitWriter. The stream is in bitstream-file order, and
 * to_prom_order turns it into PROM bytes.
 */
#include "sim/design/fpga_format.h"

namespace kel2::sim::fpga_format {
namespace {

// Appends bits to a byte vector, most significant bit of each byte first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(unsigned value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) put_bit((value >> i) & 1u);
  }
  void put_bit(unsigned bit) {
    cur_ = static_cast<std::uint8_t>((cur_ << 1) | (bit & 1u));
    // Only full bytes reach out_, and there is no flush, so a caller's bits must total a multiple
    // of 8.
    if (++n_ == 8) {
      out_.push_back(cur_);
      cur_ = 0;
      n_ = 0;
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint8_t cur_ = 0;
  unsigned n_ = 0;
};

}  // namespace

std::uint32_t crc32_byte(std::uint32_t crc, std::uint8_t byte) {
  // Inverting on entry and exit lets a finished CRC be passed back in to continue it.
  crc = ~crc ^ byte;
  for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  return ~crc;
}

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data) crc = crc32_byte(crc, b);
  return crc;
}

Design kel2x_design() {
  return Design{"kel2x.ncd", kPartName, "1997/01/27", "11:05:36", {0x21, 0x04}, 0x4B454C32u};
}

std::vector<std::uint8_t> frame_data(const Design& d) {
  std::vector<std::uint8_t> data(std::size_t{kFrames} * kFrameDataBytes);
  // Xorshift never leaves zero, so a zero seed becomes 1.
  std::uint32_t x = d.seed ? d.seed : 1u;
  for (std::uint8_t& b : data) {
    // xorshift32: a fixed, design-specific fill.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  // Written after the fill, so the marker and version do not shift the pseudo-random sequence
  // behind them.
  for (std::size_t i = 0; i < kDesignMarker.size(); ++i) data[i] = kDesignMarker[i];
  data[4] = d.version[0];
  data[5] = d.version[1];
  return data;
}

std::vector<std::uint8_t> build_stream(const Design& d) {
  std::vector<std::uint8_t> out;
  out.reserve(kStreamBytes);
  BitWriter w(out);
  w.put(0xFF, kLeadOnes);
  w.put(kPreamble, 4);
  w.put(kLengthCount, kLengthBits);
  w.put(kDummy, 4);
  std::vector<std::uint8_t> data = frame_data(d);
  for (unsigned f = 0; f < kFrames; ++f) {
    w.put_bit(0);
    // The check restarts for each frame and leaves out the start bit.
    std::uint8_t crc = 0;
    for (unsigned i = 0; i < kFrameDataBytes; ++i) {
      std::uint8_t b = data[std::size_t{f} * kFrameDataBytes + i];
      for (unsigned k = 8; k-- > 0;) {
        unsigned bit = (b >> k) & 1u;
        w.put_bit(bit);
        crc = crc4_step(crc, bit);
      }
    }
    w.put(crc, 4);
    w.put(kFrameStop, 3);
  }
  w.put(kPostamble, 8);
  return out;
}

std::uint8_t reverse_bits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1u) << (7 - i)));
  return r;
}

std::vector<std::uint8_t> to_prom_order(std::span<const std::uint8_t> stream) {
  std::vector<std::uint8_t> out(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) out[i] = reverse_bits(stream[i]);
  return out;
}

}  // namespace kel2::sim::fpga_format
