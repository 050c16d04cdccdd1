// LURK's readers of outside input: the command line (the first line of the
// input, split at blanks) and the command lines typed at the prompt (the
// rest), run against a simulated board whose root runs its ROM monitor.
//
// Commands that start other programs (SYS, LIST) are not run, file names
// with a directory are not opened (RUN of a device would never end), and
// counts and lengths are cut to three characters so that one input stays
// a short run; everything else is taken as typed.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "programs/lurk/lurk.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace {

std::string bounded(const std::string& line) {
  std::istringstream in(line);
  std::string tok, out;
  int i = 0;
  while (in >> tok) {
    if (i >= 2 && tok.size() > 3) tok.resize(3);
    out += (i ? " " : "") + tok;
    ++i;
  }
  return out;
}

bool allowed(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (strcasecmp(cmd.c_str(), "sys") == 0 || strcasecmp(cmd.c_str(), "list") == 0) return false;
  bool file_cmd = strcasecmp(cmd.c_str(), "rf") == 0 || strcasecmp(cmd.c_str(), "epr") == 0 ||
                  strcasecmp(cmd.c_str(), "run") == 0;
  return !(file_cmd && line.find_first_of("/\\:") != std::string::npos);
}

}  // namespace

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
  using namespace kel2::lurk;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l) && lines.size() < 40;) lines.push_back(l);
  if (lines.empty()) return 0;

  kel2::sim::ScopedTestBoard tb;
  kel2::test::set_options(tb, {"tnet_boot_0=rom", "tnet_node_1=t425:0", "tnet_boot_1=rom", "tnet_wire=0.1-1.0"});
  tb.board().power_on();
  kel2::test::CapturedConsole con;
  lurk_reset_state();
  std::vector<std::string> args{"lurk", "-l150"};
  std::istringstream a(lines[0]);
  for (std::string t; a >> t && args.size() < 12;) args.push_back(t);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  if (lurk_startup(static_cast<int>(argv.size()), argv.data()) < 0) {
    for (std::size_t i = 1; i < lines.size() && !exitflag; ++i) {
      if (!allowed(lines[i])) continue;
      set_line(bounded(lines[i]).c_str());
      run_line();
    }
    lurk_exit();
  }
  lurk_reset_state();
  return 0;
}
