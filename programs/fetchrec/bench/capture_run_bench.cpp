// The capture run's bulk transfers on the simulated board's state file, as
// users run them:
//   BM_Linkboot4MB     LINKBOOT of hello.btl with bytes appended to 4 MB
//                      (the toolset's network loader takes them)
//   BM_Fetchrec4MB     FETCHREC of a 4 MB capture held in the root's memory
// each as wall time against the card's simulated time (goal: 30x faster),
// and that simulated time against the link floor, bytes x link_byte_ns
// (the *_SlowLink forms use a link slower than the PC's polling, 10 us a
// byte, where the link sets the pace);
//   BM_BusPlay         kel2sim bus play's cycles per second of wall time
//   BM_Capt2vcd        capt2vcd of a 4 MB capt.bin against cat of the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "capture/captbin.h"
#include "programs/capt2vcd/capt2vcd.h"
#include "programs/fetchrec/fetchrec.h"
#include "programs/linkboot/linkboot.h"
#include "sim/board_state.h"
#include "sim/bus_traffic.h"
#include "sim/models/transputer.h"
#include "sim/programs/capture_code.h"
#include "sim/programs/tprograms.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/state_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// 4,194,304 bytes.
constexpr std::size_t k4MB = 4u << 20;

// A board in a state file of its own, opened as the programs open it.
struct FileBoard {
  // Members are torn down by hand in the destructor, because the console, the platform and the
  // current directory are process-wide and must be put back in order.
  fs::path dir;
  std::unique_ptr<kel2::sim::StateStore> store;
  std::unique_ptr<kel2::sim::SimBoard> board;
  std::unique_ptr<kel2::Platform> previous;
  std::FILE* null = nullptr;
  explicit FileBoard(const std::string& name) {
    // The process id keeps two benchmark runs at the same time out of each other's directory.
    dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("KEL2_SIM_DIR", (dir / "board").c_str(), 1);
    ::setenv("KELQRAM", "CC00", 1);
    ::setenv("KEL2_KEYS", "", 1);
    std::string error;
    // This is the same path that KEL2_SIM_DIR names above, so options and memory set through
    // `board` are what the benchmarked programs find when they run.
    store = kel2::sim::StateStore::open((dir / "board").string(), kel2::sim::initialise_board_state, error);
    board = std::make_unique<kel2::sim::SimBoard>(*store);
    // From here platform() is the simulated one, and its now_us supplies the card's time for the
    // figures. The platform it replaces is kept for the destructor.
    previous = kel2::platform_install(kel2::sim::make_sim_platform());
    null = std::fopen("/dev/null", "w");
    kel2::con_redirect(null, null);
    // The programs read and write big.btl and capt.bin by bare name, so a FileBoard has to exist
    // before those files are made.
    fs::current_path(dir);
  }
  ~FileBoard() {
    // The console must let go of `null` before it is closed.
    kel2::con_redirect(nullptr, nullptr);
    std::fclose(null);
    kel2::platform_install(std::move(previous));
    // The board was built on *store, so it goes first.
    board.reset();
    store.reset();
    // Leaves the directory before it is deleted.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
  }
  kel2::sim::BoardState& state() { return store->state(); }
  void set(const std::vector<std::string>& opts) {
    std::string err;
    kel2::sim::StoreLock lock(*store);
    // A refused option aborts, since the figures would otherwise describe a different set-up.
    if (!board->options().apply(store->state(), opts, err)) std::abort();
  }
};

// `wall` (seconds) and `sim_ns` are sums over all iterations, while `floor_ns` is for one run,
// hence the divisions by n. The label is three fields split by "|": the figure, its reference and
// the ratio. At 1000 ns a byte the floor for 4 MB is 4194 ms.
void report(benchmark::State& state, double wall, double sim_ns, double floor_ns, std::size_t bytes) {
  const double n = static_cast<double>(state.iterations());
  char fig[64], flo[96], rat[96];
  std::snprintf(fig, sizeof fig, "%.0f ms", wall / n * 1e3);
  std::snprintf(flo, sizeof flo, "%.0f ms simulated; link floor %.0f ms", sim_ns / n / 1e6, floor_ns / 1e6);
  std::snprintf(rat, sizeof rat, "%.1fx faster; sim/floor %.2f", sim_ns / n / 1e9 / (wall / n),
                sim_ns / n / floor_ns);
  state.SetLabel(std::string(fig) + "|" + flo + "|" + rat);
  // Both are sums over the same iterations, so the count cancels out.
  state.counters["sim/wall"] = sim_ns / 1e9 / wall;
  state.counters["sim/floor"] = sim_ns / n / floor_ns;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Writes the 4 MB boot file once, then times whole linkboot_main calls by wall clock and by
// simulated clock.
void linkboot(benchmark::State& state, std::uint32_t byte_ns) {
  FileBoard b("linkboot_bench");
  b.set({"link_byte_ns=" + std::to_string(byte_ns)});
  {
    std::ifstream in(std::string(KEL2_REALWORLD_DIR) + "/hello.btl", std::ios::binary);
    std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Brings the file to exactly 4 MB, the size the floor below is computed from.
    f.resize(k4MB, 0x11);
    std::ofstream("big.btl", std::ios::binary).write(f.data(), static_cast<long>(f.size()));
  }
  // The entry point takes char**, so the arguments are writable arrays and not string literals.
  char prog[] = "linkboot", arg[] = "big.btl";
  char* argv[] = {prog, arg, nullptr};
  double wall = 0, sim_ns = 0;
  int code = 0;
  for (auto _ : state) {
    const std::uint64_t t_sim = kel2::platform().now_us();
    auto t0 = Clock::now();
    // OR-ing the codes keeps a failure from any iteration.
    code |= kel2::linkboot::linkboot_main(2, argv);
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
    // now_us counts microseconds; the factor makes them nanoseconds.
    sim_ns += static_cast<double>(kel2::platform().now_us() - t_sim) * 1000;
  }
  if (code != 0) state.SkipWithError("LINKBOOT failed");
  report(state, wall, sim_ns, static_cast<double>(k4MB) * byte_ns, k4MB);
}

void BM_Linkboot4MB(benchmark::State& state) { linkboot(state, 1000); }
// Two iterations are fixed here instead of letting the library repeat the run until its minimum
// time is reached.
BENCHMARK(BM_Linkboot4MB)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_Linkboot4MB_SlowLink(benchmark::State& state) { linkboot(state, 10000); }
BENCHMARK(BM_Linkboot4MB_SlowLink)->Unit(benchmark::kMillisecond)->Iterations(2);

// Puts a finished capture into the simulated root's memory before each iteration and times the
// fetch alone.
void fetchrec(benchmark::State& state, std::uint32_t byte_ns) {
  FileBoard b("fetchrec_bench");
  b.set({"link_byte_ns=" + std::to_string(byte_ns), "t_ext_kb=4096"});
  // The fixed seed gives the same capture bytes on every run of the benchmark.
  std::mt19937 rng(3);
  double wall = 0, sim_ns = 0;
  int code = 0;
  const std::uint32_t used = static_cast<std::uint32_t>(k4MB - 4);  // with the count: 4 MB on the link
  for (auto _ : state) {
    // Filling 4 MB byte by byte must not count as fetch time. The lock lasts for the inner block
    // only, so it is released before fetchrec_main runs.
    state.PauseTiming();
    {
      // A full root memory as a long capture leaves it, the capture code
      // running and armed.
      kel2::sim::StoreLock lock(*b.store);
      auto& s = b.state();
      for (std::uint32_t i = 0; i < used; ++i)
        b.board->t425().set_mem_byte(kel2::sim::kCaptDataAt + i, rng() & 0xFF);
      s.t425.live.node[0].program = static_cast<std::uint32_t>(kel2::sim::TProgram::capture);
      s.t425.live.node[0].in_reset = 0;
      // Clears what the previous iteration left; phase and used have to be set after this or they
      // would be wiped.
      s.runtools.code.live = {};
      s.runtools.code.live.phase = kel2::sim::CaptPhase::armed;
      s.runtools.code.live.used = used;
    }
    state.ResumeTiming();
    const std::uint64_t t_sim = kel2::platform().now_us();
    auto t0 = Clock::now();
    // argv is null, so fetchrec_main must not look at it when argc is 1.
    code |= kel2::fetchrec::fetchrec_main(1, nullptr);
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
    sim_ns += static_cast<double>(kel2::platform().now_us() - t_sim) * 1000;
  }
  // The file holds the data without the four count bytes, so it must be 4,194,300 bytes long.
  if (code != 0 || fs::file_size("capt.bin") != used) state.SkipWithError("FETCHREC failed");
  report(state, wall, sim_ns, static_cast<double>(k4MB) * byte_ns, k4MB);
}

void BM_Fetchrec4MB(benchmark::State& state) { fetchrec(state, 1000); }
BENCHMARK(BM_Fetchrec4MB)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_Fetchrec4MB_SlowLink(benchmark::State& state) { fetchrec(state, 10000); }
BENCHMARK(BM_Fetchrec4MB_SlowLink)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BusPlay(benchmark::State& state) {
  FileBoard b("busplay_bench");
  // Generated once outside the loop, so only the playing is timed.
  const auto cycles = kel2::sim::generate_bus_traffic(200000, 100000, 1);
  for (auto _ : state) kel2::sim::play_bus_cycles(*b.store, cycles);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cycles.size()));
}
BENCHMARK(BM_BusPlay)->Unit(benchmark::kMillisecond);

// capt2vcd of a 4 MB capture against cat copying the same file.
void BM_Capt2vcd(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("capt2vcd_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "capt.bin";
  {
    std::vector<std::uint8_t> bytes;
    std::mt19937 rng(6);
    std::vector<kel2::CaptElem> elems(kel2::CAPT_BLOCK_ELEMS);
    // Adds whole blocks until 4 MB is reached, the time rising by 5 a block. The last block may
    // overshoot; the resize below cuts it, so the file can end inside a block.
    for (std::uint32_t t = 0; bytes.size() < k4MB; t += 5) {
      for (auto& e : elems) {
        std::uint32_t r = rng();
        // One random draw supplies both bytes of an element, from its lowest 16 bits.
        e = kel2::capt_elem(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8));
      }
      kel2::captbin_encode_block(bytes, t, elems);
    }
    bytes.resize(k4MB);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(k4MB));
  }
  const std::string cat = "cat '" + in.string() + "' > '" + (dir / "copy.bin").string() + "'";
  // Starts far above any real time so that the first copy replaces it. The best of five is kept,
  // as the run least disturbed by other work; each includes starting a shell.
  double best_cat = 1e9, wall = 0;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    if (std::system(cat.c_str()) != 0) state.SkipWithError("cat failed");
    best_cat = std::min(best_cat, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::FILE* f = std::fopen(in.c_str(), "rb");
    std::FILE* out = std::fopen((dir / "out.vcd").c_str(), "wb");
    std::uint64_t n = 0;
    kel2::capt_to_vcd(f, out, n);
    // Closing inside the timed stretch counts the flush of buffered output.
    std::fclose(out);
    std::fclose(f);
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  fs::remove_all(dir);
  // The mean over the iterations, set against cat's best. At 0.5 s a pass the figure is 4.0 / 0.5
  // = 8.0 MB/s; with cat at 0.01 s the ratio reads 50.0x.
  const double per = wall / static_cast<double>(state.iterations());
  char fig[64], flo[64], rat[32];
  std::snprintf(fig, sizeof fig, "%.1f MB/s", 4.0 / per);
  std::snprintf(flo, sizeof flo, "%.1f MB/s (cat of the same file)", 4.0 / best_cat);
  std::snprintf(rat, sizeof rat, "%.1fx cat's time", per / best_cat);
  state.SetLabel(std::string(fig) + "|" + flo + "|" + rat);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k4MB));
}
BENCHMARK(BM_Capt2vcd)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the benchmarks registered above and accepts the library's own flags.
BENCHMARK_MAIN();
