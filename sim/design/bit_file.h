// Xilinx bitstream files (.bit) as the board's design tools write them.
//
// Layout, all numbers big-endian: field length 0x0009 and nine header bytes;
// field length 0x0001; then the keyed fields 'a' design name, 'b' part,
// 'c' date, 'd' time (each a 2-byte length and a zero-terminated text) and
// 'e' with a 4-byte data length followed by the configuration data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/design/fpga_format.h"

namespace kel2::sim::fpga_format {

std::vector<std::uint8_t> make_bit_file(const Design& d, std::span<const std::uint8_t> stream);

// Offset of the 4-byte data length in a file made by make_bit_file: the
// board test program's older loader reads it at 64, without looking at the
// header, so the board's design keeps its text fields at that total size.
std::size_t bit_length_offset(const Design& d);

}  // namespace kel2::sim::fpga_format
