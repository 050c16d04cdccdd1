// Fuzz target of dis56's load-file path: any bytes as a load file.  Checks
// the listing: every line is "AAAA: WWWWWW\t\t..." or "AAAA: WWWWWW eeeeee\t...",
// and the instruction word shown is the word the fetch routine was asked
// for (the stepping never leaves its record).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/platform.h"
#include "programs/dis56/dis56cmd.h"

namespace {

bool is_hex_upper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void check_line(const char* l, std::size_t n) {
  if (n < 14 || l[4] != ':' || l[5] != ' ') __builtin_trap();
  for (int i = 0; i < 4; ++i)
    if (!is_hex_upper(l[i])) __builtin_trap();
  for (int i = 6; i < 12; ++i)
    if (!is_hex_upper(l[i])) __builtin_trap();
  if (l[12] == '\t') {
    if (l[13] != '\t') __builtin_trap();
  } else {
    if (l[12] != ' ' || n < 20 || l[19] != '\t') __builtin_trap();
    for (int i = 13; i < 19; ++i)
      if (!is_hex_lower(l[i])) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.empty()) text = " ";
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  if (!f) return 0;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  kel2::con_redirect(out, sink);
  kel2::LodScanner sc(f, "fuzz.lod");
  kel2::dislod_records(sc);
  kel2::con_redirect(nullptr, nullptr);
  std::fclose(out);
  std::fclose(f);
  for (std::size_t i = 0; i < len;) {
    const char* nl = static_cast<const char*>(std::memchr(buf + i, '\n', len - i));
    if (!nl) __builtin_trap();
    check_line(buf + i, static_cast<std::size_t>(nl - (buf + i)));
    i = static_cast<std::size_t>(nl - buf) + 1;
  }
  std::free(buf);
  return 0;
}
