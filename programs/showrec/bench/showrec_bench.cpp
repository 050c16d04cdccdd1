// SHOWREC's speed on a 64 MB capt.bin of pseudo-random elements (every
// channel, register and direction; its listing is about 830 MB), against
// its floor measured in the same run: `cat` writing that listing to the
// same destination.  Each pass runs SHOWREC and then the floor, so both
// see the same machine; the label gives the median times, the median ratio
// and the range of the per-pass ratios, and the load average before and
// after.
//
//   BM_ShowrecToFile/-1   the whole program: capt.bin to capt.log on disk,
//                         against `cat capt.log > copy` in the same directory
//   BM_ShowrecToFile/N    the decoding loop with N workers to a file there
//                         (0: the caller formats alone; 1: as on two cores)
//   BM_ShowrecToNull/N    the decoding loop to /dev/null, against
//                         `cat capt.log > /dev/null`
//   BM_ShowrecDotsToAPipe the writes the progress dots make on a pipe
//
// The files live in a fresh directory under $TMPDIR or /tmp and are
// removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/dosfile.h"
#include "board/platform.h"
#include "capture/captbin.h"
#include "programs/showrec/listing_pipeline.h"
#include "programs/showrec/showrec.h"
#include "sim/sim_platform.h"
#include "tests/bench/floors.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kInputBytes = 64u << 20;
constexpr int kProgramWorkers = -1;  // the argument for the whole program

fs::path gDir;
fs::path gInput;
fs::path gListing;  // the listing, kept for the floors

void make_input() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/showrec_bench.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  gDir = name.data();
  gInput = gDir / "capt.bin";
  gListing = gDir / "listing.txt";

  std::vector<std::uint8_t> bytes;
  bytes.reserve(kInputBytes);
  std::mt19937 rng(6);
  std::vector<kel2::CaptElem> elems(kel2::CAPT_BLOCK_ELEMS);
  for (std::uint32_t t = 0; bytes.size() < kInputBytes; t += 40) {
    for (auto& e : elems) {
      std::uint32_t r = rng();
      e = kel2::capt_elem(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8));
    }
    kel2::captbin_encode_block(bytes, t, elems);
  }
  bytes.resize(kInputBytes);  // the last block is cut short, as at the end of a run
  std::FILE* f = std::fopen(gInput.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror("capt.bin");
    std::exit(1);
  }
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one;
  f >> one;
  return one.empty() ? "?" : one;
}

// Seconds of `cat` copying the listing to `to`; a file there is removed
// first, as each pass of SHOWREC makes its listing anew.
double cat_listing(const fs::path& to) {
  if (to != "/dev/null") fs::remove(to);
  std::string cmd = "cat '" + gListing.string() + "' > '" + to.string() + "'";
  auto start = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return kel2::bench::seconds_since(start);
}

// SHOWREC once, to `to` (capt.log in gDir for the whole program).
double run_showrec(int workers, const fs::path& to) {
  if (to != "/dev/null") fs::remove(to);
  auto start = Clock::now();
  if (workers == kProgramWorkers) {
    std::string prog = "showrec", arg = gInput.string();
    char* argv[] = {prog.data(), arg.data(), nullptr};
    if (kel2::showrec_main(2, argv) != 0) return -1;
  } else {
    kel2::FilePtr in = kel2::dos_fopen(gInput.string(), "rb");
    std::FILE* log = std::fopen(to.c_str(), "w");
    if (!in || !log) return -1;
    kel2::CaptBinReader reader(in.get(), 1024 * 1024);
    int r = kel2::showrec_decode(reader, log, nullptr, static_cast<unsigned>(workers));
    if (std::fclose(log) != 0 || r != kel2::SHOWREC_END) return -1;
  }
  return kel2::bench::seconds_since(start);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Passes of SHOWREC, each followed by its floor; the label as scripts/bench
// shows it.
void against_floor(benchmark::State& state, const fs::path& to, const fs::path& floor_to, const char* floor_name) {
  const int workers = static_cast<int>(state.range(0));
  const std::string load_before = load_average();
  std::vector<double> times, floors, ratios;
  for (auto _ : state) {
    const double s = run_showrec(workers, to);
    const double f = cat_listing(floor_to);
    if (s < 0 || f <= 0) {
      state.SkipWithError("showrec or cat failed");
      return;
    }
    state.SetIterationTime(s);
    times.push_back(s);
    floors.push_back(f);
    ratios.push_back(s / f);
  }
  if (to != "/dev/null") fs::remove(to);
  if (floor_to != "/dev/null") fs::remove(floor_to);
  state.SetBytesProcessed(static_cast<std::int64_t>(times.size() * kInputBytes));
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  char ratio[128];
  std::snprintf(ratio, sizeof ratio, "%.2fx (%.2f-%.2f over %zu passes, load %s-%s)", median(ratios), *lo, *hi,
                ratios.size(), load_before.c_str(), load_average().c_str());
  state.SetLabel(kel2::bench::fmt("%.0f ms", median(times) * 1e3) + "|" +
                 kel2::bench::fmt("%.0f ms ", median(floors) * 1e3) + floor_name + "|" + ratio);
}

void BM_ShowrecToFile(benchmark::State& state) {
  const fs::path to = state.range(0) == kProgramWorkers ? gDir / "capt.log" : gDir / "decoded.log";
  against_floor(state, to, gDir / "copy.log", "(cat writing the listing to a file)");
}

void BM_ShowrecToNull(benchmark::State& state) {
  against_floor(state, "/dev/null", "/dev/null", "(cat writing the listing to /dev/null)");
}

// The progress dots to a pipe: the console is a stream with a pipe's
// buffer that counts the writes it makes; the listing goes to /dev/null.
ssize_t count_write(void* cookie, const char*, std::size_t size) {
  ++*static_cast<std::uint64_t*>(cookie);
  return static_cast<ssize_t>(size);
}

void BM_ShowrecDotsToAPipe(benchmark::State& state) {
  std::uint64_t writes = 0, elements = 0;
  for (auto _ : state) {
    writes = 0;
    cookie_io_functions_t io{nullptr, count_write, nullptr, nullptr};
    std::FILE* console = fopencookie(&writes, "w", io);
    std::setvbuf(console, nullptr, _IOFBF, 4096);  // what stdout gets on a pipe
    kel2::con_redirect(console, console);
    kel2::FilePtr in = kel2::dos_fopen(gInput.string(), "rb");
    kel2::FilePtr log = kel2::dos_fopen("/dev/null", "wt");
    kel2::CaptBinReader reader(in.get());
    kel2::showrec_decode(reader, log.get(), &elements);
    std::FILE* null = std::fopen("/dev/null", "w");
    kel2::con_redirect(null, null);
    std::fclose(console);
  }
  state.SetLabel(std::to_string(writes) + " writes|" + std::to_string(elements / 256) + " dots|");
}

BENCHMARK(BM_ShowrecToFile)
    ->Arg(kProgramWorkers)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseManualTime();
BENCHMARK(BM_ShowrecToNull)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_ShowrecDotsToAPipe)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::setenv("KEL2_KEYS", "", 1);  // no terminal keyboard, never a key
  make_input();
  const fs::path old = fs::current_path();
  fs::current_path(gDir);  // the program writes capt.log here
  {
    kel2::sim::ScopedTestBoard board;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> null(std::fopen("/dev/null", "w"), std::fclose);
    kel2::con_redirect(null.get(), null.get());
    // The listing the floors copy, made once ahead.
    if (run_showrec(0, gListing) < 0) {
      std::fprintf(stderr, "showrec failed\n");
      return 1;
    }
    benchmark::AddCustomContext("default workers", std::to_string(kel2::ListingPipeline::default_workers()));
    benchmark::RunSpecifiedBenchmarks();
    kel2::con_redirect(nullptr, nullptr);
  }
  benchmark::Shutdown();
  fs::current_path(old);
  fs::remove_all(gDir);
  return 0;
}
