// The HYL analyser's structure walker on corrupted memory: the input is the
// target's memory from 0x80000000 (reads beyond it give 0), served through
// LURK's tpeek_source; the first entry runs, then every listing.  Nothing
// may hang (every walk is bounded, every command has a read budget) or read
// outside the analyser's own tables.  The pager's keys are 'x', which ends
// every listing but N at its first prompt.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace {

std::vector<std::uint8_t> image;

std::uint32_t image_peek(std::uint32_t addr) {
  const std::uint64_t off = (addr & ~3u) - 0x80000000u;
  std::uint32_t w = 0;
  for (std::uint32_t b = 0; b < 4; ++b)
    if (off + b < image.size()) w |= static_cast<std::uint32_t>(image[off + b]) << (8 * b);
  return w;
}

void no_reset() {}
int no_error() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static kel2::test::TempDir dir;
  if (chdir(dir.path().c_str()) != 0) std::abort();
  setenv("KEL2_KEYS", std::string(4000, 'x').c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kel2::lurk;
  if (size > 0x40000) return 0;
  kel2::sim::ScopedTestBoard tb;  // the platform: console, keys
  kel2::test::CapturedConsole con;
  lurk_reset_state();
  image.assign(data, data + size);
  tpeek_source = image_peek;
  hyl_reset = no_reset;
  hyl_error = no_error;
  hyl_budget = 1u << 16;
  if (hyl_first_entry())
    for (const char* cmd : {"i", "ob", "t", "s", "r", "m", "q", "lm", "n"}) hyl_command(cmd);
  lurk_reset_state();
  return 0;
}
