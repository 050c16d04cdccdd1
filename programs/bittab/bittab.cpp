#include "programs/bittab/bittab.h"

#include <array>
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

// Reads one line, of any length, without its line end (LF, CR LF or CR).
// False at the end of the input when nothing was read.  The input is this
// converter's alone: no stream lock per character.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = getc_unlocked(in)) != EOF) {
    if (c == '\n') return true;
    if (c == '\r') {
      int next = getc_unlocked(in);
      if (next != '\n' && next != EOF) std::ungetc(next, in);
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

// The table's text, built in a block from a table of byte texts and written
// a block at a time: exactly what "0x%02x," per byte and "\n\t" after every
// twelfth give.
class TableText {
 public:
  explicit TableText(std::FILE* out) : out_(out) {}
  ~TableText() { flush(); }
  TableText(const TableText&) = delete;
  TableText& operator=(const TableText&) = delete;

  void byte(unsigned value) {
    if (used_ > block_.size() - 7) flush();
    std::memcpy(block_.data() + used_, kByteText[value & 0xFF].data(), 5);
    used_ += 5;
    if (++col_ == 12) {
      block_[used_++] = '\n';
      block_[used_++] = '\t';
      col_ = 0;
    }
  }
  int col() const { return col_; }
  void flush() {
    if (used_ > 0) std::fwrite(block_.data(), 1, used_, out_);
    used_ = 0;
  }

 private:
  static constexpr std::array<std::array<char, 5>, 256> kByteText = [] {
    constexpr char hex[] = "0123456789abcdef";
    std::array<std::array<char, 5>, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = {'0', 'x', hex[b >> 4], hex[b & 15], ','};
    return t;
  }();
  std::FILE* out_;
  std::size_t used_ = 0;
  int col_ = 0;
  std::array<char, 32 * 1024> block_;
};

}  // namespace

unsigned bittab_convert(std::FILE* in, std::FILE* out, std::size_t* bytes) {
  std::string Line;
  std::fputs("unsigned char FPGABITS[] = \n{\n\t", out);
  TableText text(out);
  unsigned number = 0;
  unsigned bad = 0;
  std::size_t taken = 0;
  while (read_line(in, Line)) {
    ++number;
    if (Line.empty() || Line[0] != ':') continue;
    for (char& ch : Line)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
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
      text.byte(static_cast<unsigned>((digit(Line[at]) * 16 + digit(Line[at + 1])) & 0xFF));
    }
    taken += static_cast<std::size_t>(n);
  }
  text.flush();
  if (text.col() != 0) std::fputs("\n", out);
  std::fputs("};\n", out);
  if (bytes) *bytes = taken;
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
  std::size_t bytes = 0;
  if (unsigned line = bittab_convert(in.get(), out.get(), &bytes)) {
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
  if (bytes == 0) {
    // An empty table would configure nothing either.
    con_printf("No data in %s\n", file.c_str());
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
