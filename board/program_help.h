// --help and --version of every program, built from one small table per
// program so that the texts name exactly what the program takes.
//
//   constexpr kel2::HelpOption kOptions[] = {{"-run", "start the program after loading"}};
//   constexpr kel2::ProgramHelp kHelp{
//       .name = "hostboot", .usage = "Use: HOSTBOOT filename[.lod] <-run>",
//       .summary = "Loads a DSP program ...", .options = kOptions, .reaches = kel2::kBoard};
//   int main(int argc, char** argv) { return kel2::run_program(argc, argv, hostboot_main, kHelp); }
//
// Only a lone "--help" or "--version" (the only argument) is answered here,
// before any backend opens; anywhere else on a command line the two words
// go to the program's own parser like any other argument.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace kel2 {

struct HelpOption {
  std::string_view spelling;  // as typed: "-rt", "-a ADDR", "set KEY=VALUE..."
  std::string_view meaning;
};

struct HelpEnv {
  std::string_view name;
  std::string_view meaning;
};

// What a program reaches, for the environment variables its help lists.
enum HelpReach : unsigned {
  kFilesOnly = 0,       // DOS file names only
  kBoard = 1u << 0,     // the board through the platform operations
  kKeyboard = 1u << 1,  // keys (KEL2_KEYS without a terminal)
  kSimOnly = 1u << 2,   // the simulated board's store itself (kel2sim)
};

struct ProgramHelp {
  std::string_view name;     // the installed name, lower case
  std::string_view usage;    // the usage text its usage error prints (lines)
  std::string_view summary;  // what the program does
  std::string_view options_title = "Options:";
  std::span<const HelpOption> options = {};
  std::span<const HelpEnv> environment = {};  // the program's own variables
  unsigned reaches = kFilesOnly;
  std::string_view more = {};  // a closing paragraph, optional
  bool manual = true;          // it has a manual page NAME(1) (installed programs)
};

// "NAME (KEL2 toolset) VERSION": the project version and, when built from a
// git checkout, its `git describe` in brackets.
std::string version_line(std::string_view name);

// The whole --help text.
std::string help_text(const ProgramHelp& help);

// When argv is exactly {prog, "--help"} or {prog, "--version"}: prints the
// text on stdout and returns true (the program then exits 0).
bool answer_help_or_version(const ProgramHelp& help, int argc, char** argv, std::FILE* out);

// The project version and the build's git description ("" outside git).
std::string_view project_version();
std::string_view build_description();

}  // namespace kel2
