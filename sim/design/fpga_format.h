// The serial configuration format of the simulated board's FPGA, and the
// board's own FPGA design written in it.
//
// The simulated part ("sim4003") is configured like the serial Xilinx
// parts of its time: the configuration logic sees one bit per configuration
// clock and takes, in this order,
//
//   leading ones     any number of 1 bits (the stream has 8: the 0xFF first byte)
//   preamble         0010
//   length count     24 bits, most significant first: the number of clocks
//                    from the first preamble bit to the last postamble bit
//   dummy            1111
//   200 frames       each: start bit 0, 256 data bits, a 4-bit check
//                    (CRC-4, x^4 + x + 1, over the data bits, initial 0), 111
//   postamble        01111111
//
// When the length count is reached the part needs 8 more clocks for its
// start-up sequence (the extra 0xFF byte a loader sends) before DONE rises.
// Anything else (a missing preamble, another length count, a bad dummy,
// start, stop or postamble bit, a wrong check) is a configuration error.
//
// In a bitstream file (.bit) the stream is stored as bytes whose most
// significant bit is clocked first; a PROM, and the PROM file (.mcs), holds
// every byte bit-reversed, because the board shifts bit 0 first.
//
// A design for the board carries in the first 6 bytes of frame 0 the marker
// "KEL2" and its two version bytes; the other frame bits are the design's
// logic (here a fixed pseudo-random fill, so every frame looks like real
// configuration data and a changed bit shows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kel2::sim::fpga_format {

inline constexpr char kPartName[] = "sim4003";
inline constexpr unsigned kLeadOnes = 8;
inline constexpr unsigned kPreamble = 0b0010;
inline constexpr unsigned kLengthBits = 24;
inline constexpr unsigned kDummy = 0b1111;
inline constexpr unsigned kFrames = 200;
inline constexpr unsigned kFrameDataBits = 256;
inline constexpr unsigned kFrameDataBytes = kFrameDataBits / 8;
inline constexpr unsigned kFrameStop = 0b111;
inline constexpr unsigned kFrameBits = 1 + kFrameDataBits + 4 + 3;
inline constexpr unsigned kPostamble = 0b01111111;
inline constexpr unsigned kStartupClocks = 8;
inline constexpr std::uint32_t kLengthCount = 4 + kLengthBits + 4 + kFrames * kFrameBits + 8;
inline constexpr std::size_t kStreamBytes = (kLeadOnes + kLengthCount) / 8;
static_assert((kLeadOnes + kLengthCount) % 8 == 0, "the stream fills whole bytes");

inline constexpr std::array<std::uint8_t, 4> kDesignMarker = {'K', 'E', 'L', '2'};

// One step of the frame check: the CRC-4 register after one more data bit.
constexpr std::uint8_t crc4_step(std::uint8_t crc, unsigned bit) {
  unsigned feedback = ((crc >> 3) ^ bit) & 1u;
  crc = static_cast<std::uint8_t>((crc << 1) & 0xFu);
  return feedback ? static_cast<std::uint8_t>(crc ^ 0x3u) : crc;
}

// CRC-32 (the common reflected form, polynomial 0xEDB88320) continued over
// `data`; start with 0.  Identifies a design's frame data.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data);
std::uint32_t crc32_byte(std::uint32_t crc, std::uint8_t byte);

// What a design file says about the design.
struct Design {
  std::string name;                     // design name in the .bit header, e.g. "kel2x.ncd"
  std::string part;                     // part name, kPartName for the board
  std::string date;                     // "yyyy/mm/dd"
  std::string time;                     // "hh:mm:ss"
  std::array<std::uint8_t, 2> version;  // read back at ports 0x178 and 0x179
  std::uint32_t seed;                   // of the logic fill
};

// The board's design, as installed in the board files.
Design kel2x_design();

// The frame data of a design: kFrames * kFrameDataBytes bytes.
std::vector<std::uint8_t> frame_data(const Design& d);

// The whole configuration stream in bitstream-file order (kStreamBytes).
std::vector<std::uint8_t> build_stream(const Design& d);

// Every byte bit-reversed: bitstream-file order to PROM order and back.
std::uint8_t reverse_bits(std::uint8_t b);
std::vector<std::uint8_t> to_prom_order(std::span<const std::uint8_t> stream);

}  // namespace kel2::sim::fpga_format
