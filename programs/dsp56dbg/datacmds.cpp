/*
 * Carries out the debugger's commands that show or change the registers and memory of the halted
 * DSP. run_data_command picks the handler by the first word; the handler checks its arguments,
 * then that the DSP is halted, and only then starts OnCE transfers. Errors go through fail, whose
 * result the handler returns as its own. State shared with the OnCE library is in Dregs, Oregs,
 * in_debug_mode and lowestP, while DisWords and DisBase carry a block of P memory from cmd_dis to
 * the disassembler's fetch routine.
 */
#include "programs/dsp56dbg/datacmds.h"
#include "programs/dsp56dbg/coreview.h"
#include "programs/dsp56dbg/script_error.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "board/platform.h"
#include "dis56/disasm56.h"
#include "dsp/lodfile.h"
#include "once/access.h"
#include "once/debugrun.h"
#include "once/onceport.h"
#include "once/views.h"

namespace kel2::dsp56dbg {
namespace {

constexpr std::uint32_t kMaxCount = 0x10000;
constexpr std::uint32_t kDefaultMemWords = 8;
constexpr std::uint32_t kDefaultDisLines = 8;

// Accepts bare hex digits in either case and sets value only on success. "1bb" builds up as 1, 1 *
// 16 + 11 = 27, 27 * 16 + 11 = 443; "0x12" fails on the x. The length limit also bounds the value:
// 4 digits end at FFFF, 6 at FFFFFF.
bool hex_digits(std::string_view text, std::size_t digits, std::uint32_t& value) {
  if (text.empty() || text.size() > digits) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    const int d = std::tolower(static_cast<unsigned char>(c));
    if (!std::isxdigit(d)) return false;
    v = v * 16 + static_cast<std::uint32_t>(std::isdigit(d) ? d - '0' : d - 'a' + 10);
  }
  value = v;
  return true;
}

bool address_arg(const char* cmd, const std::string& s, std::uint32_t& a) {
  return hex_digits(s, 4, a) || fail("%s: bad address %s (1 to 4 hex digits)", cmd, s.c_str());
}

bool value_arg(const char* cmd, const std::string& s, std::uint32_t& v) {
  return hex_digits(s, 6, v) || fail("%s: bad value %s (1 to 6 hex digits)", cmd, s.c_str());
}

// Counts are decimal, unlike addresses and values. With at most six characters, all digits, stoul
// can neither throw nor overflow; the range check then refuses 0 and 65537. n keeps its old value
// on failure.
bool count_arg(const char* cmd, const std::string& s, std::uint32_t& n) {
  unsigned long v = 0;
  bool ok = !s.empty() && s.size() <= 6 && s.find_first_not_of("0123456789") == std::string::npos;
  if (ok) v = std::stoul(s);
  if (ok && v >= 1 && v <= kMaxCount) {
    n = static_cast<std::uint32_t>(v);
    return true;
  }
  return fail("%s: count %s is not 1 to 65536", cmd, s.c_str());
}

bool space_arg(const char* cmd, const std::string& s, char& space) {
  if (s == "p" || s == "x" || s == "y") {
    space = s[0];
    return true;
  }
  return fail("%s: space %s is not p, x or y", cmd, s.c_str());
}

// Called after the argument checks, so a mistyped command is reported as such even while the DSP
// runs.
bool halted() { return in_debug_mode || fail("DSP not halted: use halt"); }

bool transfer_failed() { return fail("OnCE transfer failed"); }

// Words in lines of eight, every line ended.
void print_words(std::uint32_t a, const std::vector<std::uint32_t>& w) {
  // A line starts at every eighth word and ends at the eighth or the last, so a full final line
  // gets just one newline. Addresses wrap: ten words from fffc print as lines fffc and 0004. An
  // empty vector prints nothing.
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (k % 8 == 0) con_printf("%04x:", static_cast<unsigned>((a + k) & 0xFFFF));
    con_printf(" %06lx", static_cast<unsigned long>(w[k]));
    if (k % 8 == 7 || k + 1 == w.size()) con_printf("\n");
  }
}

bool cmd_regs(const std::vector<std::string>& a) {
  if (a.size() != 1) return fail("usage: regs");
  if (!halted()) return false;
  CoreRegs c;
  if (!read_core(c)) return transfer_failed();
  // Dregs takes the new values only after a complete read, so a partial one is not copied into it.
  Dregs = c.r;
  show_core(c, Oregs);
  return true;
}

bool cmd_reg(const std::vector<std::string>& a) {
  if (a.size() < 2 || a.size() > 3) return fail("usage: reg NAME [VALUE]");
  std::uint32_t v = 0;
  // The value is parsed before the DSP is touched; with two arguments v stays unused and the
  // register is printed instead.
  if (a.size() == 3 && !value_arg("reg", a[2], v)) return false;
  if (!halted()) return false;
  std::string name = a[1];
  if (a.size() == 2) {
    con_flush();
    if (OnCEgetregn(name, con_out()) != 0) return fail("reg %s failed", name.c_str());
    return true;
  }
  if (OnCEputregn(name, v) != 0) return fail("reg %s failed", name.c_str());
  // A write to x or y counts as failed even when OnCEputregn returned 0.
  if (name == "x" || name == "y") return fail("reg %s not set", name.c_str());
  return true;
}

bool cmd_mem(const std::vector<std::string>& a) {
  if (a.size() < 3 || a.size() > 4) return fail("usage: mem p|x|y ADDR [N]");
  char space = 0;
  std::uint32_t addr = 0, n = kDefaultMemWords;
  if (!space_arg("mem", a[1], space) || !address_arg("mem", a[2], addr)) return false;
  if (a.size() == 4 && !count_arg("mem", a[3], n)) return false;
  if (!halted()) return false;
  // Sized to n before the transfer, which fills it in place. count_arg keeps n within 65536, so
  // the cast to int loses nothing.
  std::vector<std::uint32_t> w(n);
  if (OnCErmem(space, addr, static_cast<int>(n), w) != 0) return transfer_failed();
  print_words(addr, w);
  return true;
}

bool cmd_write(const std::vector<std::string>& a) {
  if (a.size() < 4) return fail("usage: write p|x|y ADDR V...");
  char space = 0;
  std::uint32_t addr = 0;
  if (!space_arg("write", a[1], space) || !address_arg("write", a[2], addr)) return false;
  if (a.size() - 3 > kMaxCount) return fail("write: more than 65536 words");
  std::vector<std::uint32_t> w(a.size() - 3);
  // All values are parsed before the transfer, so a bad one late in the line leaves the DSP's
  // memory unwritten.
  for (std::size_t i = 0; i < w.size(); ++i)
    if (!value_arg("write", a[i + 3], w[i])) return false;
  if (!halted()) return false;
  if (OnCEwmem(space, addr, static_cast<int>(w.size()), w) != 0) return transfer_failed();
  return true;
}

bool cmd_fill(const std::vector<std::string>& a) {
  if (a.size() != 5) return fail("usage: fill p|x|y ADDR N V");
  char space = 0;
  std::uint32_t addr = 0, n = 0, v = 0;
  // The chain stops at the first bad argument, so just one message is given.
  if (!space_arg("fill", a[1], space) || !address_arg("fill", a[2], addr) || !count_arg("fill", a[3], n) ||
      !value_arg("fill", a[4], v))
    return false;
  if (!halted()) return false;
  if (OnCEfillmem(space, addr, static_cast<int>(n), v) != 0) return transfer_failed();
  return true;
}

bool cmd_load(const std::vector<std::string>& a) {
  if (a.size() != 2) return fail("usage: load FILE");
  if (!halted()) return false;
  // Static, so the image takes no stack space and one buffer serves every load command.
  static DspImage buffer;
  const int r = OnCEloadDSP(a[1], buffer);
  // A result of 1 means a file that cannot be opened only while lowestP is still kNoLowestP.
  // Otherwise OnCEloadfails decides whether the load failed, and kNoLowestP after that just means
  // the file held no P data.
  if (r == 1 && lowestP == kNoLowestP) return fail("load: cannot open %s", a[1].c_str());
  if (OnCEloadfails) return transfer_failed();
  if (lowestP == kNoLowestP) con_printf("loaded, no P data\n");
  else con_printf("loaded, lowest P address %04x\n", static_cast<unsigned>(lowestP));
  return true;
}

// The P words dis reads, and the fetch routine the disassembler gets.
std::vector<std::uint32_t> DisWords;
std::uint16_t DisBase = 0;
// The distance from DisBase is taken in 16 bits, so it holds across the end of P memory: with
// DisBase FFFE, address 0001 is word 3. The remainder keeps the index inside the block, which must
// not be empty.
std::uint32_t dis_fetch(std::uint16_t at, int n) {
  const std::size_t i = static_cast<std::uint16_t>(at - DisBase) + static_cast<std::size_t>(n);
  return DisWords[i % DisWords.size()];
}

bool cmd_dis(const std::vector<std::string>& a) {
  if (a.size() > 3) return fail("usage: dis [ADDR [N]]");
  // Without arguments one instruction is shown, at the address taken from Oregs.PABDR; with an
  // address the default becomes eight.
  std::uint32_t addr = 0, n = 1;
  if (a.size() >= 2) {
    n = kDefaultDisLines;
    if (!address_arg("dis", a[1], addr)) return false;
  }
  if (a.size() == 3 && !count_arg("dis", a[2], n)) return false;
  if (!halted()) return false;
  if (a.size() == 1) addr = (Oregs.PABDR >> 8) & 0xFFFF;
  // Two words an instruction at most; the whole space covers any count.
  const std::uint32_t words = std::min<std::uint32_t>(2 * n, kMaxCount);
  // The block and its base must both be set before disasm56 runs, as dis_fetch reads nothing else.
  DisWords.assign(words, 0);
  DisBase = static_cast<std::uint16_t>(addr);
  if (OnCErmem('p', addr, static_cast<int>(words), DisWords) != 0) return transfer_failed();
  con_flush();
  std::uint16_t at = DisBase;
  // disasm56's result is the step to the next instruction, and the cast carries the address from
  // FFFF on to 0000.
  for (std::uint32_t i = 0; i < n; ++i) at = static_cast<std::uint16_t>(at + disasm56(at, dis_fetch, con_out()));
  return true;
}

}  // namespace

// An empty result means the word is not one of these commands, which differs from false, a command
// that failed. args must hold at least the command word, or at(0) throws.
std::optional<bool> run_data_command(const std::vector<std::string>& args, int lineno) {
  // Stored before any handler runs, so the line number is current whenever fail is called.
  ScriptLine = lineno;
  const std::string& c = args.at(0);
  if (c == "regs") return cmd_regs(args);
  if (c == "reg") return cmd_reg(args);
  if (c == "mem") return cmd_mem(args);
  if (c == "write") return cmd_write(args);
  if (c == "fill") return cmd_fill(args);
  if (c == "load") return cmd_load(args);
  if (c == "dis") return cmd_dis(args);
  return std::nullopt;
}

}  // namespace kel2::dsp56dbg
