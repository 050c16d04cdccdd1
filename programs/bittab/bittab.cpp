#include "programs/bittab/bittab.h"

#include <array>
#include <cctype>
#include <cstdio>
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

// Reads one line, of any length, without its line end (LF, CR LF or CR).
// False at the end of the input when nothing was read.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(in)) != EOF) {
    if (c == '\n') return true;
    if (c == '\r') {
      int next = std::getc(in);
      if (next != '\n' && next != EOF) std::ungetc(next, in);
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

}  // namespace

unsigned bittab_convert(std::FILE* in, std::FILE* out) {
  std::string Line;
  std::fputs("unsigned char FPGABITS[] = \n{\n\t", out);
  int col = 0;
  unsigned number = 0;
  unsigned bad = 0;
  while (read_line(in, Line)) {
    ++number;
    if (Line.empty() || Line[0] != ':') continue;
    for (char& ch : Line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::size_t len = Line.find_last_not_of(" \t") + 1;
    int n = len >= 3 ? (digit(Line[1]) * 16 + digit(Line[2])) & 0xFF : -1;
    if (n < 0 || len != 11 + 2 * static_cast<std::size_t>(n)) {
      bad = number;
      break;
    }
    char type = Line[8];
    if (type == '2') continue;
    if (type == '1') break;
    for (int i = 0; i < n; ++i) {
      std::size_t at = 9 + 2 * static_cast<std::size_t>(i);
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
  return bad;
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
  if (unsigned line = bittab_convert(in.get(), out.get())) {
    con_printf("Bad record length in line %u of %s\n", line, file.c_str());
    out.discard();
    return 1;
  }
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
