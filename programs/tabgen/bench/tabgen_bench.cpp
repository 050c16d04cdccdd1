// TABGEN throughput: a 10 MB load file generated in a temporary directory,
// converted by the whole program (reader, line writer, output file); MB/s of
// load file read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/tabgen/tabgen.h"
#include "tests/bench/floors.h"

namespace {

namespace fs = std::filesystem;

// Writes DATA records of 1024 words, ten words a line, up to `bytes` bytes.
std::size_t write_lod(const fs::path& p, std::size_t bytes) {
  std::FILE* f = std::fopen(p.c_str(), "w");
  if (!f) return 0;
  std::mt19937 rng(11);
  std::size_t written = static_cast<std::size_t>(std::fprintf(f, "_START BENCH 0000 0000\n\n"));
  for (unsigned rec = 0; written < bytes; ++rec) {
    written += static_cast<std::size_t>(std::fprintf(f, "_DATA P %04X\n", (rec * 1024) & 0xFFFF));
    for (int w = 0; w < 1024 && written < bytes; ++w)
      written += static_cast<std::size_t>(
          std::fprintf(f, "%06X%s", static_cast<unsigned>(rng() & 0xFFFFFF), w % 10 == 9 ? " \n" : " "));
    written += static_cast<std::size_t>(std::fprintf(f, "\n"));
  }
  written += static_cast<std::size_t>(std::fprintf(f, "_END 0000\n"));
  std::fclose(f);
  return written;
}

void BM_Tabgen10MB(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "tabgen-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("cannot make a temporary directory");
    return;
  }
  fs::path dir = tmpl, old = fs::current_path();
  std::size_t bytes = write_lod(dir / "big.lod", 10u << 20);
  if (bytes == 0) {
    state.SkipWithError("cannot write the load file");
    return;
  }
  fs::current_path(dir);
  std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::con_redirect(sink, sink);
  std::string a0 = "tabgen", a1 = "big";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  double seconds = 0;
  for (auto _ : state) {
    // Each pass writes a new file, as the floor's cat does.
    state.PauseTiming();
    fs::remove(dir / "big.i");
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (kel2::tabgen_main(2, argv) != 0) state.SkipWithError("tabgen failed");
    seconds += kel2::bench::seconds_since(t0);
  }
  kel2::con_redirect(nullptr, nullptr);
  std::fclose(sink);
  // The floor: cat writing a file of the table's size, in the same run.
  const auto out_bytes = fs::file_size(dir / "big.i");
  const double floor = kel2::bench::cat_write_seconds(dir, out_bytes);
  const double per_pass = seconds / static_cast<double>(state.iterations());
  state.SetLabel(kel2::bench::floor_label(kel2::bench::fmt("%.0f ms", per_pass * 1e3),
                                          kel2::bench::fmt("%.0f ms (cat writing the table's size)", floor * 1e3),
                                          per_pass / floor));
  fs::current_path(old);
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The line writer alone: 1M words of 7 bytes each in the load file's text
// (six digits and a separator), written to /dev/null; MB/s of that text.
void BM_TwfeedOnly(benchmark::State& state) {
  std::vector<std::uint32_t> words(1u << 20);
  std::mt19937 rng(11);
  for (auto& w : words) w = static_cast<std::uint32_t>(rng() & 0xFFFFFF);
  kel2::tabout = std::fopen("/dev/null", "w");
  if (!kel2::tabout) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state)
    for (std::size_t i = 0; i < words.size(); i += kel2::kLodWriterWords)
      kel2::twfeed(0, static_cast<std::uint16_t>(kel2::kLodWriterWords),
                   std::span<const std::uint32_t>(words.data() + i, kel2::kLodWriterWords));
  std::fclose(kel2::tabout);
  kel2::tabout = nullptr;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * words.size() * 7));
}

}  // namespace

BENCHMARK(BM_TwfeedOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tabgen10MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
