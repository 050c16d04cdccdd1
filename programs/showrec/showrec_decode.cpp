#include "board/platform.h"
#include "programs/showrec/log_buffer.h"
#include "programs/showrec/showrec.h"

namespace kel2 {

namespace {
// The console shows progress, and a key is noticed, every this many elements.
constexpr std::uint64_t kDotEvery = 256;
}  // namespace

int showrec_decode(CaptBinReader& in, std::FILE* log, std::uint64_t* elements) {
  LogBuffer out(log);
  std::uint64_t j = 0;
  ShowrecIndex index;
  int result = SHOWREC_END;
  for (;;) {
    if (j % CAPT_BLOCK_ELEMS == 0) {
      std::uint32_t t;
      if (!in.read_time(t)) break;
      out.commit(showrec_time_lines(out.room(), t));
    }
    CaptElem e;
    if (!in.read_elem(e)) break;
    out.commit(showrec_elem_line(out.room(), index, e));
    ++j;
    index.next();
    if (j % kDotEvery == 0) {
      con_progress('.');
      if (out.failed()) break;
      if (key_available()) {
        result = SHOWREC_KEY;
        break;
      }
    }
  }
  out.flush();
  if (elements) *elements = j;
  if (out.failed()) return SHOWREC_WRITE_ERROR;
  if (in.end() == CaptEnd::read_error) return SHOWREC_READ_ERROR;
  return result;
}

}  // namespace kel2
