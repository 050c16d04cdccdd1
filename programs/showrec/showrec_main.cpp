#include "board/dosfile.h"
#include "board/outfile.h"
#include "board/platform.h"
#include "programs/showrec/showrec.h"

namespace kel2 {

namespace {
// capt.bin is read in pieces of this size.
constexpr std::size_t kReadBuffer = 1024 * 1024;
}  // namespace

int showrec_main(int argc, char** argv) {
  if (argc < 2) return 1;
  FilePtr in = dos_fopen(argv[1], "rb");
  if (!in) return 1;
  CaptBinReader reader(in.get(), kReadBuffer);
  // A name that opens but cannot be read (a directory) is unreadable input.
  if (!reader.prefetch()) return 1;

  OutputFile log;
  if (!log.open("capt.log")) {
    con_eprintf("cannot create capt.log\n");
    return 1;
  }
  int result = showrec_decode(reader, log.get());

  if (key_available()) read_key();  // keep it from the command prompt
  con_printf("\n");
  bool written = log.commit();
  in.reset();

  if (result == SHOWREC_READ_ERROR) {
    con_eprintf("cannot read %s\n", argv[1]);
    return 1;
  }
  if (result == SHOWREC_WRITE_ERROR || !written) {
    con_eprintf("error writing capt.log\n");
    return 1;
  }
  return 0;
}

}  // namespace kel2
