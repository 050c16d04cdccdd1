// Fuzz target of KELFLASH's command line and its reading of the load file:
// the input's first line is the options (words split at blanks), the rest
// is prog.lod.  KELFLASH runs with "prog" as its file on an in-memory board
// whose FPGA is not configured.  Whatever the input: the result is 0 or 1,
// and a dry run (-n) or a usage error never touches the board.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/kelflash/kelflash.h"
#include "sim/sim_platform.h"

namespace {

std::string g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = "/tmp/kelflash_fuzz_" + std::to_string(::getpid());
  std::filesystem::create_directories(g_dir);
  if (::chdir(g_dir.c_str()) != 0) std::abort();
  std::atexit([] { std::filesystem::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::string in(reinterpret_cast<const char*>(data), size);
  std::size_t nl = in.find('\n');
  std::string line = in.substr(0, nl == std::string::npos ? in.size() : nl);
  std::string file = nl == std::string::npos ? "" : in.substr(nl + 1);
  if (line.size() > 200) return 0;
  if (std::FILE* f = std::fopen("prog.lod", "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  std::vector<std::string> words = {"kelflash", "prog"};
  std::istringstream ws(line);
  for (std::string w; ws >> w && words.size() < 10;) words.push_back(w);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  kel2::con_redirect(sink, sink);
  kel2::sim::ScopedTestBoard tb;
  const std::uint64_t before = tb.state().bus.live.accesses;
  int r = kel2::kelflash::kelflash_main(static_cast<int>(words.size()), argv.data());
  kel2::con_redirect(nullptr, nullptr);
  if (r != 0 && r != 1) __builtin_trap();
  if (kel2::kelflash::dryrun && tb.state().bus.live.accesses != before) __builtin_trap();
  return 0;
}
