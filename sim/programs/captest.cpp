/*
 * Keeps a single fault setting for the shipped DSP programs: it parses the option text into
 * program, fault, word count and first start, and prints it back. Whoever runs a program counts
 * its start first and then asks for the active fault, since the comparison includes the start in
 * progress.
 */
#include "sim/programs/captest.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
ProgFault active_prog_fault(const ShippedProgramsState& s, ShippedProgram prog) {
  // With `from` 2, the first start makes `starts` 1 and the fault stays off; the second makes it 2
  // and the fault acts, as it does on every later start.
  return s.opt.prog == prog && s.opt.starts >= s.opt.from ? s.opt.fault : ProgFault::off;
}

void count_prog_start(ShippedProgramsState& s, ShippedProgram prog) {
  if (s.opt.prog == prog) ++s.opt.starts;
}

ShippedPrograms::ShippedPrograms(SimBoard& board) : ChipModel(board) {}

void ShippedPrograms::power_on() {}

void ShippedPrograms::add_options(OptionTable& t) {
  OptionDef d;
  d.key = "dspprog_fault";
  d.values = "off|PROG:silent|PROG:wrong|PROG:stall:N|PROG:debug:N, each [@K]";
  d.help =
      "A fault of a shipped DSP program (PROG: captest, flash, boot, memtest1, memtest2, adtest, m401test). "
      "silent: it never answers; wrong: its first word is off by one; stall:N: it stops for good after "
      "giving N words to the PC; debug:N: it enters OnCE debug mode after giving N words. With @K the "
      "fault acts only from the program's K-th start after this setting.";
  d.default_value = "off";
  d.set = [](BoardState& s, std::string_view v, std::string& err) {
    auto& o = s.shipped.opt;
    if (v == "off") {
      o = {.prog = ShippedProgram::none, .fault = ProgFault::off, .n = 0, .from = 1, .starts = 0};
      return true;
    }
    // Set before any check, so that each `return false` below carries it; on success the caller
    // ignores it.
    err =
        "takes off, PROG:silent, PROG:wrong, PROG:stall:N or PROG:debug:N, each with an optional @K "
        "(K from 1), PROG captest, flash, boot, memtest1, memtest2, adtest or m401test";
    auto colon = v.find(':');
    if (colon == std::string_view::npos) return false;
    // "flash:stall:5@2" splits at the first colon into "flash" and "stall:5@2"; the '@' then gives
    // `from` 2 and leaves "stall:5", hence `count` 5.
    std::string_view prog = v.substr(0, colon), rest = v.substr(colon + 1);
    ShippedProgram p = ShippedProgram::none;
    // The table also holds "none", which is no program to hit, so "none:silent" is refused.
    for (const auto& n : kShippedProgramNames)
      if (n.name == prog && n.value != ShippedProgram::none) p = n.value;
    if (p == ShippedProgram::none) return false;
    std::uint32_t count = 0, from = 1;
    auto at = rest.find('@');
    if (at != std::string_view::npos) {
      // The suffix has to go before the fault is matched, because parse_uint takes nothing after
      // the digits. An empty K, as in "silent@", fails here too.
      if (!parse_uint(rest.substr(at + 1), false, from) || from == 0) return false;
      rest = rest.substr(0, at);
    }
    ProgFault f = ProgFault::off;
    if (rest == "silent") {
      f = ProgFault::silent;
    } else if (rest == "wrong") {
      // substr(6) runs only once the six-character prefix has matched, so it can't go out of range
      // on a short text. N may be 0.
      f = ProgFault::wrong;
    } else if (rest.substr(0, 6) == "stall:" && parse_uint(rest.substr(6), false, count)) {
      f = ProgFault::stall;
    } else if (rest.substr(0, 6) == "debug:" && parse_uint(rest.substr(6), false, count)) {
      f = ProgFault::debug;
    } else {
      return false;
    }
    // The state is written only after every check, so a refused value leaves the old fault in
    // force. Setting the same fault again restarts the count for @K.
    o = {.prog = p, .fault = f, .n = count, .from = from, .starts = 0};
    return true;
  };
  // Gives text that set() accepts again, leaving out "@1" as the default; the starts counted so
  // far aren't shown.
  d.get = [](const BoardState& s) {
    const auto& o = s.shipped.opt;
    if (o.fault == ProgFault::off) return std::string("off");
    std::string v =
        std::string(name_of(kShippedProgramNames, o.prog)) + ":" + std::string(name_of(kProgFaultNames, o.fault));
    if (o.fault == ProgFault::stall || o.fault == ProgFault::debug) v += ":" + std::to_string(o.n);
    if (o.from != 1) v += "@" + std::to_string(o.from);
    return v;
  };
  t.add(std::move(d));
}

void ShippedPrograms::status(std::string& out) const {
  const auto& o = board_.state().shipped.opt;
  if (o.fault == ProgFault::off) return;
  out += "programs: fault on " + std::string(name_of(kShippedProgramNames, o.prog)) + ": " +
         std::string(status_of(kProgFaultNames, o.fault)) + "\n";
}

}  // namespace kel2::sim
