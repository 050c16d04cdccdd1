#include "board/platform.h"
#include "programs/showrec/log_buffer.h"
#include "programs/showrec/showrec.h"

namespace kel2 {

namespace {
// The console shows progress, and a key is noticed, every this many elements.
constexpr std::uint64_t kSerialDotEvery = 256;
}  // namespace

// A block at a time: its time, then up to 128 elements (capt.bin's blocks
// hold 128 elements, so the index is a multiple of 128 at each block time
// and the dots fall on block ends).  The reader is asked exactly as an
// element at a time would ask it.
int showrec_decode_serial(CaptBinReader& in, std::FILE* log, std::uint64_t* elements) {
  static_assert(kSerialDotEvery % CAPT_BLOCK_ELEMS == 0);
  LogBuffer out(log);
  std::uint64_t j = 0;
  ShowrecIndex index;
  int result = SHOWREC_END;
  CaptBlock block;
  while (in.read_block(block)) {
    char* p = out.reserve(SHOWREC_MAX_TEXT + block.count * SHOWREC_LINE_ROOM);
    std::size_t n = showrec_time_lines(ShowrecText(p, SHOWREC_MAX_TEXT), block.time);
    n += showrec_elem_lines(p + n, index, block.elems());
    out.commit(n);
    j += block.count;
    if (block.count < CAPT_BLOCK_ELEMS) break;  // the input ended inside the block
    if (j % kSerialDotEvery == 0) {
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
