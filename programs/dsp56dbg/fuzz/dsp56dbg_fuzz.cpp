// dsp56dbg's script reader: every line of the input runs as a command on a
// simulated board, except "run", which waits for the DSP or a key, and a
// step of more than 99 instructions, which reads every register around
// each one and would make one input take seconds.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "board/platform.h"
#include "once/onceport.h"
#include "programs/dsp56dbg/dsp56dbg.h"
#include "sim/sim_platform.h"

namespace {

bool long_step(const std::string& line) {
  std::istringstream in(line);
  std::string cmd, count;
  in >> cmd >> count;
  return cmd == "step" && count.size() > 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto board = std::make_unique<kel2::sim::ScopedTestBoard>();
  static std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::con_redirect(sink, sink);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  bool quit = false;
  for (int n = 1; !quit && std::getline(in, line); ++n) {
    if (line.find("run") != std::string::npos || long_step(line)) continue;
    kel2::dsp56dbg::run_line(line, n, quit);
  }
  kel2::dsp56dbg::finish();
  kel2::in_debug_mode = 0;
  kel2::con_redirect(nullptr, nullptr);
  return 0;
}
