/*
 * Assembles the file in one pass: fixed header bytes, four text fields, then the data length and
 * the data. bit_length_offset repeats the same layout as a sum, so a change to one function must
 * be made in the other.
 */
#include "sim/design/bit_file.h"

namespace kel2::sim::fpga_format {
namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_text(std::vector<std::uint8_t>& out, char key, const std::string& text) {
  out.push_back(static_cast<std::uint8_t>(key));
  // The stored length counts the closing zero, and put16 keeps only its low 16 bits.
  put16(out, text.size() + 1);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> make_bit_file(const Design& d, std::span<const std::uint8_t> stream) {
  std::vector<std::uint8_t> out = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
  // The 'a' field carries its key right after the 0x0001 length; the
  // others start with their key.
  out.push_back('a');
  put16(out, d.name.size() + 1);
  out.insert(out.end(), d.name.begin(), d.name.end());
  out.push_back(0);
  put_text(out, 'b', d.part);
  put_text(out, 'c', d.date);
  put_text(out, 'd', d.time);
  out.push_back('e');
  std::size_t n = stream.size();
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::size_t bit_length_offset(const Design& d) {
  // The 14 is the 13 fixed bytes plus 'a', each 3 a key with its length, and the last 1 the 'e'.
  // Empty texts give 30, so 34 characters in all give 64.
  return 14 + 2 + (d.name.size() + 1) + 3 + (d.part.size() + 1) + 3 + (d.date.size() + 1) + 3 +
         (d.time.size() + 1) + 1;
}

}  // namespace kel2::sim::fpga_format
