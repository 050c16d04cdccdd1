// Fuzz target for the capture file readers: any bytes as capt.bin, read from
// memory and from a file through a small buffer (its size taken from the
// first byte), must give the same blocks and account for every byte; the
// same bytes as fpgacapt.bin must split into parts within their limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "capture/captbin.h"
#include "capture/fpgacapt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kel2;
  std::span<const std::uint8_t> in(data, size);
  std::size_t buffer = size ? 4 + in[0] % 29 : 4;

  std::FILE* f = std::tmpfile();
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::rewind(f);

  CaptBinReader mem(in);
  CaptBinReader file(f, buffer);
  CaptBlock a, b;
  std::size_t blocks = 0;
  for (;;) {
    bool ra = mem.read_block(a);
    bool rb = file.read_block(b);
    if (ra != rb) __builtin_trap();
    if (!ra) break;
    ++blocks;
    if (a.time != b.time || a.count != b.count || a.count > CAPT_BLOCK_ELEMS) __builtin_trap();
    for (std::size_t i = 0; i < a.count; ++i)
      if (a.elem[i].db != b.elem[i].db || a.elem[i].eb.a != b.elem[i].eb.a) __builtin_trap();
    if (a.count < CAPT_BLOCK_ELEMS && mem.end() == CaptEnd::more) __builtin_trap();
  }
  std::fclose(f);
  if (mem.end() != file.end() || mem.dropped() != file.dropped() || mem.consumed() != file.consumed())
    __builtin_trap();
  if (mem.consumed() + mem.dropped() != size) __builtin_trap();
  if (blocks != (size + CAPT_BLOCK_SIZE - CAPT_TIME_SIZE) / CAPT_BLOCK_SIZE) __builtin_trap();

  FpgaCapt parts;
  int r = fpgacapt_parse(in, parts);
  if (parts.io.size() > FPGACAPT_IO_ELEMS || parts.irq.size() > FPGACAPT_IRQ_MAX) __builtin_trap();
  if (!parts.irq.empty() && parts.io.size() != FPGACAPT_IO_ELEMS) __builtin_trap();
  if ((r == FPGACAPT_LONG) != (size > FPGACAPT_MAX_BYTES)) __builtin_trap();
  return 0;
}
