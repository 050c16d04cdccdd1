// LURK's readers of files: RF (with and without a limit), EPR on a 16-bit
// target and RUN, each given the input as the file, against ROM monitors.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/lurk/lurk.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static kel2::test::TempDir dir;
  if (chdir(dir.path().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kel2::lurk;
  if (std::FILE* f = std::fopen("in.bin", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  kel2::sim::ScopedTestBoard tb;
  kel2::test::set_options(
      tb, {"tnet_boot_0=rom", "tnet_node_1=t2", "tnet_boot_1=rom", "adapter2=200", "adapter2_node=1.0"});
  tb.board().power_on();
  kel2::test::CapturedConsole con;
  lurk_reset_state();
  linkbase = 0x150;
  compute_ports();
  for (const char* line : {"rf in.bin %100", "rf in.bin %100 3", "rf in.bin %100 1g", "run in.bin"}) {
    set_line(line);
    run_line();
  }
  // A T2 on the second adapter for EPR.
  lurk_reset_state();
  linkbase = 0x200;
  compute_ports();
  wordsize = 2, proctype = 2, linkwidth = 2, mostneg = 0x8000;
  set_line("epr in.bin");
  run_line();
  lurk_reset_state();
  return 0;
}
