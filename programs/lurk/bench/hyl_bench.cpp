// The HYL analyser over the simulated link, on the generated system of 2000
// objects (kel2sim hyl's "big" scenario): TW's first entry, OB and T, with
// the simulated time each takes set against its wall time (counter
// sim_per_wall, simulated seconds per wall second; the goal is 30).  The
// floor, measured in the same run, is as many bare port reads of the board
// as the first entry made.  And the symbol table: loadsymbols of a file of
// 2510 records, and 100 000 lookups in it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"
#include "sim/hyl/hyl_system.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace {

using namespace kel2::lurk;

struct Session {
  Session() {
    tb.board().power_on();
    auto sys = kel2::sim::make_hyl_system("big", 1);
    std::string error;
    if (!sys || !tb.board().hyl().load(0, *sys, "big", 1, error)) std::abort();
    lurk_reset_state();
    linkbase = 0x150;
    compute_ports();
  }
  ~Session() { lurk_reset_state(); }
  kel2::sim::ScopedTestBoard tb;
  kel2::test::ScopedEnv keys{"KEL2_KEYS", std::string(100000, 'n')};
};

std::uint64_t g_entry_accesses = 0;

template <typename F>
void timed(benchmark::State& state, Session& s, F f, std::uint64_t* accesses = nullptr) {
  std::uint64_t sim_ns = 0, acc = 0;
  for (auto _ : state) {
    kel2::test::CapturedConsole con;
    const std::uint64_t t0 = s.tb.board().now_ns(), a0 = s.tb.state().bus.live.accesses;
    f();
    sim_ns += s.tb.board().now_ns() - t0;
    acc = s.tb.state().bus.live.accesses - a0;
  }
  if (accesses) *accesses = acc;
  state.counters["sim_per_wall"] =
      benchmark::Counter(static_cast<double>(sim_ns) * 1e-9, benchmark::Counter::kIsRate);
  state.counters["port_accesses"] = static_cast<double>(acc);
}

void BM_Hyl_FirstEntry2000(benchmark::State& state) {
  Session s;
  timed(
      state, s,
      [] {
        hyl_firstentry = true;
        hyl_first_entry();
      },
      &g_entry_accesses);
  state.counters["objects"] = static_cast<double>(objdir.size());
}
BENCHMARK(BM_Hyl_FirstEntry2000)->Unit(benchmark::kMillisecond);

void BM_Hyl_Objects2000(benchmark::State& state) {
  Session s;
  {
    kel2::test::CapturedConsole con;
    hyl_first_entry();
  }
  timed(state, s, [] { hyl_command("ob"); });
}
// A fixed count: each run pages about 100 times, and the key script that
// answers "-- More --" must not run out however fast the machine is.
BENCHMARK(BM_Hyl_Objects2000)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Hyl_Tasks2000(benchmark::State& state) {
  Session s;
  {
    kel2::test::CapturedConsole con;
    hyl_first_entry();
  }
  timed(state, s, [] { hyl_command("t"); });
}
BENCHMARK(BM_Hyl_Tasks2000)->Unit(benchmark::kMillisecond)->Iterations(50);

// The floor: as many bare port reads as the first entry made.
void BM_Floor_PortReads(benchmark::State& state) {
  Session s;
  const std::uint64_t n = g_entry_accesses ? g_entry_accesses : 1000000;
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) sum += kel2::port_in(0x152);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["port_accesses"] = static_cast<double>(n);
}
BENCHMARK(BM_Floor_PortReads)->Unit(benchmark::kMillisecond);

// 2510 records with names of 1 to 19 characters, in no order; target reads
// served by a stand-in so only the table's own work is measured.
std::uint32_t no_mark(std::uint32_t) { return 0; }

std::string write_table(std::vector<std::string>& names) {
  static kel2::test::TempDir dir;
  std::string path = dir.path() + "/big.tab";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (std::uint32_t i = 0; i < 2510; ++i) {
    char name[20] = {};
    std::snprintf(name, sizeof name, "s%u_%x", (i * 7919u) % 2510u, i * 2654435761u);
    names.emplace_back(name);
    std::fwrite(name, 1, 20, f);
    const std::uint8_t rest[6] = {0, 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0};
    std::fwrite(rest, 1, 6, f);
  }
  std::fclose(f);
  return path;
}

void BM_Symbols_Load2510(benchmark::State& state) {
  kel2::sim::ScopedTestBoard tb;
  lurk_reset_state();
  tpeek_source = no_mark;
  std::vector<std::string> names;
  const std::string path = write_table(names);
  for (auto _ : state) {
    kel2::test::CapturedConsole con;
    loadsymbols(std::string_view(path));
  }
  state.counters["records"] = static_cast<double>(symtab.size());
  lurk_reset_state();
}
BENCHMARK(BM_Symbols_Load2510)->Unit(benchmark::kMicrosecond);

void BM_Symbols_Lookups100k(benchmark::State& state) {
  kel2::sim::ScopedTestBoard tb;
  lurk_reset_state();
  tpeek_source = no_mark;
  std::vector<std::string> names;
  const std::string path = write_table(names);
  {
    kel2::test::CapturedConsole con;
    loadsymbols(std::string_view(path));
  }
  for (auto _ : state) {
    std::uint32_t found = 0, v = 0;
    for (std::uint32_t i = 0; i < 100000; ++i) found += hyl_symbol_lookup(names[i % names.size()].c_str(), v);
    benchmark::DoNotOptimize(found);
    if (found != 100000) state.SkipWithError("a lookup missed");
  }
  lurk_reset_state();
}
BENCHMARK(BM_Symbols_Lookups100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
