// The trace reader and the VCD conversion on arbitrary text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "programs/kel2vcd/trace_reader.h"
#include "programs/kel2vcd/trace_vcd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<kel2::TraceOp> ops;
  kel2::TraceError err;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kel2::read_trace(text, ops, err)) {
    // A refusal must carry a line number, counted from 1, and a reason; aborting makes the fuzzer
    // report one that does not.
    if (err.line == 0 || err.what.empty()) std::abort();
    return 0;
  }
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  kel2::VcdOptions opt;
  // The parity of the input length picks the form: 31 bytes split the vectors, 32 do not.
  opt.split_vectors = size % 2 == 1;
  kel2::trace_to_vcd(ops, f, opt);
  std::fclose(f);
  std::free(buf);
  return 0;
}
