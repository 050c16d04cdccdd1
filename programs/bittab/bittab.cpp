#include "programs/bittab/bittab.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/outfile.h"

namespace kel2 {
namespace {

// The value of a hex digit by the program's rule (no check).
int digit(char c) {
  int v = c - '0';
  return v > 15 ? v - 7 : v;
}

}  // namespace

void bittab_convert(std::FILE* in, std::FILE* out) {
  std::array<char, 128> Line{};
  std::fputs("unsigned char FPGABITS[] = \n{\n\t", out);
  int col = 0;
  while (std::fgets(Line.data(), static_cast<int>(Line.size()), in)) {
    if (Line[0] != ':') continue;
    // The characters of the record: up to the line end.
    std::size_t len = std::strcspn(Line.data(), "\r\n");
    for (std::size_t i = 0; i < len; ++i)
      Line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(Line[i])));
    if (len < 9) continue;  // no record type
    int n = (digit(Line[1]) * 16 + digit(Line[2])) & 0xFF;
    char type = Line[8];
    if (type == '2') continue;
    if (type == '1') break;
    for (int i = 0; i < n; ++i) {
      std::size_t at = 9 + 2 * static_cast<std::size_t>(i);
      if (at + 1 >= len) break;
      int value = (digit(Line[at]) * 16 + digit(Line[at + 1])) & 0xFF;
      std::fprintf(out, "0x%02x,", static_cast<unsigned>(value));
      if (++col == 12) {
        std::fputs("\n\t", out);
        col = 0;
      }
    }
  }
  if (col != 0) std::fputs("\n", out);
  std::fputs("};\n", out);
}

int bittab_main(int argc, char** argv) {
  if (argc < 2) {
    con_printf("Use: BITTAB <file>.mcs\n");
    return 1;
  }
  DosName name = dos_split(argv[1]);
  name.ext = ".mcs";
  std::string file = name.str();
  FilePtr in = dos_fopen(file, "rt");
  if (!in) {
    con_printf("No file %s\n", file.c_str());
    return 1;
  }
  OutputFile out;
  if (!out.open("fpgabits.i")) {
    con_printf("Cannot create fpgabits.i\n");
    return 1;
  }
  bittab_convert(in.get(), out.get());
  if (std::ferror(in.get())) {
    // A table cut off by a read error would configure nothing: none is left.
    con_printf("Cannot read %s\n", file.c_str());
    out.discard();
    return 1;
  }
  in.reset();
  if (!out.commit()) {
    con_printf("Cannot write fpgabits.i\n");
    return 1;
  }
  return 0;
}

}  // namespace kel2
