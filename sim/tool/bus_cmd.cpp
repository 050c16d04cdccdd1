/*
 * Plays bus cycles on the stored board, either parsed from a script file or generated from a
 * count, a rate and a seed. The arguments are checked and the whole list of cycles is built before
 * the state store is opened, so a bad script or number ends the command with status 1 before any
 * cycle runs. Both forms then share one path, which installs a simulated platform, plays the list
 * and puts the previous platform back.
 */
#include "sim/tool/bus_cmd.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "board/platform.h"
#include "board/trace.h"
#include "sim/bus_traffic.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/state_store.h"

namespace kel2::sim {
namespace {

const char kBusUsage[] = "usage: kel2sim bus play FILE, or bus gen COUNT RATE_HZ [seed=S]\n";

// Accepts decimal digits only, over the whole string: "12x" stops before its end and fails, as do
// an empty string, a sign and a value beyond 64 bits.
bool parse_u64(const std::string& t, std::uint64_t& v) {
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  return !t.empty() && r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

int play(const std::vector<BusCycle>& cycles) {
  std::string error;
  auto store = StateStore::open(StateStore::default_dir(), initialise_board_state, error);
  if (!store) {
    con_eprintf("kel2sim: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<Platform> p = make_sim_platform();
  if (auto path = env_lookup("KEL2_TRACE")) {
    std::FILE* f = open_trace_file(*path, error);
    if (!f) {
      con_eprintf("KEL2_TRACE: cannot open %s: %s\n", path->c_str(), error.c_str());
      return 1;
    }
    p = make_tracing_platform(std::move(p), f);
  }
  auto previous = platform_install(std::move(p));
  play_bus_cycles(*store, cycles);
  // Must come before the swap below, after which platform() would be the previous one.
  platform().shutdown();
  platform_install(std::move(previous));
  // back() on an empty list is undefined, hence the separate message.
  if (!cycles.empty())
    con_printf("played %zu bus cycles, the last at %llu us\n", cycles.size(),
               static_cast<unsigned long long>(cycles.back().t_us));
  else con_printf("played 0 bus cycles\n");
  return 0;
}

}  // namespace

int cmd_bus(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "play") {
    struct stat sb;
    // A directory can open as a stream and then read as empty text, so it is refused here. A
    // missing path fails stat and is reported by the open below.
    if (::stat(args[1].c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
      con_eprintf("kel2sim: %s is not a regular file\n", args[1].c_str());
      return 1;
    }
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
      con_eprintf("kel2sim: cannot open %s\n", args[1].c_str());
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<BusCycle> cycles;
    std::string error;
    if (!parse_bus_script(text.str(), cycles, error)) {
      con_eprintf("kel2sim: %s: %s\n", args[1].c_str(), error.c_str());
      return 1;
    }
    return play(cycles);
  }
  if ((args.size() == 3 || args.size() == 4) && args[0] == "gen") {
    std::uint64_t count = 0, rate = 0, seed = 1;
    // The seed stays 1 unless a fourth argument gives it; a bare "seed=" fails because its number
    // is empty.
    if (!parse_u64(args[1], count) || count > kMaxBusCycles || !parse_u64(args[2], rate) || rate == 0 ||
        rate > 100'000'000 ||
        (args.size() == 4 && (args[3].rfind("seed=", 0) != 0 || !parse_u64(args[3].substr(5), seed)))) {
      con_eprintf("kel2sim: bus gen takes COUNT (0..%zu), RATE_HZ (1..100000000) and seed=S\n", kMaxBusCycles);
      return 1;
    }
    return play(generate_bus_traffic(count, static_cast<double>(rate), seed));
  }
  con_eprintf("%s", kBusUsage);
  return 1;
}

}  // namespace kel2::sim
