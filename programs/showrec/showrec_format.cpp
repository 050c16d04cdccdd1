// The texts of the listing, formatted by hand: the decoder writes one line
// per captured element, so a printf call per line would dominate its time.
// The results are the texts of the printf formats in showrec.h.
#include <cstring>
#include <string_view>

#include "programs/showrec/showrec.h"

namespace kel2 {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kDashes = "----------------------------------\n";  // 34 dashes
static_assert(kDashes.size() == 35);

// Appends text at `pos` of `out`; returns the new position.
std::size_t put(ShowrecText out, std::size_t pos, std::string_view text) {
  std::memcpy(out.data() + pos, text.data(), text.size());
  return pos + text.size();
}

// An unsigned number in decimal, zero-padded to at least `width` digits.
std::size_t put_decimal(ShowrecText out, std::size_t pos, std::uint64_t v, std::size_t width) {
  char digits[20];  // 2^64 - 1 has 20 digits
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) out[pos++] = digits[--n];
  return pos;
}

std::size_t put_hex2(ShowrecText out, std::size_t pos, std::uint8_t v) {
  out[pos] = kHex[v >> 4];
  out[pos + 1] = kHex[v & 15];
  return pos + 2;
}

std::size_t put_bit(ShowrecText out, std::size_t pos, std::uint8_t v, unsigned bit) {
  out[pos] = (v >> bit) & 1 ? '1' : '0';
  return pos + 1;
}

}  // namespace

// t / 15.625 is t * 64 / 1000, a number with at most three decimals, and
// the division in double is closer to it than 1e-7 for every 32-bit t, so
// "%lf" shows exactly those three decimals followed by "000".
std::size_t showrec_time_lines(ShowrecText out, std::uint32_t t) {
  std::uint64_t thousandths = std::uint64_t{t} * 64;
  std::size_t pos = put(out, 0, "-->TIME  ");
  pos = put_decimal(out, pos, thousandths / 1000, 1);
  out[pos++] = '.';
  pos = put_decimal(out, pos, thousandths % 1000, 3);
  pos = put(out, pos, "000 ms\n");
  return put(out, pos, kDashes);
}

std::size_t showrec_elem_line(ShowrecText out, std::uint64_t j, CaptElem e) {
  const std::uint8_t d = e.db;
  const unsigned ab = e.eb.b.ab;
  std::size_t pos = put_decimal(out, 0, j, 6);
  pos = put(out, pos, e.eb.b.rw ? "  R" : "  W");
  switch (e.eb.b.ch) {
    case 1:
    case 2:
      switch (ab & 3) {
        case 0:
          pos = put(out, pos, "  ");
          pos = put_hex2(out, pos, d);
          break;
        case 1:
          pos = put(out, pos, "      ");
          for (unsigned bit = 7; bit >= 3; --bit) pos = put_bit(out, pos, d, bit);
          pos = put(out, pos, "xxx");
          break;
        case 2:
          pos = put(out, pos, "                xxxx");
          for (unsigned bit = 4; bit-- > 0;) pos = put_bit(out, pos, d, bit);
          break;
        default:
          pos = put(out, pos, "3   ");
          pos = put_hex2(out, pos, d);
          break;
      }
      break;
    case 3:
      out[pos++] = static_cast<char>('0' + ab);
      pos = put(out, pos, "   ");
      pos = put_hex2(out, pos, d);
      pos = put(out, pos, "\t(0x10");
      out[pos++] = static_cast<char>('0' + ab);
      out[pos++] = ')';
      break;
    default:  // channel 0
      pos = put(out, pos, "  ");
      pos = put_hex2(out, pos, d);
      pos = put(out, pos, "\t(ch0 ab");
      out[pos++] = static_cast<char>('0' + ab);
      out[pos++] = ')';
      break;
  }
  out[pos++] = '\n';
  return pos;
}

}  // namespace kel2
