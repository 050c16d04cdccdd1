// --help and --version of every built program.  For each option or command
// a program's --help lists, a probe shows that its parser acts on it: a run
// with it differs from the same run with the option word replaced by one
// the program does not take (outputs compared with the stand-in named
// back), or, for an option documented as having no effect, is the same.
// A program or a listed option without a probe fails, so the help texts
// cannot list what the parsers do not take.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "tests/e2e/sandbox.h"

namespace kel2 {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::Sandbox;

const std::string kBin = KEL2_BINARY_DIR "/bin";

struct Probe {
  std::string option;    // the first word of the spelling --help lists
  std::string with;      // a command line that uses it
  std::string stand_in;  // a word of the same shape the program does not take
  bool same = false;     // documented as having no effect
};

struct ProgramProbes {
  std::string usage_run;  // a run that prints the usage text ("" when none does)
  std::vector<Probe> probes;
  std::vector<std::string> env = {};
  std::string fixture_name = "";  // a file written into the working directory
  std::string fixture = "";
};

const std::map<std::string, ProgramProbes>& probes() {
  static const std::map<std::string, ProgramProbes> table = {
      {"kelinit",
       {"",
        {{"-rt", "kelinit -rt", "-qt"},
         {"-rf", "kelinit -rf", "-qf"},
         {"-rp", "kelinit -rp", "-qp"},
         {"-r", "kelinit -r", "-q"},
         {"-rt-", "kelinit -rt- -rt", "-qt-"},
         {"-rf-", "kelinit -rf- -rf", "-qf-"},
         {"-rp-", "kelinit -rp- -rp", "-qp-"},
         {"-r-", "kelinit -r- -rt", "-q-"},
         {"-p", "kelinit -p -rt", "-q", true},
         {"-p-", "kelinit -p- -rt", "-q-", true}},
        {"KELQRAM=CC00"}}},
      {"keltest",
       {"",
        {{"-a", "keltest -a", "-q"},
         {"-b", "keltest -b -b-", "-q"},
         {"-c", "keltest -c", "-q"},
         {"-C", "KEL2_KEYS=@1500:x keltest -C", "-q"},
         {"-e", "kel2sim set dspprog_fault=boot:wrong && keltest -e -e-", "-q"},
         {"-i", "keltest -i", "-q"},
         {"-l", "keltest -l", "-q"},
         {"-m", "echo 'i x:0' | keltest -m", "-q"},
         {"-o", "keltest -o", "-q"},
         {"-p", "KEL2_KEYS=xxxx keltest -p", "-q"},
         {"-r", "keltest -r", "-q"},
         {"-rp", "keltest -rp", "-qp"},
         {"-s", "keltest -s", "-q"},
         // Test 2 fails at its first run, so -T shows in test 1's forty
         // passes without forty runs of the memory tests.
         {"-T", "kel2sim set dspprog_fault=memtest1:silent && keltest -T -u-", "-q"},
         {"-u", "keltest -u -u-", "-q"}},
        {"KELQRAM=CC00"}}},
      {"hostboot",
       {"hostboot",
        {{"-run", "hostboot prog -run", "-qun"}},
        {},
        "prog.lod",
        "_START PROG 0000 0000 0000\n_DATA P 0400\n0C0400 000000\n_END 0400\n"}},
      {"kelflash",
       {"kelflash",
        {{"-s0", "kelflash prog -s0 -n", "-q0"},
         {"-e", "kelflash -e -s1 -n", "-q"},
         {"-n", "kelflash prog -s1 -n", "-q"},
         {"-g", "kelinit -rt >/dev/null; kelflash -e -s1 -g", "-q"},
         {"-m", "kelinit -rt >/dev/null; kelflash -e -s1 -g -m </dev/null", "-q"}},
        {"KELQRAM=CC00"},
        // The board files' flash loader: a loader that does not answer
        // would leave every -g run waiting out the host port.
        "flash.lod",
        test::slurp(KEL2_BINARY_DIR "/boardfiles/KEL2/FLASH.LOD")}},
      {"irqhook", {"", {}}},
      {"kel2vcd",
       {"kel2vcd",
        {{"-b", "kel2vcd -b t.trace -", "-q"}},
        {},
        "t.trace",
        "0.000001 out 0x178 0x5a\n0.000002 getch 0x20\n"}},
      {"bittab", {"bittab", {}}},
      {"tabgen", {"", {}}},
      {"showrec", {"", {}}},
      {"linkboot", {"", {}, {"KELQRAM=CC00"}}},
      {"startrec", {"kelinit -rt > /dev/null; startrec", {}, {"KELQRAM=CC00"}}},
      {"fetchrec", {"", {}}},
      {"probe", {"", {}}},
      {"capt2vcd",
       {"capt2vcd",
        {{"-b", "capt2vcd -b capt.bin out.vcd && cat out.vcd", "-q"}},
        {},
        "capt.bin",
        std::string("\x40\0\0\0\x41\x08", 6)}},
      {"dis56",
       {"dis56",
        {{"-w", "dis56 -w 0AF080 000040", "-q"},
         {"-a", "dis56 -a 100 -w 0AF080 000040", "-q"},
         {"-h", "dis56 -h", "-q"},
         {"-S", "dis56 -S prog", "-q"}},
        {},
        "prog.lod",
        "_START PROG 0000 0000 0000\n_DATA P 0400\n0C0400 000000\n_END 0400\n"}},
      {"kel2sim",
       {"kel2sim",
        {{"set", "kel2sim set dsp_fault=silent", "sets"},
         {"show", "kel2sim show", "shows"},
         {"defaults", "kel2sim defaults", "default"},
         {"power-on", "kel2sim power-on", "power"},
         {"status", "kel2sim status", "stat"},
         {"dump", "kel2sim dump P 0", "dumps"},
         {"io", "kel2sim io in 3bc", "iox"},
         {"tmem", "kel2sim tmem 0 80000070", "tmems"},
         {"tload", "kel2sim tload 0 80000070 /dev/null", "tloads"},
         {"hyl", "kel2sim hyl list", "hylx"},
         {"flash", "kel2sim flash erase 0; kel2sim status", "flashes"},
         {"bus", "kel2sim bus gen 1 1", "buss"},
         {"help", "kel2sim help", "helps"}}}},
      {"fpgadesign", {"fpgadesign", {}}},
      {"lurk",
       {"lurk -h",
        {{"-r", "lurk -l150 -r", "-q"},
         {"-a", "lurk -l150 -a", "-q"},
         {"-l150", "echo r 0 | lurk -r -l150", "-q150"},
         {"-i13", "lurk -l150 -i13", "-q13"},
         {"-p2", "echo r %70 | lurk -l150 -r -p2", "-q2"},
         {"-w2", "echo r 0 | lurk -l150 -r -w2", "-q2"},
         {"-x12", "lurk -l150 -r -x12", "-q12"},
         {"-ysym.tab",
          "kel2sim hyl load main && kel2sim hyl symbols sym.tab && printf 'tw\\nsy main\\nx\\n' | lurk -l150 -r "
          "-ysym.tab",
          "-qsym.tab"},
         {"-3", "echo d | lurk -l150 -i1 -3", "-q"},
         {"-u4", "kel2sim set tnet_boot_0=rom && kel2sim power-on && echo ad | lurk -l150 -r -u4", "-q4"},
         {"-v", "lurk -l150 -r -v", "-q", true},
         {"-h", "lurk -h", "-q"},
         {"-?", "lurk -?", "-q"}}}},
      {"hylpm",
       {"hylpm",
        {{"save", "kel2sim hyl load main && hylpm save m.img -l 150 100", "savex"},
         {"-l", "hylpm save m.img -l 150 100", "-q"},
         {"-x", "kel2sim set tnet_boot_0=rom && kel2sim power-on && hylpm save m.img -l 150 -x 1 100", "-q"},
         {"-y", "printf 'sy main\\nx\\n' | hylpm image -y sym.tab", "-q"}},
        {},
        "image",
        ""}},
      {"tdis",
       {"tdis",
        {{"-a", "tdis prog.lod -a 100", "-q"},
         {"-n", "tdis prog.lod -n 2", "-q"},
         {"-w2", "tdis prog.lod -w2", "-q2"}},
        {},
        "_START PROG 0000 0000 0000\n"}},
      {"dsp56dbg",
       {"dsp56dbg x",
        {{"halt", "echo halt reset | dsp56dbg", "halz"},
         {"go", "echo go 40 | dsp56dbg", "gz"},
         {"step", "echo step | dsp56dbg", "stez"},
         {"break", "echo break p f 100 | dsp56dbg", "breaz"},
         {"run", "echo run | dsp56dbg", "ruz"},
         {"where", "echo where | dsp56dbg", "wherz"},
         {"status", "echo status | dsp56dbg", "statuz"},
         {"idle", "echo idle | dsp56dbg", "idlz"},
         {"quit", "echo quit | dsp56dbg", "quiz"},
         {"regs", "echo regs | dsp56dbg", "regz"},
         {"reg", "echo reg r0 | dsp56dbg", "rez"},
         {"mem", "echo mem x 0 | dsp56dbg", "mez"},
         {"write", "echo write x 0 1 | dsp56dbg", "writz"},
         {"fill", "echo fill x 0 1 1 | dsp56dbg", "filz"},
         {"load", "echo load prog | dsp56dbg", "loaz"},
         {"dis", "echo dis | dsp56dbg", "diz"}}}},
  };
  return table;
}

std::vector<std::string> programs() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kBin))
    if (e.is_regular_file() && (e.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The option words --help lists: the first word of each two-space indented
// line of the "Options:" or "Commands:" section.
std::vector<std::string> listed_options(const std::string& help) {
  std::vector<std::string> opts;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "Options:" || line == "Commands:") inside = true;
    else if (line.empty()) inside = false;
    else if (inside && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
      opts.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return opts;
}

// `cmd` with its first whole word `from` replaced by `to`; "" when it has none.
std::string replace_word(const std::string& cmd, const std::string& from, const std::string& to) {
  std::istringstream in(cmd);
  std::string w, out;
  bool done = false;
  while (in >> w) {
    if (!done && w == from) {
      w = to;
      done = true;
    }
    out += (out.empty() ? "" : " ") + w;
  }
  return done ? out : "";
}

// Every occurrence of `from` in `s` replaced by `to`.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size())
    s.replace(i, from.size(), to);
  return s;
}

// Runs `cmd` in a fresh sandbox with the program's fixture and environment.
// A run on a fresh board depends on nothing else, so a command run once
// (the same stand-in serves many probes) is not run again.
ProgramRun run_fresh(const ProgramProbes& p, const std::string& cmd) {
  static std::map<std::string, ProgramRun> done;
  std::string key = p.fixture_name + '\0' + p.fixture + '\0' + cmd;
  for (const std::string& e : p.env) key += '\0' + e;
  if (auto it = done.find(key); it != done.end()) return it->second;
  Sandbox box(kBin);
  if (!p.fixture_name.empty()) box.write(p.fixture_name, p.fixture);
  ProgramRun r = box.run(cmd, p.env);
  // A run that had to be killed differs from any other and would pass as
  // a probe that shows an effect.
  EXPECT_EQ(r.err.find("(killed after"), std::string::npos) << cmd << ": did not end by itself";
  done.emplace(std::move(key), r);
  return r;
}

TEST(ProgramHelp, EveryProgramHasProbes) {
  std::vector<std::string> names = programs();
  ASSERT_FALSE(names.empty());
  for (const std::string& n : names) EXPECT_TRUE(probes().count(n)) << n << " has no entry in the probe table";
  for (const auto& [n, p] : probes())
    EXPECT_TRUE(std::find(names.begin(), names.end(), n) != names.end()) << n << " is not built";
  EXPECT_NE(probes().at("kelflash").fixture.find("_DATA P"), std::string::npos)
      << "no flash loader in the board files";
}

TEST(ProgramHelp, VersionNamesProgramToolsetAndVersion) {
  for (const std::string& n : programs()) {
    Sandbox box(kBin);
    ProgramRun r = box.run(n + " --version");
    EXPECT_EQ(r.exit_code, 0) << n;
    EXPECT_EQ(r.err, "") << n;
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex(n + " \\(KEL2 toolset\\) " KEL2_PROJECT_VERSION "( \\([-A-Za-z0-9._+]+\\))?\n")))
        << r.out;
    EXPECT_EQ(r.trace, "") << n << ": --version touched the board";
  }
}

TEST(ProgramHelp, HelpStartsWithTheUsageTheProgramPrints) {
  for (const std::string& n : programs()) {
    SCOPED_TRACE(n);
    Sandbox box(kBin);
    ProgramRun r = box.run(n + " --help");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace, "") << "--help touched the board";
    std::string usage = r.out.substr(0, r.out.find("\n\n") + 1);
    ASSERT_FALSE(usage.empty());
    EXPECT_NE(r.out.find("\nEnvironment:\n"), std::string::npos);
    // A page it names is one the toolset has.
    if (r.out.find(n + "(1)") != std::string::npos) {
      EXPECT_TRUE(fs::exists(fs::path(KEL2_SOURCE_DIR) / "doc/man" / (n + ".1"))) << "names a page it lacks";
    }
    for (std::size_t i = 0, j; (j = r.out.find('\n', i)) != std::string::npos; i = j + 1)
      EXPECT_LE(j - i, 100u) << "a help line too long";
    auto it = probes().find(n);
    if (it == probes().end() || it->second.usage_run.empty()) continue;
    ProgramRun u = run_fresh(it->second, it->second.usage_run);
    EXPECT_TRUE(u.out.find(usage) != std::string::npos || u.err.find(usage) != std::string::npos)
        << "the usage error does not print --help's usage text:\n"
        << usage << "---\n"
        << u.out << u.err;
  }
}

// Only a lone --help or --version is answered by the table; with other
// arguments the words go to the program's own parser.
TEST(ProgramHelp, NotAloneTheWordsGoToTheProgram) {
  for (const std::string& n : programs()) {
    SCOPED_TRACE(n);
    Sandbox box(kBin);
    ProgramRun help = box.run(n + " --help");
    ProgramRun version = box.run(n + " --version");
    EXPECT_NE(box.run(n + " --help extra").out, help.out);
    EXPECT_NE(box.run(n + " extra --version").out, version.out);
  }
}

TEST(ProgramHelp, EveryListedOptionIsOneTheParserTakes) {
  for (const std::string& n : programs()) {
    SCOPED_TRACE(n);
    auto it = probes().find(n);
    if (it == probes().end()) continue;  // reported above
    const ProgramProbes& p = it->second;
    Sandbox box(kBin);
    std::vector<std::string> listed = listed_options(box.run(n + " --help").out);
    std::set<std::string> probed;
    for (const Probe& pr : p.probes) {
      probed.insert(pr.option);
      EXPECT_TRUE(std::find(listed.begin(), listed.end(), pr.option) != listed.end())
          << pr.option << " has a probe but --help does not list it";
    }
    for (const std::string& o : listed) {
      SCOPED_TRACE(o);
      auto pr = std::find_if(p.probes.begin(), p.probes.end(), [&](const Probe& x) { return x.option == o; });
      if (pr == p.probes.end()) {
        ADD_FAILURE() << "listed but not probed";
        continue;
      }
      std::string without_cmd = replace_word(pr->with, o, pr->stand_in);
      ASSERT_FALSE(without_cmd.empty()) << pr->with << " does not use it";
      ProgramRun with = run_fresh(p, pr->with);
      ProgramRun without = run_fresh(p, without_cmd);
      without.out = replace_all(without.out, pr->stand_in, o);
      without.err = replace_all(without.err, pr->stand_in, o);
      if (pr->same) {
        EXPECT_EQ(with, without) << "documented as without effect, but it changes the run";
      } else {
        EXPECT_NE(with, without) << "the program runs the same without it:\n" << with.out << with.err;
      }
    }
  }
}

}  // namespace
}  // namespace kel2
