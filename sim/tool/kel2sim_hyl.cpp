// kel2sim hyl: halted HYL systems in the simulated transputer network.
//
//   kel2sim hyl load [NODE] SCENARIO [seed=S]   the system into NODE's memory (default 0)
//   kel2sim hyl symbols FILE [SCENARIO] [seed=S] its symbol file (default main)
//   kel2sim hyl list                             the scenarios
#include "sim/tool/kel2sim_hyl.h"

#include <cstdio>
#include <string>

#include "board/platform.h"
#include "sim/hyl/hyl_system.h"
#include "sim/options.h"
#include "sim/sim_board.h"
#include "sim/state_store.h"

namespace kel2::sim {

namespace {

// Builds a HYL system from a scenario name and a seed, then either loads it into a node of the
// stored board or writes its symbol text to a file. Both paths build the system through the same
// call, so symbols match a loaded system when scenario and seed are the same. Only loading opens
// the board's state and takes its lock.
const char kHylUsage[] =
    "usage: kel2sim hyl load [NODE] SCENARIO [seed=S] | hyl symbols FILE [SCENARIO] [seed=S] | hyl list\n";

// Splits the arguments into words and a seed=S setting.
bool split_seed(const std::vector<std::string>& args, std::vector<std::string>& words, std::uint32_t& seed) {
  for (const std::string& a : args) {
    if (a.rfind("seed=", 0) == 0) {
      if (!parse_uint(a.substr(5), false, seed)) return false;
    } else {
      words.push_back(a);
    }
  }
  return true;
}

std::optional<HylSystem> make(const std::string& scenario, std::uint32_t seed) {
  auto sys = make_hyl_system(scenario, seed);
  if (!sys) con_eprintf("kel2sim: no HYL scenario \"%s\" (kel2sim hyl list names them)\n", scenario.c_str());
  return sys;
}

int load(const std::vector<std::string>& words, std::uint32_t seed) {
  int node = 0;
  std::string scenario;
  // With two words the first must be a single digit 0-8, so "9 main" ends in the usage text.
  if (words.size() == 2 && words[0].size() == 1 && words[0][0] >= '0' && words[0][0] <= '8') {
    node = words[0][0] - '0';
    scenario = words[1];
  } else if (words.size() == 1) {
    scenario = words[0];
  } else {
    con_eprintf("%s", kHylUsage);
    return 1;
  }
  // Built before the board is opened, so an unknown scenario leaves the board untouched and the
  // lock is not held meanwhile.
  auto sys = make(scenario, seed);
  if (!sys) return 1;
  std::string error;
  auto store = StateStore::open(StateStore::default_dir(), initialise_board_state, error);
  if (!store) {
    con_eprintf("kel2sim: %s\n", error.c_str());
    return 1;
  }
  SimBoard b(*store);
  StoreLock lock(*store);
  if (!b.hyl().load(node, *sys, scenario, seed, error)) {
    con_eprintf("kel2sim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int symbols(const std::vector<std::string>& words, std::uint32_t seed) {
  if (words.empty() || words.size() > 2) {
    con_eprintf("%s", kHylUsage);
    return 1;
  }
  // Made before the file is opened, since "wb" would empty an existing file even for a misspelt
  // scenario.
  auto sys = make(words.size() == 2 ? words[1] : "main", seed);
  if (!sys) return 1;
  std::FILE* f = std::fopen(words[0].c_str(), "wb");
  if (!f) {
    con_eprintf("kel2sim: cannot write %s\n", words[0].c_str());
    return 1;
  }
  const bool ok = std::fwrite(sys->symbols.data(), 1, sys->symbols.size(), f) == sys->symbols.size();
  // Closing can fail when buffered bytes are flushed, so it counts as a write error. It comes
  // first in the condition so that a short write still closes the file.
  if (std::fclose(f) != 0 || !ok) {
    con_eprintf("kel2sim: cannot write %s\n", words[0].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int kel2sim_hyl(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::uint32_t seed = 1;
  // The empty test must come first, because begin() + 1 is invalid on an empty vector.
  if (args.empty() || !split_seed({args.begin() + 1, args.end()}, words, seed)) {
    con_eprintf("%s", kHylUsage);
    return 1;
  }
  if (args[0] == "load") return load(words, seed);
  if (args[0] == "symbols") return symbols(words, seed);
  if (args[0] == "list" && words.empty()) {
    for (const HylScenario& s : hyl_scenarios()) con_printf("%-11s %s\n", s.name, s.description);
    return 0;
  }
  con_eprintf("%s", kHylUsage);
  return 1;
}

}  // namespace kel2::sim
