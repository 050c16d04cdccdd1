// Chooses the backend from KEL2_BOARD and runs a program on it.
#include <cstdio>
#include <cstring>

#include "board/hw_backend.h"
#include "board/keyboard.h"
#include "board/platform.h"
#include "board/program_help.h"
#include "board/trace.h"
#include "sim/sim_platform.h"

namespace kel2 {

// Builds the whole chain in a local pointer and installs it last, so a bad setting or an
// unopenable trace file returns false with no platform installed.
bool platform_open_from_environment() {
  std::string which = env_lookup("KEL2_BOARD").value_or("sim");
  std::unique_ptr<Platform> p;
  // Unset and empty both select the simulator: value_or covers the first, which.empty() the
  // second.
  if (which == "sim" || which.empty()) {
    p = sim::make_sim_platform();
  } else if (which == "hw") {
    p = make_hw_platform();
  } else {
    con_eprintf("KEL2_BOARD=%s: the board backend must be sim or hw\n", which.c_str());
    return false;
  }
  if (auto trace = env_lookup("KEL2_TRACE"); trace && !trace->empty()) {
    std::string error;
    std::FILE* f = open_trace_file(*trace, error);
    if (!f) {
      con_eprintf("KEL2_TRACE=%s: cannot open the trace file: %s\n", trace->c_str(), error.c_str());
      return false;
    }
    // The tracer takes over the chosen backend and replaces it in p, so calls reach the tracer
    // first.
    p = make_tracing_platform(std::move(p), f, env_lookup("KEL2_TRACE_TIME").value_or("") == "1");
  }
  platform_install(std::move(p));
  return true;
}

// Help is answered before the environment is checked, so it works even with a bad KEL2_BOARD.
int run_program(int argc, char** argv, int (*program_main)(int, char**), const ProgramHelp& help) {
  if (answer_help_or_version(help, argc, argv, stdout)) return 0;
  set_program_name(help.name);
  if (!check_key_environment()) return 1;
  if (!platform_open_from_environment()) return 1;
  int code = program_main(argc, argv);
  prog_exit(code);
}

}  // namespace kel2
