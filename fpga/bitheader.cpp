// The header of a bitstream file, as the PC loader reads it.
#include "board/platform.h"
#include "fpga/fpga.h"

namespace kel2 {
namespace {

bool next_is(std::FILE* f, int expected) { return std::fgetc(f) == expected; }

// A text field: 2-byte length (high byte 0), then the text with its zero.
// Longer texts are cut to fit the buffer; the rest of the field is skipped.
bool read_text(std::FILE* f, std::array<char, 32>& text) {
  int hi = std::fgetc(f);
  int n = std::fgetc(f);
  if (hi != 0 || n == EOF) return false;
  text.fill('\0');
  for (int i = 0; i < n; ++i) {
    int c = std::fgetc(f);
    if (c == EOF) return false;
    if (i < static_cast<int>(text.size()) - 1) text[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return true;
}

}  // namespace

int bitheader_read(std::FILE* f, BitHeader& h) {
  h = BitHeader{};
  if (!next_is(f, 0x00) || !next_is(f, 0x09)) return 1;
  for (int i = 0; i < 9; ++i)
    if (std::fgetc(f) == EOF) return 1;
  if (!next_is(f, 0x00) || !next_is(f, 0x01) || !next_is(f, 'a')) return 1;
  if (!read_text(f, h.design)) return 1;
  con_printf("Configuring from: %s", h.design.data());
  if (!next_is(f, 'b') || !read_text(f, h.part)) return 1;
  con_printf(" for part %s", h.part.data());
  if (!next_is(f, 'c') || !read_text(f, h.date)) return 1;
  con_printf(" - %s", h.date.data());
  if (!next_is(f, 'd') || !read_text(f, h.time)) return 1;
  con_printf(" %s\n", h.time.data());
  if (!next_is(f, 'e')) return 1;
  int len[4];
  for (int& b : len)
    if ((b = std::fgetc(f)) == EOF) return 1;
  if (len[0] != 0) return 1;
  h.length = static_cast<std::uint32_t>(len[1]) << 16 | static_cast<std::uint32_t>(len[2]) << 8 |
             static_cast<std::uint32_t>(len[3]);
  return 0;
}

}  // namespace kel2
