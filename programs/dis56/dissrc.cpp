// dis56 -S: reassemblable source of a whole load file.
#include "programs/dis56/dissrc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "board/dosfile.h"
#include "board/platform.h"
#include "dis56/disasm56.h"
#include "dsp/lodfile.h"

namespace kel2 {

namespace {

// One record of the file, any memory.
struct SrcRecord {
  char space = 'P';
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
};

// The P record being decoded and the index of the instruction in it (the
// disassembler's fetch routine reads these).
const SrcRecord* srccur = nullptr;
std::size_t srcindex = 0;

std::uint32_t srcfetch(std::uint16_t /*a*/, int n) {
  std::size_t i = srcindex + (n != 0 ? 1 : 0);
  return i < srccur->words.size() ? srccur->words[i] : 0;
}

// One decoded P word run: the instruction text (empty: dc) and its length.
struct Decoded {
  std::uint32_t address = 0;
  int length = 1;
  std::optional<SrcLine> line;
  std::vector<std::uint32_t> words;
};

// The listing text of the instruction at srcindex, and its length.
std::pair<std::string, int> listing_text(std::uint16_t a) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  int n = disasm56(a, srcfetch, f);
  std::fclose(f);
  std::string line(buf, len);
  std::free(buf);
  // "AAAA: WWWWWW[ eeeeee]\t[\t]text\n": the text starts after the
  // word field's tab (a one-word line has a second tab).
  std::size_t tab = line.find('\t');
  std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
  if (!text.empty() && text.front() == '\t') text.erase(0, 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return {text, n};
}

bool is_cond(std::string_view c) {
  static constexpr std::array<std::string_view, 18> kCond = {"cc", "hs", "cs", "lo", "ec", "eq", "es", "ge", "gt",
                                                             "lc", "le", "ls", "lt", "mi", "ne", "nr", "pl", "nn"};
  return std::find(kCond.begin(), kCond.end(), c) != kCond.end();
}

// Jumps and calls whose last operand may be an absolute address.
bool is_jump(std::string_view m) {
  if (m == "jmp" || m == "jsr") return true;
  if (m == "jclr" || m == "jset" || m == "jsclr" || m == "jsset") return true;
  if (m.size() > 1 && m[0] == 'j' && is_cond(m.substr(1))) return true;
  if (m.size() > 2 && m.substr(0, 2) == "js" && is_cond(m.substr(2))) return true;
  return false;
}

bool hexnum(std::string_view s, std::uint32_t& v) {
  if (s.empty() || s.size() > 8) return false;
  v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<std::uint32_t>(
                     std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return true;
}

// Names a56 reads as something else than a label: mnemonics, registers and
// directives (compared without letter case).
bool reserved(std::string_view name) {
  static const std::set<std::string> kWords = {
      "abs",   "adc",     "add",   "addl", "addr",    "and",    "andi", "asl",  "asr",   "bchg", "bclr",    "bset",
      "btst",  "clr",     "cmp",   "cmpm", "debug",   "dec",    "div",  "do",   "enddo", "eor",  "illegal", "inc",
      "jmp",   "jsr",     "jclr",  "jset", "jsclr",   "jsset",  "lsl",  "lsr",  "lua",   "mac",  "macr",    "move",
      "movec", "movem",   "movep", "mpy",  "mpyr",    "neg",    "nop",  "norm", "not",   "or",   "ori",     "rep",
      "reset", "rnd",     "rol",   "ror",  "rti",     "rts",    "sbc",  "stop", "sub",   "subl", "subr",    "swi",
      "tfr",   "tst",     "wait",  "a",    "b",       "x",      "y",    "x0",   "x1",    "y0",   "y1",      "a0",
      "a1",    "a2",      "b0",    "b1",   "b2",      "a10",    "b10",  "ab",   "ba",    "r0",   "r1",      "r2",
      "r3",    "r4",      "r5",    "r6",   "r7",      "n0",     "n1",   "n2",   "n3",    "n4",   "n5",      "n6",
      "n7",    "m0",      "m1",    "m2",   "m3",      "m4",     "m5",   "m6",   "m7",    "sr",   "omr",     "sp",
      "ssh",   "ssl",     "la",    "lc",   "mr",      "ccr",    "pc",   "org",  "dc",    "ds",   "dsm",     "equ",
      "end",   "include", "p",     "l",    "section", "endsec", "page", "if",   "else",  "endif"};
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (kWords.count(lower)) return true;
  for (std::string_view pre : {"j", "js", "t"})
    if (lower.size() > pre.size() && lower.compare(0, pre.size(), pre) == 0 && is_cond(lower.substr(pre.size())))
      return true;
  return false;
}

bool label_name_ok(std::string_view n) {
  if (n.empty() || n.size() > 31) return false;
  if (!std::isalpha(static_cast<unsigned char>(n[0])) && n[0] != '_') return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return !reserved(n) && !(n.size() == 6 && n.compare(0, 2, "L_") == 0);
}

// The _SYMBOL P section(s) of a load file: NAME I ADDRESS lines.
std::map<std::uint32_t, std::string> read_symbols(std::FILE* f) {
  std::map<std::uint32_t, std::string> syms;
  std::set<std::string> taken;
  std::rewind(f);
  char line[256];
  bool in_p = false;
  while (std::fgets(line, sizeof line, f)) {
    char a[128] = "", b[128] = "", c[128] = "";
    int n = std::sscanf(line, "%127s %127s %127s", a, b, c);
    if (n >= 1 && a[0] == '_') {
      in_p = findkeyw(a + 1) == sSymb && n >= 2 && std::toupper(static_cast<unsigned char>(b[0])) == 'P';
      continue;
    }
    std::uint32_t v = 0;
    if (in_p && n == 3 && (b[0] == 'I' || b[0] == 'i') && b[1] == '\0' && hexnum(c, v) && v <= 0xFFFF &&
        label_name_ok(a)) {
      std::string lower;
      for (const char* p = a; *p; ++p) lower.push_back(static_cast<char>(std::tolower(*p)));
      if (!syms.count(v) && taken.insert(lower).second) syms[v] = a;
    }
  }
  return syms;
}

// The registers a destination operand writes, as a set of bits.
unsigned written(std::string_view d) {
  enum : unsigned { kA = 1, kB = 2, kX0 = 4, kX1 = 8, kY0 = 16, kY1 = 32 };
  if (d == "a" || d == "a0" || d == "a1" || d == "a2" || d == "a10") return kA;
  if (d == "b" || d == "b0" || d == "b1" || d == "b2" || d == "b10") return kB;
  if (d == "ab" || d == "ba") return kA | kB;
  if (d == "x0") return kX0;
  if (d == "x1") return kX1;
  if (d == "X") return kX0 | kX1;
  if (d == "y0") return kY0;
  if (d == "y1") return kY1;
  if (d == "Y") return kY0 | kY1;
  return 0;
}

std::vector<std::string_view> split_tabs(std::string_view s) {
  std::vector<std::string_view> g;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find('\t', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) g.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return g;
}

std::string_view last_operand(std::string_view g) {
  std::size_t c = g.rfind(',');
  return c == std::string_view::npos ? g : g.substr(c + 1);
}

bool is_bit_op(std::string_view m) {
  return m == "bclr" || m == "bset" || m == "bchg" || m == "btst" || m == "jclr" || m == "jset" || m == "jsclr" ||
         m == "jsset";
}

}  // namespace

std::optional<SrcLine> a56_form(std::string_view text, int length, std::uint32_t w0) {
  if (text.empty() || text.find("???") != std::string_view::npos) return std::nullopt;
  std::string t(text);
  std::size_t sp = t.find_first_of("\t ");
  std::string m = t.substr(0, sp);
  std::string ops = sp == std::string::npos ? "" : t.substr(sp + 1);
  while (!ops.empty() && (ops.front() == ' ' || ops.front() == '\t')) ops.erase(0, 1);

  // Long absolute addresses: a56 takes the long form for a plain number.
  for (std::size_t i = 0; (i = ops.find(">$", i)) != std::string::npos;) {
    if (i > 0 && ops[i - 1] == '#') {
      i += 2;
      continue;
    }
    ops.erase(i, 1);
  }

  // The listing leaves the "$" off some short addresses ("X:<33" is X:$33).
  for (std::size_t i = 0; i + 1 < ops.size(); ++i)
    if (ops[i] == '<' && std::isxdigit(static_cast<unsigned char>(ops[i + 1]))) ops.insert(i + 1, "$");

  // A move to or from a control register is MOVEC to a56.
  if (m == "move") {
    static constexpr std::array<std::string_view, 14> kControl = {"m0", "m1", "m2",  "m3", "m4",  "m5",  "m6",
                                                                  "m7", "sr", "omr", "sp", "ssh", "ssl", "la"};
    std::string_view o = ops;
    for (std::size_t i = 0; i <= o.size();) {
      std::size_t j = o.find_first_of(", \t", i);
      if (j == std::string_view::npos) j = o.size();
      std::string_view tok = o.substr(i, j - i);
      if (tok == "lc" || std::find(kControl.begin(), kControl.end(), tok) != kControl.end()) m = "movec";
      i = j + 1;
    }
  }

  // Parallel moves (first byte 0x10 and up): a56 refuses two writes to one
  // register and an immediate as a destination, and an immediate in a
  // move pair (X:R, R:Y) is always its long form.
  std::vector<std::string_view> groups = split_tabs(ops);
  std::size_t move_groups = 0;
  std::uint32_t top = (w0 >> 16) & 0xFF;
  if (top >= 0x10 || ((top == 0x08 || top == 0x09) && m != "movep")) {
    unsigned seen = 0;
    std::size_t first_move = m == "move" ? 0 : 1;
    if (m != "move" && !groups.empty()) seen = written(last_operand(groups[0]));
    for (std::size_t g = first_move; g < groups.size(); ++g) {
      std::string_view d = last_operand(groups[g]);
      if (!d.empty() && d[0] == '#') return std::nullopt;
      bool long_reg = d == "a10" || d == "b10" || d == "ab" || d == "ba" || d == "X" || d == "Y";
      if (long_reg && groups[g].substr(0, 1) == "#") return std::nullopt;
      unsigned w = written(d);
      if (w & seen) return std::nullopt;
      seen |= w;
      ++move_groups;
    }
  }
  // Words with bits set that the listing passes over, which a56 writes as
  // 0: a short jump or call with bits 12-15 set, a parallel move whose data
  // ALU byte is not the plain move's 0x00.
  if ((top == 0x0C || top == 0x0D) && (w0 & 0xF000u) != 0) return std::nullopt;
  if (top >= 0x10 && m == "move" && (w0 & 0xFFu) != 0) return std::nullopt;
  if ((top == 0x08 || top == 0x09) && m == "move" && (w0 & 0xFFu) != 0) return std::nullopt;
  // The instructions without operands have one word each.
  static const std::map<std::string_view, std::uint32_t> kExact = {
      {"nop", 0x000000},   {"rti", 0x000004},  {"illegal", 0x000005}, {"swi", 0x000006},  {"rts", 0x00000C},
      {"reset", 0x000084}, {"wait", 0x000086}, {"stop", 0x000087},    {"enddo", 0x00008C}};
  if (auto e = kExact.find(m); e != kExact.end() && ops.empty() && (w0 & 0xFFFFFFu) != e->second)
    return std::nullopt;
  // Tcc: source fields 001 to 011 name no register pair.
  if ((top == 0x02 || top == 0x03) && ((w0 >> 4) & 7u) >= 1 && ((w0 >> 4) & 7u) <= 3) return std::nullopt;
  // An immediate in an X or Y move has no memory space: the space bit set
  // is a word a56 writes otherwise; an immediate to an L register (a long
  // move) has no extension word to come from.
  if (top >= 0x40 && top < 0x80 && (w0 & 0x080000u) && ops.find('#') != std::string::npos) return std::nullopt;

  // Effective-address forms (bits 15-14 01) with an absolute (110000) or
  // immediate (110100) mode where the instruction has no room for its
  // extension word: REP (none), DO and the bit-test jumps (which already
  // take one for the address); an immediate bit-operation operand.
  if ((top == 0x06 || top == 0x0A || top == 0x0B) && (w0 & 0xC000u) == 0x4000u) {
    std::uint32_t mode = (w0 >> 8) & 0x3Fu;
    bool bit_jump = m == "jclr" || m == "jset" || m == "jsclr" || m == "jsset";
    if ((mode == 0x30 || mode == 0x34) && (m == "rep" || m == "do" || bit_jump)) return std::nullopt;
    if (mode == 0x34 && is_bit_op(m)) return std::nullopt;
  }

  // movep with an immediate exists only as X:/Y: to a peripheral (bit 7
  // set); movec between two control registers is written by a56 with the
  // direction bit clear.
  if (m == "movep" && ops.find('#') != std::string::npos && (w0 & 0xC0u) != 0x80u) return std::nullopt;
  if (top == 0x04 && m == "movec" && ((w0 >> 5) & 7u) == 5u && (w0 & 0x8000u)) {
    static constexpr std::array<std::string_view, 15> kCtl = {"m0", "m1",  "m2", "m3",  "m4",  "m5", "m6", "m7",
                                                              "sr", "omr", "sp", "ssh", "ssl", "la", "lc"};
    std::size_t c = ops.find(',');
    auto ctl = [&](std::string_view r) { return std::find(kCtl.begin(), kCtl.end(), r) != kCtl.end(); };
    if (c != std::string::npos && ctl(std::string_view(ops).substr(0, c)) &&
        ctl(std::string_view(ops).substr(c + 1)))
      return std::nullopt;
  }

  // A move to an immediate; an address of more than 16 bits.
  if ((m == "move" || m == "movep" || m == "movec" || m == "movem") && last_operand(ops).substr(0, 1) == "#")
    return std::nullopt;
  for (std::size_t i = 0; (i = ops.find('$', i)) != std::string::npos; ++i) {
    std::size_t e = i + 1;
    while (e < ops.size() && std::isxdigit(static_cast<unsigned char>(ops[e]))) ++e;
    bool immediate = (i > 0 && ops[i - 1] == '#') || (i > 1 && ops[i - 1] == '>' && ops[i - 2] == '#');
    if (!immediate && e - i - 1 > 4) return std::nullopt;
  }
  // Forms a56 does not take: multiplies by an immediate, Tcc of a register
  // pair, the DSP56002's inc and dec.
  if ((m == "mpy" || m == "mpyr" || m == "mac" || m == "macr") && !groups.empty() &&
      groups[0].find('#') != std::string_view::npos)
    return std::nullopt;
  if (m.size() == 3 && m[0] == 't' && is_cond(m.substr(1)) && (ops.rfind("X,", 0) == 0 || ops.rfind("Y,", 0) == 0))
    return std::nullopt;
  if (m == "inc" || m == "dec") return std::nullopt;
  // Bit numbers go from 0 to 23; the operand is memory or a register,
  // never an immediate.
  if (is_bit_op(m) && ops.size() > 1 && ops[0] == '#') {
    int bit = std::atoi(ops.c_str() + 1);
    if (bit > 23) return std::nullopt;
    std::size_t c = ops.find(',');
    if (c != std::string::npos && c + 1 < ops.size() && ops[c + 1] == '#') return std::nullopt;
  }

  // In a two-word instruction an immediate is the extension word.  a56
  // writes the long form of a single parallel move only when told ("#>"),
  // always for movep and move pairs, and for movec only when the value
  // needs more than 8 bits.
  if (length == 2 && m != "movep" && move_groups < 2) {
    for (std::size_t i = 0; (i = ops.find("#$", i)) != std::string::npos; i += 2) {
      if (m != "movec") {
        ops.insert(i + 1, ">");
        continue;
      }
      std::size_t e = i + 2;
      while (e < ops.size() && std::isxdigit(static_cast<unsigned char>(ops[e]))) ++e;
      std::uint32_t v = 0;
      if (!hexnum(std::string_view(ops).substr(i + 2, e - i - 2), v) || v <= 0xFF) return std::nullopt;
    }
  }

  SrcLine out;
  if (is_jump(m) || m == "do") {
    std::size_t comma = ops.rfind(',');
    std::string head = comma == std::string::npos ? "" : ops.substr(0, comma + 1);
    std::string last = comma == std::string::npos ? ops : ops.substr(comma + 1);
    bool is_short = !last.empty() && last[0] == '<';
    std::string num = is_short ? last.substr(1) : last;
    std::uint32_t v = 0;
    if (num.size() > 1 && num[0] == '$' && hexnum(num.substr(1), v)) {
      if (v > 0xFFFF) return std::nullopt;  // an address field of more than 16 bits
      if (m == "do") {
        if (v == 0xFFFF) return std::nullopt;
        v += 1;
      }
      out.text = m + "\t" + head;
      out.target = v;
      out.short_target = is_short;
      return out;
    }
  }
  out.text = ops.empty() ? m : m + "\t" + ops;
  return out;
}

int dissrc(std::string_view name) {
  std::string full(name);
  if (dos_split(full).ext.empty()) full += ".lod";
  FilePtr f = dos_fopen(full, "rt");
  if (!f) {
    con_eprintf("dis56: cannot open %s\n", full.c_str());
    return 1;
  }
  return dissrc_file(f.get(), full);
}

int dissrc_file(std::FILE* file, const std::string& full) {
  std::vector<SrcRecord> recs;
  {
    LodScanner sc(file, full);
    LodRecord r;
    while (sc.next_record(r)) {
      SrcRecord rec;
      rec.space = r.space_upper();
      rec.address = r.address;
      if (r.kind == sData) {
        for (std::uint32_t w; sc.next_word(w);) rec.words.push_back(w);
      } else {
        rec.words.assign(r.count, r.value);
      }
      if (!rec.words.empty() && (rec.space == 'P' || rec.space == 'X' || rec.space == 'Y' || rec.space == 'L'))
        recs.push_back(std::move(rec));
    }
  }
  if (std::ferror(file)) {
    con_eprintf("dis56: cannot read %s\n", full.c_str());
    return 1;
  }
  std::map<std::uint32_t, std::string> labels = read_symbols(file);

  // Decode every P record; note which addresses start an instruction line.
  std::vector<std::vector<Decoded>> code(recs.size());
  std::set<std::uint32_t> starts, targets;
  for (std::size_t k = 0; k < recs.size(); ++k) {
    if (recs[k].space != 'P') continue;
    srccur = &recs[k];
    for (srcindex = 0; srcindex < recs[k].words.size();) {
      Decoded d;
      d.address = (recs[k].address + srcindex) & 0xFFFF;
      auto [text, n] = listing_text(static_cast<std::uint16_t>(d.address));
      if (srcindex + static_cast<std::size_t>(n) > recs[k].words.size()) n = 0;  // extension past the end
      if (n > 0) d.line = a56_form(text, n, recs[k].words[srcindex]);
      d.length = n > 0 ? n : 1;  // a refused two-word instruction is two dc words
      d.words.assign(recs[k].words.begin() + static_cast<std::ptrdiff_t>(srcindex),
                     recs[k].words.begin() + static_cast<std::ptrdiff_t>(srcindex + d.length));
      if (d.line) {
        starts.insert(d.address);
        if (d.line->target) targets.insert(*d.line->target);
      }
      srcindex += static_cast<std::size_t>(d.length);
      code[k].push_back(std::move(d));
    }
  }
  // Labels only where a line starts; each address one name.
  std::map<std::uint32_t, std::string> names;
  for (std::uint32_t a : starts) {
    if (auto s = labels.find(a); s != labels.end()) names[a] = s->second;
    else if (targets.count(a)) {
      char b[16];
      std::snprintf(b, sizeof b, "L_%04X", a);
      names[a] = b;
    }
  }

  con_printf("; %s as source for a56 (dis56 -S)\n", full.c_str());
  for (std::size_t k = 0; k < recs.size(); ++k) {
    const SrcRecord& r = recs[k];
    if (r.space == 'P') {
      con_printf("\n\torg\tp:$%04X\n", r.address);
      for (const Decoded& d : code[k]) {
        if (auto n = names.find(d.address); n != names.end()) con_printf("%s\n", n->second.c_str());
        if (!d.line) {
          for (std::uint32_t w : d.words) con_printf("\tdc\t$%06X\n", w & 0xFFFFFFu);
          continue;
        }
        std::string line = d.line->text;
        if (d.line->target) {
          std::uint32_t t = *d.line->target;
          if (d.line->short_target) line += '<';
          if (auto n = names.find(t); n != names.end()) {
            line += n->second;
          } else {
            char b[16];
            std::snprintf(b, sizeof b, "$%04X", t);
            line += b;
          }
        }
        con_printf("\t%s\n", line.c_str());
      }
    } else if (r.space == 'L') {
      // Each L address holds an X word and a Y word, X first.
      for (char half : {'x', 'y'}) {
        con_printf("\n\torg\t%c:$%04X\n", half, r.address);
        for (std::size_t i = half == 'x' ? 0 : 1; i < r.words.size(); i += 2)
          con_printf("\tdc\t$%06X\n", r.words[i] & 0xFFFFFFu);
      }
    } else {
      con_printf("\n\torg\t%c:$%04X\n", std::tolower(r.space), r.address);
      for (std::uint32_t w : r.words) con_printf("\tdc\t$%06X\n", w & 0xFFFFFFu);
    }
  }
  return 0;
}

}  // namespace kel2
