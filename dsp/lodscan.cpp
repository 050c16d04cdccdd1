// The load-file grammar: tokens, hexadecimal fields with their widths, and
// the DATA and BLOCKDATA records.
#include <array>
#include <memory>

#include "board/platform.h"
#include "dsp/lodfile.h"

namespace kel2 {
namespace {

// Character classes by byte value: the value of a hex digit, kSpace for
// white space, kOther for everything else.  EOF is never looked up.
constexpr std::uint8_t kSpace = 0x20, kOther = 0x10;
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kOther);
  for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) t[static_cast<unsigned char>(c)] = kSpace;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) t['a' + i] = t['A' + i] = static_cast<std::uint8_t>(10 + i);
  return t;
}();

// One word of a DATA record's run inside a block: white space from `p`
// (its line ends counted in `lines`), then at most kLodWordDigits digits
// into `value`.  `limit` leaves room for a whole word before the block's
// end; reaching it, the caller reads on across the block.
enum class InBlock { word, run_ended, block_end };
[[gnu::always_inline]] inline InBlock word_in_block(const unsigned char* b, std::size_t limit, std::size_t& p,
                                                    unsigned& lines, std::uint32_t& value) {
  while (p < limit && kClass[b[p]] == kSpace) lines += b[p++] == '\n';
  if (p >= limit) return InBlock::block_end;
  unsigned d = kClass[b[p]];
  if (d >= 16) return InBlock::run_ended;  // the token that ends the run stays in the stream
  std::uint32_t v = d;
  ++p;
  for (int got = 1; got < kLodWordDigits && (d = kClass[b[p]]) < 16; ++got, ++p) v = v * 16 + d;
  value = v;
  return InBlock::word;
}

bool is_space(int c) { return c != EOF && kClass[static_cast<unsigned char>(c)] == kSpace; }
bool is_hex(int c) { return c != EOF && kClass[static_cast<unsigned char>(c)] < 16; }

}  // namespace

LodScanner::LodScanner(std::FILE* file, std::string_view file_name) : f_(file), name_(file_name) {}

// The file is read in blocks into the reader's own buffer: no stream call
// per character.  False at the end of the file (or a read error), which
// stays in view.
bool LodScanner::refill() {
  if (at_end_) return false;
  if (!block_) block_ = std::make_unique<std::array<char, kBlockBytes>>();
  len_ = std::fread(block_->data(), 1, block_->size(), f_);
  pos_ = 0;
  if (len_ == 0) at_end_ = true;
  return len_ != 0;
}

inline int LodScanner::peek() {
  if (pos_ == len_ && !refill()) return EOF;
  return static_cast<unsigned char>((*block_)[pos_]);
}

inline int LodScanner::get() {
  int c = peek();
  if (c == EOF) return c;
  ++pos_;
  if (c == '\n') ++line_;
  return c;
}

void LodScanner::skip_space() {
  for (;;) {
    // Over the block in hand with local copies, then the next block.
    const char* b = block_ ? block_->data() : nullptr;
    std::size_t p = pos_;
    const std::size_t n = len_;
    unsigned lines = 0;
    while (p < n && kClass[static_cast<unsigned char>(b[p])] == kSpace) lines += b[p++] == '\n';
    pos_ = p;
    line_ += lines;
    if (p < n || !refill()) return;
  }
}

bool LodScanner::next_token(std::string& text) {
  text.clear();
  skip_space();
  if (peek() == EOF) return false;
  while (peek() != EOF && !is_space(peek())) {
    int c = get();
    if (text.size() < kLodTokenChars) text.push_back(static_cast<char>(c));
  }
  return true;
}

bool LodScanner::hex_field(int digits, std::uint32_t& value) {
  skip_space();
  if (!is_hex(peek())) return false;
  std::uint32_t v = 0;
  int got = 0;
  for (;;) {
    // Over the block in hand with local copies (a hex digit is never a line
    // end), then the next block if the field goes on there.
    const char* b = block_->data();
    std::size_t p = pos_;
    const std::size_t n = len_;
    unsigned d = 0;
    while (got < digits && p < n && (d = kClass[static_cast<unsigned char>(b[p])]) < 16) {
      v = v * 16 + d;
      ++p;
      ++got;
    }
    pos_ = p;
    if (got == digits || p < n || !refill()) break;
  }
  value = v;
  return true;
}

bool LodScanner::next_word(std::uint32_t& word) {
  if (!in_words_) return false;
  // The usual case in one pass: the white space and the whole field lie
  // inside the block in hand (the general path below does the same across
  // blocks).
  if (block_ && len_ - pos_ >= 16) {
    const auto* b = reinterpret_cast<const unsigned char*>(block_->data());
    std::size_t p = pos_;
    unsigned lines = 0;
    const InBlock got = word_in_block(b, len_ - kLodWordDigits - 1, p, lines, word);
    pos_ = p;
    line_ += lines;
    if (got == InBlock::word) return true;
    if (got == InBlock::run_ended) {
      in_words_ = false;
      return false;
    }
  }
  if (!hex_field(kLodWordDigits, word)) {
    in_words_ = false;
    return false;
  }
  return true;
}

template <class Take>
std::uint64_t LodScanner::take_words(std::uint64_t limit, Take take) {
  std::uint64_t n = 0;
  while (n < limit && in_words_) {
    // Whole words inside the block in hand, as next_word reads them; near
    // the block's end, next_word itself.
    if (block_ && len_ - pos_ >= 16) {
      const auto* b = reinterpret_cast<const unsigned char*>(block_->data());
      const std::size_t end = len_ - kLodWordDigits - 1;
      std::size_t p = pos_;
      unsigned lines = 0;
      std::uint32_t w;
      InBlock got = InBlock::word;
      while (n < limit && (got = word_in_block(b, end, p, lines, w)) == InBlock::word) take(n++, w);
      pos_ = p;
      line_ += lines;
      if (got == InBlock::run_ended) {
        in_words_ = false;
        return n;
      }
      if (n == limit) return n;
    }
    std::uint32_t w;
    if (next_word(w)) take(n++, w);
  }
  return n;
}

std::size_t LodScanner::next_words(std::span<std::uint32_t> out) {
  return static_cast<std::size_t>(take_words(out.size(), [&](std::uint64_t i, std::uint32_t w) { out[i] = w; }));
}

std::uint64_t LodScanner::count_words() {
  return take_words(~std::uint64_t{0}, [](std::uint64_t, std::uint32_t) {});
}

bool LodScanner::read_fields(LodRecord& r) {
  auto skipped = [&](const char* why) {
    if (r.space)
      con_eprintf("%s line %u (_%s %c): %s, record skipped\n", name_.c_str(), r.line, r.keyword(), r.space, why);
    else con_eprintf("%s line %u (_%s): %s, record skipped\n", name_.c_str(), r.line, r.keyword(), why);
    return false;
  };
  // A keyword where the memory space should be is left for the main loop.
  skip_space();
  std::string space;
  if (peek() == '_' || !next_token(space)) return skipped("no memory space");
  r.space = space[0];
  std::uint32_t v = 0;
  if (!hex_field(kLodAddressDigits, v)) return skipped("address not hexadecimal");
  r.address = v;
  if (r.kind == sBlock) {
    if (!hex_field(kLodCountDigits, v)) return skipped("count not hexadecimal");
    r.count = static_cast<std::uint16_t>(v);
    if (!hex_field(kLodValueDigits, v)) return skipped("value not hexadecimal");
    r.value = v;
  }
  return true;
}

bool LodScanner::next_record(LodRecord& r) {
  // Words of the previous DATA record that the caller did not take.
  count_words();
  std::string token;
  while (!ended_) {
    skip_space();
    unsigned line = line_;
    if (!next_token(token)) break;
    if (token[0] != '_') continue;
    rectyp kind = findkeyw(std::string_view(token).substr(1));
    if (kind == sEnd) break;
    if (kind != sData && kind != sBlock) continue;
    r = LodRecord{};
    r.kind = kind;
    r.line = line;
    if (!read_fields(r)) continue;
    in_words_ = kind == sData;
    return true;
  }
  ended_ = true;
  return false;
}

void LodScanner::note(const LodRecord& r, const char* what) const {
  con_eprintf("%s line %u (_%s %c:%04lx): %s\n", name_.c_str(), r.line, r.keyword(), r.space,
              static_cast<unsigned long>(r.address), what);
}

}  // namespace kel2
