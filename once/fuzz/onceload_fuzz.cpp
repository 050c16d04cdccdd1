// The OnCE loader: any load-file text, loaded through OnCE into a halted
// simulated DSP with a small word buffer (so long records go in parts).
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "board/platform.h"
#include "board/regs.h"
#include "once/access.h"
#include "once/onceport.h"
#include "sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto board = std::make_unique<kel2::sim::ScopedTestBoard>();
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static const std::string path = "/tmp/onceload_fuzz_" + std::to_string(::getpid()) + ".lod";
  static const bool halted = [] {
    kel2::port_out(kel2::DSP_BOOTSRC, 0);
    kel2::port_out(kel2::DSP_RUN, 0);
    kel2::port_out(kel2::DSP_RUN, 1);
    kel2::OnCEfakeboot();
    kel2::delay_ms(1);
    return kel2::enterOnCE(0) == 0;
  }();
  if (!halted) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::array<std::uint32_t, 16> buf{};
  kel2::con_redirect(sink, sink);
  kel2::OnCEloadDSP(path, buf);
  kel2::con_redirect(nullptr, nullptr);
  std::remove(path.c_str());
  return 0;
}
