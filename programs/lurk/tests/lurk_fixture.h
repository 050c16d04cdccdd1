// A simulated board with LURK's state fresh, and helpers that read LURK's
// link traffic out of a port trace.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/lurk/lurk.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2::lurk::test {

// The board with its options set and powered on again (so ROM nodes run
// their monitors), LURK's globals at their start values and its ports at
// `base`.
class LurkBoard {
 public:
  explicit LurkBoard(const std::vector<std::string>& options = {}, std::uint16_t base = 0x150) {
    if (!options.empty()) kel2::test::set_options(tb_, options);
    tb_.board().power_on();
    lurk_reset_state();
    linkbase = base;
    compute_ports();
  }
  ~LurkBoard() { lurk_reset_state(); }
  sim::SimBoard& board() { return tb_.board(); }
  sim::BoardState& state() { return tb_.state(); }

 private:
  sim::ScopedTestBoard tb_;
};

// The bytes written to output data port `port` (hex, space-separated).
inline std::string sent(const std::string& trace, const char* port = "0x151") {
  std::string out, key = std::string("out ") + port + " 0x";
  for (std::size_t at = 0; (at = trace.find(key, at)) != std::string::npos; at += key.size())
    out += (out.empty() ? "" : " ") + trace.substr(at + key.size(), 2);
  return out;
}

// Counts lines of the trace equal to `line`.
inline int count_lines(const std::string& trace, const std::string& line) {
  int n = 0;
  for (std::size_t at = 0; (at = trace.find(line + "\n", at)) != std::string::npos; at += line.size())
    if (at == 0 || trace[at - 1] == '\n') ++n;
  return n;
}

// Runs command lines as typed at the prompt; returns the console output.
inline std::string commands(const std::vector<std::string>& lines) {
  kel2::test::CapturedConsole con;
  for (const std::string& l : lines) {
    set_line(l.c_str());
    run_line();
  }
  return con.out();
}

// The addresses of the peeks (control byte 1 and a 4-byte word) that went
// out unrouted, in order.
inline std::vector<std::uint32_t> peeked(const std::string& trace) {
  std::vector<unsigned> b;
  std::string key = "out 0x151 0x";
  for (std::size_t at = 0; (at = trace.find(key, at)) != std::string::npos; at += key.size())
    b.push_back(static_cast<unsigned>(std::stoul(trace.substr(at + key.size(), 2), nullptr, 16)));
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 4 < b.size();) {
    if (b[i] == 1) {
      out.push_back(b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16 | static_cast<std::uint32_t>(b[i + 4]) << 24);
      i += 5;
    } else if (b[i] == 0) {
      i += 9;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace kel2::lurk::test
