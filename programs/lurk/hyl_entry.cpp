// The analyser's entry (TW): the first entry, which reads the system data
// and builds the object directory, and the "HYLmon> " command loop with its
// menu and dispatch.  Lines the analyser does not handle go back to LURK's
// interpreter whole.
#include <cctype>
#include <cstring>

#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

namespace {

std::string pending;  // the rest of an input line longer than kAnaLineMax

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One analyser line of at most kAnaLineMax characters (the line end
// included, as fgets takes it); the rest of a longer line is the next line.
bool read_analine(std::string& line) {
  if (pending.empty()) {
    std::string in;
    if (!(hyl_input ? hyl_input(in) : line_input(in))) return false;
    pending = in + "\n";
  }
  std::size_t n = std::min(pending.size(), kAnaLineMax);
  line = pending.substr(0, n);
  pending.erase(0, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

// The 8 characters of a name, as readbyte gives them, with each of the two
// or three words that hold them read once: a name costs 2 or 3 reads of the
// target instead of 8.
void read_name(std::uint32_t at, std::array<char, 9>& name) {
  std::uint32_t word_at = 0, word = 0;
  bool have = false;
  for (std::uint32_t c = 0; c < 8; ++c) {
    const std::uint32_t a = at + c;
    if (!have || (a & ~3u) != word_at) {
      word_at = a & ~3u;
      word = hpeek(word_at);
      have = true;
    }
    name[c] = static_cast<char>(word >> (8 * (a & 3)));
  }
  name[8] = 0;
}

// Walks one object list from the header's first record, appending each
// record to the directory.  At most kMaxWalk records are taken.
void build_list(std::uint32_t header) {
  std::uint32_t r = hpeek(header);
  if (!plausible(r)) return;
  for (int taken = 0; !hyl_step(); ++taken) {
    std::array<std::uint32_t, 6> rec{};
    for (std::size_t k = 0; k < rec.size(); ++k) rec[k] = hpeek(r + 4 * static_cast<std::uint32_t>(k));
    if (rec[0] == 0) return;
    if (taken == kMaxWalk) {
      walk_cut();
      return;
    }
    ObjNode n;
    n.kindword = rec[2];
    n.id = rec[3];
    read_name(rec[4], n.name);
    n.cb = rec[5];
    objdir.push_back(n);
    if (n.kindword == 1) nodeflags = static_cast<std::uint16_t>(n.id & 0xF00);
    if (!plausible(rec[0])) return;
    r = rec[0];
  }
}

void menu() {
  static const char* const lines[] = {
      "\nT - Tasks                    Q - Queues\n",          "S - Semaphores               R - Resources\n",
      "M - Memory partitions        LM- List monitor\n",      "N - Network buffers          C - Clock / Timers\n",
      "K - Stack Limits             O - Other processor\n",   "I - System Info              OB- Objects info\n",
      "F - Files                    Y - Symbol Table load\n", "H - Help                     X - Exit\n",
  };
  for (const char* l : lines) con_printf("%s", l);
}

// LURK's D or U on the argument text, as if typed after the command word.
void lurk_command(const std::string& args, bool display) {
  std::snprintf(linebuf.data(), linebuf.size(), "%s", args.c_str());
  lineindex = 0;
  tokbuf[0] = 0;
  if (display) {
    const std::int16_t alt = altdisplay;
    altdisplay = 0;  // 16 bytes a line whatever -3 says
    cmd_display(false);
    altdisplay = alt;
  } else {
    unassemble();
  }
}

bool first_entry_steps();
std::optional<std::string> command(const std::string& line);

}  // namespace

void hyl_drop_pending_input() { pending.clear(); }

bool hyl_first_entry() {
  hyl_budget_start();
  const bool ok = first_entry_steps();
  hyl_budget_end();
  return ok;
}

std::optional<std::string> hyl_command(const std::string& line) {
  hyl_budget_start();
  auto back = command(line);
  hyl_budget_end();
  return back;
}

namespace {

// Steps 1-10 of the first entry.
bool first_entry_steps() {
  hyl_objlist = hpeek(kHylObjList);
  if (!plausible(hyl_objlist)) {
    hyl_reset();
    hyl_objlist = hpeek(kHylObjList);
  }
  hyl_si = hpeek(kHylSysInfo);
  moncnt = hpeek(hpeek(kHylMonCnt));
  timerhead = hpeek(hpeek(kHylTimerHead));
  if (!plausible(hyl_objlist) || !plausible(hyl_si)) {
    mprintf("! Corrupted information !\n");
    hyl_reset();
    return false;
  }
  // 4.-5.
  for (std::uint32_t i = 0; i < kObjLists; ++i) hyl_headers[i] = hyl_objlist + 12 * i;
  for (std::uint32_t e = 0; e < kSysInfoEntries; ++e) {
    const std::uint32_t at = hyl_si + 28 * e;
    for (std::uint32_t w = 0; w < 6; ++w) {
      std::uint32_t v = hpeek(at + 4 * w);
      for (std::uint32_t b = 0; b < 4; ++b) sysinfo[e].name[4 * w + b] = static_cast<char>(v >> (8 * b));
    }
    sysinfo[e].ptr = hpeek(at + 24);
  }
  // 6.-7.
  showsysinfo();
  objdir.clear();
  nodeflags = 0;
  for (std::size_t i = 1; i < kObjLists; ++i) build_list(hyl_headers[i]);
  // 8.-10.
  if (nodeflags < 0x200) {
    mprintf("! No node information !\n");
    hyl_reset();
  }
  hyl_firstentry = false;
  if (!symfile.empty()) loadsymbols(std::nullopt);
  return true;
}

std::optional<std::string> command(const std::string& line) {
  cmdstat = 0;  // a time-out of one analyser command never affects the next
  std::size_t i = 0;
  while (i < line.size() && white(line[i])) ++i;
  char c1 = 0, c2 = 0;
  std::string args;
  if (i == line.size()) {
    // An empty line repeats the last command, without arguments.
    c1 = hyl_lastcmd.empty() ? '?' : hyl_lastcmd[0];
    c2 = hyl_lastcmd.size() > 1 ? hyl_lastcmd[1] : 0;
  } else {
    c1 = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
    if (i < line.size() && !white(line[i]))
      c2 = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
    while (i < line.size() && !white(line[i])) ++i;
    args = line.substr(i);
  }
  hyl_lastcmd = std::string(1, c1) + (c2 ? std::string(1, c2) : "");
  linebuf.fill(0);
  lineindex = 0;
  // The commands of one letter take no second one ("res" is LURK's RES, not
  // R); S takes any second letter but Y.
  if (c2 && c1 != 'S' && c1 != 'L' && c1 != 'O') c1 = 0;
  switch (c1) {
    case '?':
    case 'H': menu(); return std::nullopt;
    case 'D': lurk_command(args, true); return std::nullopt;
    case 'U': lurk_command(args, false); return std::nullopt;
    case 'I': showsysinfo(); return std::nullopt;
    case 'M': snap_partitions(); return std::nullopt;
    case 'N': snap_buffers(); return std::nullopt;
    case 'Q': snap_queues(); return std::nullopt;
    case 'R': snap_resources(); return std::nullopt;
    case 'T': snap_tasks(); return std::nullopt;
    case 'Y': loadsymbols(std::string_view(args)); return std::nullopt;
    case 'L':
      if (c2 != 'M') break;
      snap_monitor();
      return std::nullopt;
    case 'O':
      if (c2 != 'B') break;
      showobjects();
      return std::nullopt;
    case 'S':
      if (c2 != 'Y') {
        snap_semaphores();
      } else if (!symtab_loaded) {
        con_printf("\a");
      } else {
        listsymbols(args);
      }
      return std::nullopt;
    default: break;
  }
  cmdstat = 0;
  return line;
}

}  // namespace

std::optional<std::string> hyl_enter() {
  if (hyl_firstentry && !hyl_first_entry()) return std::nullopt;
  hyl_lastcmd = "?";
  for (;;) {
    con_printf("HYLmon> ");
    std::string line;
    if (!read_analine(line)) return std::nullopt;
    if (auto back = hyl_command(line)) return back;
  }
}

}  // namespace kel2::lurk
