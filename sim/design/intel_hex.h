// PROM files in Intel hexadecimal record form (.mcs), as PROM programmers
// write and read them.
//
// A record line is ':' LL AAAA TT data CC: byte count, 16-bit address,
// record type, the data bytes and a checksum that makes the sum of all
// record bytes 0 modulo 256.  Types: 00 data, 01 end of file, 02 extended
// segment address (the data is a paragraph number, address = value * 16),
// 03 and 05 start addresses (no meaning for a PROM), 04 extended linear
// address (the upper 16 address bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kel2::sim {

// A PROM file of `image` (PROM bytes from address 0) in the MCS-86 form:
// an extended segment address record before each 64 KB, 16 data bytes a
// record, upper-case digits, CR LF line ends, the end record last.
std::string make_mcs_file(std::span<const std::uint8_t> image);

// Reads a PROM file into `image` (addresses not written read 0xFF; the
// image ends after the highest address written).  Every record is checked:
// the form, the checksum, the length of type 02 and 04 records, and that no
// address reaches `max_size`.  Blank lines are allowed; reading stops at the
// end record, and a file without one is refused as cut short.  On an error
// returns false with `error` naming the line.
bool read_intel_hex(std::string_view text, std::size_t max_size, std::vector<std::uint8_t>& image,
                    std::string& error);

}  // namespace kel2::sim
