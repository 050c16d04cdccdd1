// A simulated board for the OnCE tests, with the library's globals fresh.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/regs.h"
#include "once/debugrun.h"
#include "once/onceport.h"
#include "sim/board_state.h"
#include "sim/models/once_port.h"
#include "sim/sim_board.h"
#include "tests/unit/test_support.h"

namespace kel2::test {

class OnceBoard {
 public:
  explicit OnceBoard(const std::vector<std::string>& options = {}) {
    set_options(tb_, options);
    in_debug_mode = 0;
    Oregs = {};
    Dregs = {};
    bk_hi = bk_lo = bk_cnt = 0;
    isbk = 0;
  }
  sim::SimBoard& board() { return tb_.board(); }
  sim::DspCoreState& core() { return tb_.state().dsp.live.core; }
  auto& dsp() { return tb_.state().dsp.live; }
  std::vector<sim::OnceLogEntry> transfers() { return board().once().transfers(); }

  // The DSP reset into its host bootstrap.
  void reset_for_bootstrap() {
    port_out(DSP_BOOTSRC, 0);
    port_out(DSP_RUN, 0);
    port_out(DSP_RUN, 1);
  }
  // The idle program of OnCEfakeboot running on the core.
  void idle() {
    reset_for_bootstrap();
    ASSERT_EQ(OnCEfakeboot(), 0);
    board().advance_ns(100'000);
  }
  // ... and halted in debug mode.
  void halt_idle() {
    idle();
    ASSERT_EQ(enterOnCE(0), 0);
  }

 private:
  sim::ScopedTestBoard tb_;
};

inline long count_lines(const std::string& text, const std::string& prefix) {
  long n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    at = end + 1;
  }
  return n;
}

// A trace with the values of port reads left out (they depend on timing).
inline std::string without_in_values(const std::string& t) {
  static const std::regex in_value("(in 0x[0-9a-f]+) 0x[0-9a-f]+");
  return std::regex_replace(t, in_value, "$1");
}

}  // namespace kel2::test
