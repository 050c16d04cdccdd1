// KELTEST's OnCE memory view: operator lines (standard input) on a halted
// simulated DSP.  The end of each input ends the view.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "board/platform.h"
#include "board/regs.h"
#include "once/keltest_once.h"
#include "once/onceport.h"
#include "sim/sim_platform.h"

namespace {

// The idle program halted in debug mode, once for the whole run.
void halt_dsp() {
  kel2::port_out(kel2::DSP_BOOTSRC, 0);
  kel2::port_out(kel2::DSP_RUN, 0);
  kel2::port_out(kel2::DSP_RUN, 1);
  kel2::OnCEfakeboot();
  kel2::delay_ms(1);
  kel2::enterOnCE(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto board = std::make_unique<kel2::sim::ScopedTestBoard>();
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static const bool halted = (halt_dsp(), true);
  (void)halted;
  std::FILE* in = std::tmpfile();
  std::fwrite(data, 1, size, in);
  std::fflush(in);
  std::rewind(in);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(::fileno(in), STDIN_FILENO);
  kel2::con_redirect(sink, sink);
  kel2::DSPOview();
  kel2::con_redirect(nullptr, nullptr);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  std::fclose(in);
  return 0;
}
