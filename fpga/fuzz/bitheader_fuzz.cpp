// Fuzz target: the bitstream header reader.  Whatever the file, the text
// fields stay zero-terminated inside their buffers, and an accepted header
// leaves the file at the first data byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/platform.h"
#include "fpga/fpga.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!f) return 0;
  kel2::con_redirect(sink, sink);
  kel2::BitHeader h;
  int r = kel2::bitheader_read(f, h);
  for (const auto* text : {&h.design, &h.part, &h.date, &h.time})
    if (std::memchr(text->data(), 0, text->size()) == nullptr) __builtin_trap();
  if (r == 0) {
    if (h.length > 0xFFFFFF) __builtin_trap();
    long at = std::ftell(f);
    if (at < 27 || static_cast<std::size_t>(at) > size || data[at - 5] != 'e' || data[at - 4] != 0)
      __builtin_trap();
  } else if (r != 1) {
    __builtin_trap();
  }
  std::fclose(f);
  return 0;
}
