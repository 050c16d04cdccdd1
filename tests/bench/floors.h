// Floors for the benchmarks, measured in the same run as the figure they
// are set against: the time `cat` needs to write a file of a given size,
// and a wall clock.  Each benchmark that has a floor puts its figure, the
// floor and their ratio in its label as "figure|floor|ratio", which
// scripts/bench prints as one table.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kel2::bench {

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds `cat` takes to copy `from` to a new file in the same directory,
// best of `runs`.
inline double cat_seconds(const std::filesystem::path& from, int runs = 3) {
  const std::filesystem::path to = from.string() + ".catcopy";
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    std::filesystem::remove(to);
    std::string cmd = "cat '" + from.string() + "' > '" + to.string() + "'";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    best = std::min(best, seconds_since(t0));
  }
  std::filesystem::remove(to);
  return best;
}

// Seconds `cat` takes to write a file of `bytes` bytes (of text lines) in
// `dir`, best of `runs`.
inline double cat_write_seconds(const std::filesystem::path& dir, std::uint64_t bytes, int runs = 3) {
  const std::filesystem::path in = dir / "floor.txt";
  {
    std::FILE* f = std::fopen(in.c_str(), "w");
    if (!f) return -1;
    const std::string line = "\t  0x12,0x34,0x56,0x78,0x9a,0xbc,0xde,0xf0,0x11,0x22,0x33,0x44,\n  ";
    for (std::uint64_t n = 0; n < bytes;) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(line.size(), bytes - n));
      std::fwrite(line.data(), 1, k, f);
      n += k;
    }
    std::fclose(f);
  }
  double s = cat_seconds(in, runs);
  std::filesystem::remove(in);
  return s;
}

// "figure|floor|ratio" for a benchmark's label.
inline std::string floor_label(const std::string& figure, const std::string& floor, double ratio,
                               const char* ratio_unit = "x") {
  char r[64];
  std::snprintf(r, sizeof r, "%.2f%s", ratio, ratio_unit);
  return figure + "|" + floor + "|" + r;
}

inline std::string fmt(const char* format, double v) {
  char b[64];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

}  // namespace kel2::bench
