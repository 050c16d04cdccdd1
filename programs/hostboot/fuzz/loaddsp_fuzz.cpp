// Fuzz target of HOSTBOOT's load: any bytes as a load file, sent record by
// record to the preboot program on a healthy simulated board.  Whatever the
// file holds, the reader and the DSP must stay in step: every block sent is
// answered with the right sum, so the load ends with 0, and the record
// buffer is never overrun (the sanitizers watch it).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/platform.h"
#include "programs/hostboot/hostboot.h"
#include "sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static const std::string path = [] {
    std::atexit([] { std::remove(("/tmp/loaddsp_fuzz_" + std::to_string(::getpid()) + ".lod").c_str()); });
    return "/tmp/loaddsp_fuzz_" + std::to_string(::getpid()) + ".lod";
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  kel2::con_redirect(sink, sink);
  kel2::sim::ScopedTestBoard tb;
  using namespace kel2::hostboot;
  DSPBUF = std::make_unique<RecordBuffer>();
  if (bootDSP(kPreboot) != 0) __builtin_trap();
  if (loadDSP(path) != 0) __builtin_trap();
  kel2::con_redirect(nullptr, nullptr);
  return 0;
}
