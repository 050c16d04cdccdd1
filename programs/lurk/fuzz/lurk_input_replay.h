// How the input fuzz target runs one input, shared with the test that
// replays saved inputs: the first line holds command-line options (split at
// blanks), the other lines are typed at the prompt, against a simulated
// board whose root and node 1 (on the root's link 1) run their ROM monitors.
//
// LURK does what it is asked however long that takes: a length of %0 is
// 0x80000000, a 2 GB range that L or D walks word by word for hours while
// the monitors answer, and a route of five hops sends 32 prefix bytes before
// every byte.  One input must stay a short run, so:
//  - SYS and LIST, which start other programs, are not run, and RF, EPR and
//    RUN do not open names with a directory (RUN of a device would never end);
//  - every argument from the second on (the lengths of D and F, start and
//    length of L, the line count of U, the limit of RF) loses the '@' and
//    '%' marks it starts with and is cut to three characters: either mark
//    turns a short token into any 32-bit number, so without them no count
//    exceeds 0xFFF.  The first argument keeps its marks, so indirect and
//    mostneg-relative numbers are still exercised;
//  - option -u keeps at most one hex digit, so the display of option -3
//    (16 words for each unit of the step) stays shorter than the longest D;
//  - once the input has used kInputPorts port accesses (about a second of
//    fuzzing), its remaining lines are not typed;
//  - TW's analyser reads its "HYLmon> " lines from the input too (bounded as
//    the prompt's lines are), and may make at most kAnalyserReads target
//    reads per command: its walks over a memory the input wrote are cut
//    there, as they are at the analyser's own larger bound.
// Each command is still run to its end: a command that does not end for
// such short counts is a real hang and still shows as one.
#pragma once

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2::lurk::fuzz {

inline constexpr std::size_t kMaxLines = 40;
inline constexpr std::size_t kMaxArgs = 12;
inline constexpr std::size_t kMaxCountChars = 3;
inline constexpr std::uint64_t kInputPorts = 1'000'000;
inline constexpr std::uint64_t kAnalyserReads = 2000;

// A token from the second argument on: every mark at its start is dropped
// (dropping only one would turn "@@0", which parsehex refuses, into "@0",
// a read of the target), then the token is cut.
inline std::string bounded_count(std::string tok) {
  tok.erase(0, tok.find_first_not_of("@%"));
  if (tok.size() > kMaxCountChars) tok.resize(kMaxCountChars);
  return tok;
}

inline std::string bounded_line(const std::string& line) {
  std::istringstream in(line);
  std::string tok, out;
  int i = 0;
  while (in >> tok) {
    if (i >= 2) tok = bounded_count(tok);
    out += (i ? " " : "") + tok;
    ++i;
  }
  return out;
}

// A command-line argument: -u (or /u) keeps the first hex digit after the
// letter, if there is one (no sign, no "0x").
inline std::string bounded_option(std::string arg) {
  if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'u' || arg[1] == 'U'))
    arg.resize(arg.size() > 2 && std::isxdigit(static_cast<unsigned char>(arg[2])) ? 3 : 2);
  return arg;
}

inline bool allowed_line(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (strcasecmp(cmd.c_str(), "sys") == 0 || strcasecmp(cmd.c_str(), "list") == 0) return false;
  bool file_cmd = strcasecmp(cmd.c_str(), "rf") == 0 || strcasecmp(cmd.c_str(), "epr") == 0 ||
                  strcasecmp(cmd.c_str(), "run") == 0;
  return !(file_cmd && line.find_first_of("/\\:") != std::string::npos);
}

// Counts the port accesses made through the installed platform while it is
// in scope.  With a limit, the access past it throws Spent (for a test that
// must end a run which would not end by itself).
class PortCounter {
 public:
  struct Spent {};
  explicit PortCounter(std::uint64_t limit = UINT64_MAX) : limit_(limit) {
    inner_ = platform_install(nullptr);
    platform_install(std::make_unique<Counting>(*this));
  }
  ~PortCounter() { platform_install(std::move(inner_)); }
  PortCounter(const PortCounter&) = delete;
  PortCounter& operator=(const PortCounter&) = delete;
  std::uint64_t used() const { return used_; }

 private:
  // Forwards everything, counting the port cycles.
  class Counting final : public test::PlatformRef {
   public:
    explicit Counting(PortCounter& c) : PlatformRef(*c.inner_), c_(c), p_(*c.inner_) {}
    std::uint8_t inb(std::uint16_t port) override { return c_.spend(), PlatformRef::inb(port); }
    void outb(std::uint16_t port, std::uint8_t v) override { c_.spend(), PlatformRef::outb(port, v); }
    std::uint16_t inw(std::uint16_t port) override { return c_.spend(), PlatformRef::inw(port); }
    void outw(std::uint16_t port, std::uint16_t v) override { c_.spend(), PlatformRef::outw(port, v); }
    void idle() override { p_.idle(); }
    void shutdown() override { p_.shutdown(); }

   private:
    PortCounter& c_;
    Platform& p_;
  };

  void spend() {
    if (++used_ > limit_) throw Spent{};
  }
  std::uint64_t limit_, used_ = 0;
  std::unique_ptr<Platform> inner_;
};

// The simulated board the inputs run against, installed as the platform
// for its scope.
class FuzzBoard {
 public:
  FuzzBoard() {
    kel2::test::set_options(tb_,
                            {"tnet_boot_0=rom", "tnet_node_1=t425:0", "tnet_boot_1=rom", "tnet_wire=0.1-1.0"});
    tb_.board().power_on();
  }

 private:
  kel2::sim::ScopedTestBoard tb_;
};

// Runs one input from start-up to exit on the installed platform.  The
// caller chooses the working directory (ECHO and RF use it) and the
// environment.
inline void run_input(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string l; std::getline(in, l) && lines.size() < kMaxLines;) lines.push_back(l);
  if (lines.empty()) return;

  PortCounter ports;
  kel2::test::CapturedConsole con;
  lurk_reset_state();
  std::vector<std::string> args{"lurk", "-l150"};
  std::istringstream a(lines[0]);
  for (std::string t; a >> t && args.size() < kMaxArgs;) args.push_back(bounded_option(t));
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  if (lurk_startup(static_cast<int>(argv.size()), argv.data()) < 0) {
    static std::vector<std::string>* queue = nullptr;
    static std::size_t* next = nullptr;
    static PortCounter* counter = nullptr;
    std::size_t i = 1;
    queue = &lines, next = &i, counter = &ports;
    hyl_budget = kAnalyserReads;
    hyl_input = [](std::string& line) {
      if (*next >= queue->size() || counter->used() >= kInputPorts) return false;
      line = bounded_line((*queue)[(*next)++]);
      return true;
    };
    for (; i < lines.size() && !exitflag && ports.used() < kInputPorts;) {
      const std::string& l = lines[i++];
      if (!allowed_line(l)) continue;
      set_line(bounded_line(l).c_str());
      run_line();
    }
    lurk_exit();
  }
  lurk_reset_state();
}

// One input on a freshly powered board.
inline void replay_input(std::string_view text) {
  if (text.empty()) return;
  FuzzBoard board;
  run_input(text);
}

}  // namespace kel2::lurk::fuzz
