// Fuzz target: BITTAB's PROM file reader.  Any input gives a complete table
// (the header, entries "0x..," only, twelve a line, and the closing "};"),
// also when a bad record line stopped the conversion; a line it names is a
// line of the input.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/bittab/bittab.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!in) return 0;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  unsigned bad = kel2::bittab_convert(in, out);
  std::size_t lines = 1;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n' || data[i] == '\r';
  if (bad > lines) __builtin_trap();
  std::fclose(in);
  std::fclose(out);
  std::string t(buf, len);
  std::free(buf);
  const std::string head = "unsigned char FPGABITS[] = \n{\n\t";
  if (t.compare(0, head.size(), head) != 0 || t.size() < head.size() + 3 ||
      t.compare(t.size() - 3, 3, "};\n") != 0)
    __builtin_trap();
  // Between them: lines of up to twelve "0x%02x," entries.
  std::size_t entries_on_line = 0;
  for (std::size_t i = head.size(); i < t.size() - 3;) {
    if (t.compare(i, 2, "\n\t") == 0 && entries_on_line == 12) {
      entries_on_line = 0;
      i += 2;
    } else if (t[i] == '\n' && i + 1 == t.size() - 3 && entries_on_line > 0) {
      ++i;
    } else if (t.compare(i, 2, "0x") == 0 && i + 5 <= t.size() &&
               std::isxdigit(static_cast<unsigned char>(t[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(t[i + 3])) && t[i + 4] == ',' && entries_on_line < 12) {
      ++entries_on_line;
      i += 5;
    } else {
      __builtin_trap();
    }
  }
  return 0;
}
