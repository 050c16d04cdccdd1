/*
 * Writes and reads PROM images as Intel hex text. The writer cuts the image into records through
 * put_record. The reader takes one line at a time, checks its form, digits, count and checksum in
 * that order, and only then acts on its type. The extended address base carries over from record
 * to record until another one replaces it.
 */
#include "sim/design/intel_hex.h"

#include <cstdio>

namespace kel2::sim {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void put_record(std::string& out, unsigned address, unsigned type, std::span<const std::uint8_t> data) {
  char buf[16];
  // The checksum covers the count, both address bytes, the type and the data.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()) & 0xFF, address & 0xFFFF,
                type & 0xFF);
  out += buf;
  for (std::uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
    sum += b;
  }
  // Two's complement of the sum: 02 00 00 02 00 00 adds up to 04, giving FC. The outer mask turns
  // 0x100 into 00 when the sum is already 0.
  std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
  out += buf;
}

std::string line_error(std::size_t line, const char* what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

std::string make_mcs_file(std::span<const std::uint8_t> image) {
  std::string out;
  for (std::size_t at = 0; at < image.size(); at += 16) {
    // True at offset 0 too, so a non-empty image opens with a segment record. At 0x10000 the
    // paragraph is 0x1000, stored as 10 00.
    if (at % 0x10000 == 0) {
      unsigned paragraph = static_cast<unsigned>(at >> 4);
      std::uint8_t seg[2] = {static_cast<std::uint8_t>(paragraph >> 8), static_cast<std::uint8_t>(paragraph)};
      put_record(out, 0, 0x02, seg);
    }
    std::size_t n = image.size() - at < 16 ? image.size() - at : 16;
    put_record(out, static_cast<unsigned>(at & 0xFFFF), 0x00, image.subspan(at, n));
  }
  put_record(out, 0, 0x01, {});
  return out;
}

bool read_intel_hex(std::string_view text, std::size_t max_size, std::vector<std::uint8_t>& image,
                    std::string& error) {
  image.clear();
  std::size_t base = 0;  // from type 02 or 04 records
  std::size_t lineno = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineno;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.empty()) continue;
    // Eleven characters are the colon and five bytes (count, two address, type, checksum), so
    // rec[0] to rec[3] exist below.
    if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) {
      error = line_error(lineno, "not an Intel hex record");
      return false;
    }
    std::vector<std::uint8_t> rec;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
      int hi = hex_digit(line[i]);
      int lo = hex_digit(line[i + 1]);
      if (hi < 0 || lo < 0) {
        error = line_error(lineno, "a character that is not a hex digit");
        return false;
      }
      rec.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    std::size_t count = rec[0];
    if (rec.size() != count + 5) {
      error = line_error(lineno, "the byte count does not match the record");
      return false;
    }
    unsigned sum = 0;
    for (std::uint8_t b : rec) sum += b;
    if (sum & 0xFF) {
      error = line_error(lineno, "wrong checksum");
      return false;
    }
    std::size_t address = std::size_t{rec[1]} << 8 | rec[2];
    std::span<const std::uint8_t> data(rec.data() + 4, count);
    switch (rec[3]) {
      case 0x00:
        // Checked before the resize, so a record's address cannot grow the image past max_size.
        if (base + address + count > max_size) {
          error = line_error(lineno, "data beyond the end of the PROM");
          return false;
        }
        // Only grows: records may come in any order, and a later one overwrites bytes it shares
        // with an earlier one.
        if (image.size() < base + address + count) image.resize(base + address + count, 0xFF);
        for (std::size_t i = 0; i < count; ++i) image[base + address + i] = data[i];
        break;
      case 0x01: return true;
      case 0x02:
      case 0x04:
        if (count != 2) {
          error = line_error(lineno, "an extended address record without two data bytes");
          return false;
        }
        // Replaces the whole base. The value 0001 gives 0x10 in a type 02 record and 0x10000 in
        // type 04.
        base = (std::size_t{data[0]} << 8 | data[1]) << (rec[3] == 0x02 ? 4 : 16);
        break;
      case 0x03:
      case 0x05: break;
      default: error = line_error(lineno, "an unknown record type"); return false;
    }
  }
  // Earlier data records have already been stored, so image is not empty on every failure.
  error = "no end record: the file is cut short";
  return false;
}

}  // namespace kel2::sim
