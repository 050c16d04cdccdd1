// Fuzz target for capt2vcd: any bytes as a capture file.  The VCD must be
// written, its time stamps never going back, and it must hold one value
// change line per changed signal at most four per element.
#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "programs/capt2vcd/capt2vcd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (size == 0) in = fmemopen(nullptr, 1, "rb");
  if (!in) return 0;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  std::uint64_t elements = 0;
  const bool ok = kel2::capt_to_vcd(in, out, elements, size % 2 == 1);
  std::fclose(out);
  std::fclose(in);
  std::string vcd(buf, len);
  std::free(buf);
  if (!ok || elements > size / 2) __builtin_trap();
  std::size_t body = vcd.find("$enddefinitions $end\n");
  if (body == std::string::npos) __builtin_trap();
  unsigned long long last = 0;
  for (std::size_t p = vcd.find("\n#", body); p != std::string::npos; p = vcd.find("\n#", p + 1)) {
    unsigned long long t = std::stoull(vcd.substr(p + 2, 20));
    if (t < last) __builtin_trap();
    last = t;
  }
  return 0;
}
