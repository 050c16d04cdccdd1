// TABGEN's main flow: names, the source check, the table around the reader.
#include <cstdio>

#include "board/dosfile.h"
#include "board/outfile.h"
#include "board/platform.h"
#include "programs/tabgen/tabgen.h"

namespace kel2 {

std::array<std::uint32_t, kLodWriterWords> tabwords;

namespace {

// Whether the source opens and its first byte can be read (a directory
// opens but cannot be read).
bool source_readable(const char* name) {
  FilePtr f = dos_fopen(name, "rt");
  if (!f) return false;
  std::fgetc(f.get());
  return std::ferror(f.get()) == 0;
}

int too_long(const char* arg) {
  con_printf("Name too long: %s\n", arg);
  return 1;
}

}  // namespace

int tabgen_main(int argc, char** argv) {
  tabgen_reset();
  if (argc > 1) {
    if (formsource(argv[1])) return too_long(argv[1]);
    if (!source_readable(sourc.data())) {
      con_printf("Where is %s?\n", sourc.data());
      return 1;
    }
    if (argc > 2) {
      if (formdest(argv[2])) return too_long(argv[2]);
    } else {
      formdest_from_source();  // never longer than the source name
    }
    if (argc > 3 && formtabname(argv[3])) return too_long(argv[3]);
  }

  OutputFile out;
  if (!out.open(destc.data())) {
    con_printf("Cannot create %s\n", destc.data());
    return 1;
  }
  tabout = out.get();
  // Large writes: the table is many times the size of a stream's usual buffer.
  std::setvbuf(tabout, nullptr, _IOFBF, 128 * 1024);
  std::fprintf(tabout, "\nchar %s[] =\n\t{\n", tabnam.data());
  load56(sourc.data(), tabwords, twfeed);
  std::fputs("\t};\n\n", tabout);
  tabout = nullptr;
  if (!out.commit()) {
    con_printf("Error writing %s\n", destc.data());
    return EOF;
  }
  return 0;
}

}  // namespace kel2
