// The texts of the listing, formatted by hand: the decoder writes one line
// per captured element, so a printf call per line would dominate its time.
// The results are the texts of the printf formats in showrec.h.
//
// What follows the direction letter depends only on the element's kind
// (channel and register, 20 kinds) and its data byte, so those texts are
// made once into a table (20 kinds by 256 bytes, 32 characters each:
// 160 KB, which stays in the processor's second-level cache); a line is
// then the index digits, the direction and one table entry, all fixed-size
// copies, with no branch on the kind (captured data mix the kinds
// unpredictably).
#include <charconv>
#include <cstring>
#include <memory>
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
  std::array<char, ShowrecIndex::MAX_DIGITS> digits;
  std::size_t n =
      static_cast<std::size_t>(std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr - digits.data());
  for (; n < width; --width) out[pos++] = '0';
  std::memcpy(out.data() + pos, digits.data(), n);
  return pos + n;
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

// The text after the direction letter, with the line end.
std::size_t put_rest(ShowrecText out, std::size_t pos, CaptEvent eb, std::uint8_t d) {
  const unsigned ab = eb.b.ab;
  switch (eb.b.ch) {
    case 1:
    case 2:
      switch (ab & 3) {  // only the two low address bits count here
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

// The kind of an event byte: 0-3 channels 1 and 2 by ab & 3, 4-11 channel
// 3 by ab, 12-19 channel 0 by ab.
constexpr std::size_t kKinds = 20;
constexpr std::size_t kind_of(unsigned eb) {
  unsigned ab = eb & EB_AB_MASK, ch = (eb & EB_CH_MASK) >> EB_CH_SHIFT;
  return ch == 1 || ch == 2 ? ab & 3 : ch == 3 ? 4 + ab : 12 + ab;
}

constexpr std::size_t kRestSlot = 32;  // longest rest: 16 + 8 + 1 characters

struct RestTable {
  std::array<std::uint8_t, 256> kind;
  std::array<std::array<char, kRestSlot>, kKinds * 256> text;
  std::array<std::uint8_t, kKinds * 256> len;

  RestTable() {
    std::array<char, SHOWREC_MAX_TEXT> buf;
    for (unsigned eb = 0; eb < 256; ++eb) {
      kind[eb] = static_cast<std::uint8_t>(kind_of(eb));
      for (unsigned d = 0; d < 256; ++d) {
        std::size_t slot = kind[eb] * 256 + d;
        buf.fill(0);
        len[slot] = static_cast<std::uint8_t>(
            put_rest(buf, 0, capt_elem(0, static_cast<std::uint8_t>(eb)).eb, static_cast<std::uint8_t>(d)));
        std::memcpy(text[slot].data(), buf.data(), kRestSlot);
      }
    }
  }
};

// Made on first use and never changed.
const RestTable& rest_table() {
  static const std::unique_ptr<const RestTable> table = std::make_unique<const RestTable>();
  return *table;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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

ShowrecIndex::ShowrecIndex(std::uint64_t j) {
  high_.fill('0');
  std::array<char, SHOWREC_MAX_TEXT> text;
  len_ = put_decimal(text, 0, j, 6);
  std::memcpy(high_.data(), text.data(), len_ - 2);
  low_ = static_cast<unsigned>(j % 100);
}

// After x99: the high digits count up; past 99..9 they get one more digit.
void ShowrecIndex::carry() {
  low_ = 0;
  for (std::size_t i = len_ - 2; i-- > 0;) {
    if (high_[i] != '9') {
      ++high_[i];
      return;
    }
    high_[i] = '0';
  }
  if (len_ == MAX_DIGITS) return;  // beyond 2^64 elements: starts again at 0
  high_[0] = '1';
  high_[len_ - 2] = '0';
  ++len_;
}

std::size_t ShowrecIndex::write(ShowrecText out) const {
  std::memcpy(out.data(), high_.data(), MAX_DIGITS);
  std::memcpy(out.data() + len_ - 2, kPairs + 2 * low_, 2);
  return len_;
}

std::size_t showrec_elem_line(ShowrecText out, std::uint64_t j, CaptElem e) {
  return showrec_elem_line(out, ShowrecIndex(j), e);
}

std::size_t showrec_elem_line(ShowrecText out, const ShowrecIndex& j, CaptElem e) {
  static_assert(ShowrecIndex::MAX_DIGITS + 4 + kRestSlot <= SHOWREC_MAX_TEXT);
  const RestTable& rest = rest_table();
  // Whole slots are copied (fixed-size copies); the characters in use counted.
  std::size_t pos = j.write(out);
  std::memcpy(out.data() + pos, e.eb.b.rw ? "  R " : "  W ", 4);
  pos += 3;
  const std::size_t slot = rest.kind[e.eb.a] * 256u + e.db;
  std::memcpy(out.data() + pos, rest.text[slot].data(), kRestSlot);
  return pos + rest.len[slot];
}

}  // namespace kel2

namespace kel2 {

// Each line: the index digits with "  W " from a prefix kept for the
// current high digits, the last two digits and the direction patched in,
// then the text of the element's kind and data byte from the table (one
// fixed-size copy).
std::size_t showrec_elem_lines(char* out, ShowrecIndex& j, std::span<const CaptElem> elems) {
  const RestTable& rt = rest_table();
  // The index's counters in locals: the stores of characters may alias
  // anything, so members would be read again after each of them.
  std::size_t len = j.len_;
  unsigned low = j.low_;
  std::array<char, 32> prefix;
  static_assert(ShowrecIndex::MAX_DIGITS + 4 <= sizeof prefix);
  static_assert(sizeof prefix <= SHOWREC_LINE_ROOM &&
                ShowrecIndex::MAX_DIGITS + 3 + kRestSlot <= SHOWREC_LINE_ROOM);
  auto make_prefix = [&] {
    std::memcpy(prefix.data(), j.high_.data(), ShowrecIndex::MAX_DIGITS);
    std::memcpy(prefix.data() + len, "  W ", 4);
  };
  make_prefix();
  char* p = out;
  for (const CaptElem e : elems) {
    const std::uint8_t eb = e.eb.a, db = e.db;
    std::memcpy(p, prefix.data(), prefix.size());
    std::memcpy(p + len - 2, kPairs + 2 * low, 2);
    p[len + 2] = eb & EB_RW ? 'R' : 'W';
    char* rest = p + len + 3;
    const std::size_t slot = rt.kind[eb] * 256u + db;
    std::memcpy(rest, rt.text[slot].data(), kRestSlot);
    p = rest + rt.len[slot];
    if (++low == 100) {
      j.carry();
      low = 0;
      len = j.len_;
      make_prefix();
    }
  }
  j.low_ = low;
  return static_cast<std::size_t>(p - out);
}

}  // namespace kel2
