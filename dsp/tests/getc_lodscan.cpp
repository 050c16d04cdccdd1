// The load-file reader as it was first written, with getc and isxdigit:
// the reference the table-driven reader is compared with.  Test code only.
#include <cctype>

#include "board/platform.h"
#include "dsp/tests/getc_lodscan.h"

namespace kel2 {
namespace getc_form {
namespace {

constexpr int kNone = -2;  // no look-ahead character held

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_hex(int c) { return c != EOF && std::isxdigit(c); }
unsigned hex_value(int c) {
  return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(std::tolower(c) - 'a' + 10);
}

}  // namespace

GetcLodScanner::GetcLodScanner(std::FILE* file, std::string_view file_name) : f_(file), name_(file_name) {}

int GetcLodScanner::peek() {
  if (ahead_ == kNone) ahead_ = std::getc(f_);
  return ahead_;
}

int GetcLodScanner::get() {
  int c = peek();
  if (c != EOF) ahead_ = kNone;  // the end of the file stays in view
  if (c == '\n') ++line_;
  return c;
}

void GetcLodScanner::skip_space() {
  while (is_space(peek())) get();
}

bool GetcLodScanner::next_token(std::string& text) {
  text.clear();
  skip_space();
  if (peek() == EOF) return false;
  while (peek() != EOF && !is_space(peek())) {
    int c = get();
    if (text.size() < kLodTokenChars) text.push_back(static_cast<char>(c));
  }
  return true;
}

bool GetcLodScanner::hex_field(int digits, std::uint32_t& value) {
  skip_space();
  if (!is_hex(peek())) return false;
  value = 0;
  for (int n = 0; n < digits && is_hex(peek()); ++n) value = value * 16 + hex_value(get());
  return true;
}

bool GetcLodScanner::next_word(std::uint32_t& word) {
  if (!in_words_) return false;
  if (!hex_field(kLodWordDigits, word)) {
    in_words_ = false;
    return false;
  }
  return true;
}

bool GetcLodScanner::read_fields(LodRecord& r) {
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

bool GetcLodScanner::next_record(LodRecord& r) {
  // Words of the previous DATA record that the caller did not take.
  for (std::uint32_t w; in_words_ && next_word(w);) {
  }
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

void GetcLodScanner::note(const LodRecord& r, const char* what) const {
  con_eprintf("%s line %u (_%s %c:%04lx): %s\n", name_.c_str(), r.line, r.keyword(), r.space,
              static_cast<unsigned long>(r.address), what);
}

}  // namespace getc_form
}  // namespace kel2
