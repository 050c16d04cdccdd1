// LURK's readers of outside input: the command line (the first line of the
// input) and the command lines typed at the prompt (the rest), run as
// lurk_input_replay.h describes, which also says how each input is kept a
// short run.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "programs/lurk/fuzz/lurk_input_replay.h"
#include "tests/unit/test_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static kel2::test::TempDir dir;
  if (chdir(dir.path().c_str()) != 0) std::abort();
  setenv("PATH", "", 1);
  unsetenv("TRANSPUTER");
  unsetenv("LURKHI");
  unsetenv("KEL2_PRN");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kel2::lurk::fuzz::replay_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
