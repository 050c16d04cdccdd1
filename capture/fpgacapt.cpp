/*
 * Splits a run of two-byte elements by position alone, the first 4095 into io and the rest into
 * irq, with fpgacapt_read() gathering the bytes and fpgacapt_parse() doing the cutting.
 */
#include "capture/fpgacapt.h"

#include <algorithm>

namespace kel2 {

int fpgacapt_parse(std::span<const std::uint8_t> bytes, FpgaCapt& out) {
  out.io.clear();
  out.irq.clear();
  int result = FPGACAPT_OK;
  if (bytes.size() > FPGACAPT_MAX_BYTES) {
    bytes = bytes.first(FPGACAPT_MAX_BYTES);
    result = FPGACAPT_LONG;
  }
  std::size_t n = bytes.size() / CAPT_ELEM_SIZE;
  if (result == FPGACAPT_OK && (n < FPGACAPT_IO_ELEMS || bytes.size() % CAPT_ELEM_SIZE != 0))
    result = FPGACAPT_SHORT;
  std::size_t n_io = std::min(n, FPGACAPT_IO_ELEMS);
  out.io.reserve(n_io);
  out.irq.reserve(n - n_io);
  for (std::size_t i = 0; i < n; ++i) {
    CaptElem e = capt_elem(bytes[2 * i], bytes[2 * i + 1]);
    (i < n_io ? out.io : out.irq).push_back(e);
  }
  return result;
}

int fpgacapt_read(std::FILE* f, FpgaCapt& out) {
  // The extra byte lets fpgacapt_parse() tell a file that is too long from one of exactly the
  // largest size.
  std::vector<std::uint8_t> bytes(FPGACAPT_MAX_BYTES + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    std::size_t got = std::fread(bytes.data() + have, 1, bytes.size() - have, f);
    if (got == 0) break;
    have += got;
  }
  // fread gives 0 at the end and on an error alike, so only ferror tells them apart.
  if (std::ferror(f)) {
    out.io.clear();
    out.irq.clear();
    return FPGACAPT_READ_ERROR;
  }
  return fpgacapt_parse(std::span<const std::uint8_t>(bytes).first(have), out);
}

}  // namespace kel2
