// SHOWREC's decoding speed on a 64 MB capt.bin of pseudo-random elements
// (every channel, register and direction), in MB of capt.bin per second,
// against copying the same file with cat on the same machine.
//
//   BM_CatCopy          cat capt.bin > copy.bin (the yardstick)
//   BM_PlainCopy        the same copy in-process, 128 KB reads and writes
//   BM_ShowrecProgram   the whole program: capt.bin to capt.log on disk
//   BM_ShowrecToNull    the decoding loop with the listing going to /dev/null
//   BM_CatListing       cat of the listing SHOWREC made: the least time the
//                       program can take to write it
//
// Times are wall-clock times per pass; MB/s count MB of capt.bin.
// vs_cat is the run's time per pass divided by the best time of cat for the
// same file; log_ratio is the size of the listing over the size of the input
// (the listing is about eleven times larger, and writing it is part of the
// program's work).  The files live in a fresh directory under $TMPDIR or
// /tmp and are removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/dosfile.h"
#include "board/platform.h"
#include "capture/captbin.h"
#include "programs/showrec/showrec.h"
#include "sim/sim_platform.h"
#include "tests/bench/floors.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kInputBytes = 64u << 20;

fs::path gDir;
fs::path gInput;
double gCatSeconds = 0;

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

double run_cat(const fs::path& from = gInput) {
  std::string cmd = "cat '" + from.string() + "' > '" + (gDir / "copy.bin").string() + "'";
  auto start = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void finish(benchmark::State& state, double seconds, std::uint64_t passes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(passes * kInputBytes));
  if (gCatSeconds > 0 && passes > 0)
    state.counters["vs_cat"] = seconds / static_cast<double>(passes) / gCatSeconds;
}

void BM_CatCopy(benchmark::State& state) {
  double total = 0;
  std::uint64_t passes = 0;
  for (auto _ : state) {
    double s = run_cat();
    if (s < 0) {
      state.SkipWithError("cat failed");
      return;
    }
    state.SetIterationTime(s);
    total += s;
    ++passes;
  }
  finish(state, total, passes);
}

void BM_CatListing(benchmark::State& state) {
  fs::path old = fs::current_path();
  fs::current_path(gDir);
  std::string prog = "showrec", arg = gInput.string();
  char* argv[] = {prog.data(), arg.data(), nullptr};
  int made = kel2::showrec_main(2, argv);
  fs::current_path(old);
  if (made != 0) {
    state.SkipWithError("showrec failed");
    return;
  }
  double total = 0;
  std::uint64_t passes = 0;
  for (auto _ : state) {
    double s = run_cat(gDir / "capt.log");
    if (s < 0) {
      state.SkipWithError("cat failed");
      return;
    }
    state.SetIterationTime(s);
    total += s;
    ++passes;
  }
  fs::remove(gDir / "capt.log");
  finish(state, total, passes);
}

void BM_PlainCopy(benchmark::State& state) {
  std::vector<char> buf(128 * 1024);
  double total = 0;
  std::uint64_t passes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::FILE* in = std::fopen(gInput.c_str(), "rb");
    std::FILE* out = std::fopen((gDir / "copy.bin").c_str(), "wb");
    if (!in || !out) {
      state.SkipWithError("cannot open the files");
      return;
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;) std::fwrite(buf.data(), 1, n, out);
    std::fclose(in);
    std::fclose(out);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
    ++passes;
  }
  finish(state, total, passes);
}

void BM_ShowrecProgram(benchmark::State& state) {
  fs::path old = fs::current_path();
  fs::current_path(gDir);
  std::string prog = "showrec", arg = gInput.string();
  char* argv[] = {prog.data(), arg.data(), nullptr};
  double total = 0;
  std::uint64_t passes = 0;
  for (auto _ : state) {
    fs::remove(gDir / "capt.log");  // a new file each pass, as cat writes one
    auto start = Clock::now();
    if (kel2::showrec_main(2, argv) != 0) {
      state.SkipWithError("showrec failed");
      break;
    }
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
    ++passes;
  }
  if (passes > 0) {
    state.counters["log_ratio"] = static_cast<double>(fs::file_size(gDir / "capt.log")) / kInputBytes;
    // The floor: cat writing the listing, in the same run.
    const double floor = kel2::bench::cat_seconds(gDir / "capt.log");
    const double per_pass = total / static_cast<double>(passes);
    state.SetLabel(kel2::bench::floor_label(kel2::bench::fmt("%.0f ms", per_pass * 1e3),
                                            kel2::bench::fmt("%.0f ms (cat writing the listing)", floor * 1e3),
                                            per_pass / floor));
  }
  fs::remove(gDir / "capt.log");
  fs::current_path(old);
  finish(state, total, passes);
}

void BM_ShowrecToNull(benchmark::State& state) {
  double total = 0;
  std::uint64_t passes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    kel2::FilePtr in = kel2::dos_fopen(gInput.string(), "rb");
    kel2::FilePtr log = kel2::dos_fopen("/dev/null", "wt");
    if (!in || !log) {
      state.SkipWithError("cannot open the files");
      return;
    }
    kel2::CaptBinReader reader(in.get());
    std::uint64_t n = 0;
    if (kel2::showrec_decode(reader, log.get(), &n) != kel2::SHOWREC_END) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(n);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
    ++passes;
  }
  finish(state, total, passes);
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

BENCHMARK(BM_CatCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_ShowrecProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ShowrecToNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_CatListing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ShowrecDotsToAPipe)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::setenv("KEL2_KEYS", "", 1);  // no terminal keyboard, never a key
  make_input();
  // The yardstick: the best of five copies with cat, after one to warm the cache.
  run_cat();
  gCatSeconds = 1e9;
  for (int i = 0; i < 5; ++i) gCatSeconds = std::min(gCatSeconds, run_cat());
  {
    kel2::sim::ScopedTestBoard board;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> null(std::fopen("/dev/null", "w"), std::fclose);
    kel2::con_redirect(null.get(), null.get());
    benchmark::RunSpecifiedBenchmarks();
    kel2::con_redirect(nullptr, nullptr);
  }
  benchmark::Shutdown();
  fs::remove_all(gDir);
  return 0;
}
