/*
 * Builds the --help and --version texts from a program's ProgramHelp table and prints them.
 * help_text gathers usage, summary, options, environment and closing text into one string; both
 * tables share one layout routine, which passes the right-hand column to the word wrapper.
 * answer_help_or_version picks the text, and its result tells the caller whether the request has
 * been dealt with.
 */
#include "board/program_help.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kel2 {
namespace {

// Variables read by the platform layer for every program that reaches the board.
constexpr HelpEnv kBoardEnv[] = {
    {"KEL2_BOARD", "sim (the simulated board, default) or hw (a real card)"},
    {"KEL2_SIM_DIR", "where the simulated board lives (default $XDG_STATE_HOME/kel2sim)"},
    {"KEL2_SIM_REALTIME", "1: delays on the simulated board also take real time"},
    {"KEL2_TRACE", "file to which each port, window, delay and key operation is appended"},
    {"KEL2_TRACE_TIME", "1: each trace line starts with the board time in seconds"},
    {"KEL2_PORT_DEV", "I/O port device of the hw backend (default /dev/port)"},
    {"KEL2_MEM_DEV", "memory device of the hw backend (default /dev/mem)"},
};
constexpr HelpEnv kKeyEnv[] = {
    {"KEL2_KEYS", "keys for a run without a terminal"},
};
constexpr HelpEnv kSimEnv[] = {
    {"KEL2_SIM_DIR", "where the simulated board lives (default $XDG_STATE_HOME/kel2sim)"},
};
constexpr HelpEnv kDriveEnv[] = {
    {"KEL2_DRIVE_C", "host directory for drive C: (_D, ... likewise; default: the board files)"},
};

constexpr std::size_t kWidth = 78;

// Appends `text` wrapped at kWidth, each line starting with `indent`
// spaces (the first line after `first` characters already on it).
void wrap(std::string& out, std::string_view text, std::size_t indent, std::size_t first) {
  // col counts the indent too, so it cannot tell whether a word has been placed yet; line_empty
  // does, and keeps a space from going before the first word.
  std::size_t col = first;
  bool line_empty = true;
  while (!text.empty()) {
    std::size_t sp = text.find(' ');
    std::string_view word = text.substr(0, sp);
    text = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
    if (word.empty()) continue;
    // The 1 is the space before the word: at col 70 a 7-letter word ends at exactly 78 and stays,
    // an 8-letter one moves down. A word wider than the line is not split but runs over.
    if (!line_empty && col + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      col = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++col;
    }
    out += word;
    col += word.size();
    line_empty = false;
  }
  out += '\n';
}

template <typename Row>
void table(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::size_t w = 0;
  for (const Row& r : rows) w = std::max(w, std::string_view(r.first).size());
  // The cap keeps one long spelling from pushing all meanings to the right: a longest left side of
  // 10 puts them at column 14, one of 30 at column 26.
  w = std::min<std::size_t>(w, 22);
  out += '\n';
  out += title;
  out += '\n';
  for (const Row& r : rows) {
    std::string_view left = r.first;
    out += "  ";
    out += left;
    std::size_t col = 2 + left.size();
    if (left.size() > w) {
      // Too long for the column: the meaning starts on its own line.
      out += '\n';
      col = 0;
    }
    // The sizes are unsigned, so col must not exceed w + 4 here; a left side wider than w has just
    // had col set back to 0.
    out.append(2 + w + 2 - col, ' ');
    wrap(out, r.second, 2 + w + 2, 2 + w + 2);
  }
}

using Row = std::pair<std::string_view, std::string_view>;

}  // namespace

std::string version_line(std::string_view name) {
  std::string s(name);
  s += " (KEL2 toolset) ";
  s += project_version();
  if (!build_description().empty()) {
    s += " (";
    s += build_description();
    s += ')';
  }
  return s;
}

std::string help_text(const ProgramHelp& h) {
  std::string out(h.usage);
  if (out.empty() || out.back() != '\n') out += '\n';
  out += '\n';
  wrap(out, h.summary, 0, 0);

  std::vector<Row> opts;
  for (const HelpOption& o : h.options) opts.emplace_back(o.spelling, o.meaning);
  table(out, h.options_title, opts);

  std::vector<Row> env;
  auto add = [&env](std::span<const HelpEnv> list) {
    for (const HelpEnv& e : list) {
      // The first entry for a name wins, so the program's own wording, added first, takes
      // precedence over the shared lists.
      bool dup = std::any_of(env.begin(), env.end(), [&](const Row& r) { return r.first == e.name; });
      if (!dup) env.emplace_back(e.name, e.meaning);
    }
  };
  add(h.environment);
  if (h.reaches & kBoard) add(kBoardEnv);
  if (h.reaches & kKeyboard) add(kKeyEnv);
  if (h.reaches & kSimOnly) add(kSimEnv);
  // Tested by the absence of kSimOnly because kFilesOnly is 0 and has no bit of its own.
  if (!(h.reaches & kSimOnly)) add(kDriveEnv);
  table(out, "Environment:", env);

  if (!h.more.empty()) {
    out += '\n';
    wrap(out, h.more, 0, 0);
  }
  if (h.manual) {
    out += '\n';
    out += "The manual page ";
    out += h.name;
    out += "(1) has the details; kel2(7) describes the toolset.\n";
  }
  return out;
}

bool answer_help_or_version(const ProgramHelp& h, int argc, char** argv, std::FILE* out) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(help_text(h).c_str(), out);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(out, "%s\n", version_line(h.name).c_str());
  } else {
    return false;
  }
  std::fflush(out);
  return true;
}

}  // namespace kel2
