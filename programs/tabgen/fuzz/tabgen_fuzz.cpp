// Fuzz target of TABGEN's reader path: any bytes as a load file, through the
// writer loader into twfeed.  Checks the table text: only the line starts,
// "0x%02x," byte entries and line ends, three entries a word, and the line
// position always 0 to 3.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/platform.h"
#include "programs/tabgen/tabgen.h"

namespace {

std::size_t gWords;

int counting_feed(std::uint32_t address, std::uint16_t count, std::span<const std::uint32_t> words) {
  if (count != words.size()) __builtin_trap();
  gWords += count;
  int r = kel2::twfeed(address, count, words);
  if (r != 1 || kel2::lpos < 0 || kel2::lpos > 3) __builtin_trap();
  return r;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::con_redirect(sink, sink);
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.empty()) text = " ";
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  if (!f) return 0;

  char* buf = nullptr;
  std::size_t len = 0;
  kel2::tabout = open_memstream(&buf, &len);
  kel2::lpos = 0;
  gWords = 0;
  kel2::LodScanner sc(f, "fuzz.lod");
  if (kel2::load56_records(sc, kel2::tabwords, counting_feed) != 1) __builtin_trap();
  std::fclose(f);
  std::fclose(kel2::tabout);
  kel2::tabout = nullptr;

  // The text: "\t  " line starts, "0xHH," entries, "\n  " line ends.
  std::size_t entries = 0, i = 0;
  while (i < len) {
    if (std::strncmp(buf + i, "\t  ", 3) == 0 || std::strncmp(buf + i, "\n  ", 3) == 0) {
      i += 3;
    } else if (i + 5 <= len && buf[i] == '0' && buf[i + 1] == 'x' && is_hex(buf[i + 2]) && is_hex(buf[i + 3]) &&
               buf[i + 4] == ',') {
      i += 5;
      ++entries;
    } else {
      __builtin_trap();
    }
  }
  if (entries != gWords * 3 || static_cast<std::size_t>(kel2::lpos) != gWords % 4) __builtin_trap();
  std::free(buf);
  kel2::con_redirect(nullptr, nullptr);
  return 0;
}
