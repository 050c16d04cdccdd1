/*
 * Parses a trace into TraceOp records, line by line, and stops at the first line it cannot accept.
 * Each line is cut into fields; the first must be a time, the second picks a row of kOps, and
 * parse_op reads the rest as that row's kind demands. The small number parsers check the width
 * before they convert, so no value can overflow. Times are then shifted where needed so that they
 * never go backwards in the result.
 */
#include "programs/kel2vcd/trace_reader.h"

#include <array>

namespace kel2 {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The fields are views into the caller's text, not copies, so they are valid only as long as it
// is. A line of blanks alone gives no fields.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> f;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) f.push_back(line.substr(start, i - start));
  }
  return f;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plain hex of 1 to `digits` digits.
bool hex(std::string_view s, std::size_t digits, std::uint32_t& v) {
  // Callers here allow at most four digits, which fits v easily; more than eight would overflow
  // it.
  if (s.empty() || s.size() > digits) return false;
  v = 0;
  for (char c : s) {
    int d = hex_digit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

// "0x" and 1 to `digits` hex digits.
bool hex0x(std::string_view s, std::size_t digits, std::uint32_t& v) {
  // Three characters is the shortest form, such as 0x0.
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  return hex(s.substr(2), digits, v);
}

bool decimal(std::string_view s, std::uint32_t& v) {
  // Nine digits reach 999999999, which fits 32 bits; ten might not. A sign is refused as a
  // non-digit.
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

// "S.UUUUUU": at most 12 digits of seconds, exactly six of microseconds.
bool timestamp(std::string_view s, std::uint64_t& us) {
  std::size_t dot = s.find('.');
  // Twelve digits of seconds and six of microseconds make at most 18, which 64 bits hold.
  if (dot == std::string_view::npos || dot == 0 || dot > 12 || s.size() - dot - 1 != 6) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Skipping the dot reads both parts as one number of microseconds: 12.100015 becomes 12100015.
    if (i == dot) continue;
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
  }
  us = v;
  return true;
}

struct Grammar {
  std::string_view word;
  TraceKind kind;
  int args;  // 0, 1 or 2 fields after the word
};
// A new operation needs a row here and a case in parse_op; without the case it ends as "unknown
// operation".
constexpr std::array<Grammar, 12> kOps = {{
    {"out", TraceKind::out, 2},
    {"in", TraceKind::in, 2},
    {"outw", TraceKind::outw, 2},
    {"inw", TraceKind::inw, 2},
    {"wr", TraceKind::wr, 2},
    {"rd", TraceKind::rd, 2},
    {"delay_ms", TraceKind::delay_ms, 1},
    {"delay_us", TraceKind::delay_us, 1},
    {"cli", TraceKind::cli, 0},
    {"sti", TraceKind::sti, 0},
    {"kbhit", TraceKind::kbhit, 1},
    {"getch", TraceKind::getch, 1},
}};

// Parses one line's fields after the time; "" on success, else why not.
std::string_view parse_op(const std::vector<std::string_view>& f, TraceOp& op) {
  const Grammar* g = nullptr;
  // f[1] must exist; read_trace has refused lines with fewer than two fields before it calls this.
  for (const Grammar& x : kOps)
    if (x.word == f[1]) g = &x;
  if (!g) return "unknown operation";
  // The 2 stands for the time and the operation word, so out needs four fields and cli just two.
  // The cases below rely on this when they index f[2] and f[3].
  if (f.size() != static_cast<std::size_t>(2 + g->args)) return "wrong number of fields";
  op.kind = g->kind;
  switch (g->kind) {
    case TraceKind::out:
    case TraceKind::in:
      if (!hex0x(f[2], 4, op.where)) return "bad port";
      if (!hex0x(f[3], 2, op.value)) return "bad byte";
      return "";
    case TraceKind::outw:
    case TraceKind::inw:
      if (!hex0x(f[2], 4, op.where)) return "bad port";
      if (!hex0x(f[3], 4, op.value)) return "bad word";
      return "";
    case TraceKind::wr:
    case TraceKind::rd: {
      std::string_view a = f[2];
      std::size_t colon = a.find(':');
      std::uint32_t seg = 0, off = 0;
      if (colon == std::string_view::npos || !hex(a.substr(0, colon), 4, seg) || !hex(a.substr(colon + 1), 4, off))
        return "bad window address";
      // The sum can pass 20 bits and then wraps at 1 MB: ffff:0010 gives 0x100000, which becomes
      // 0.
      op.where = ((seg << 4) + off) & 0xFFFFFu;
      if (!hex0x(f[3], 2, op.value)) return "bad byte";
      return "";
    }
    case TraceKind::delay_ms:
    case TraceKind::delay_us:
      if (!decimal(f[2], op.value)) return "bad delay";
      return "";
    case TraceKind::kbhit:
      if (f[2] != "0" && f[2] != "1") return "bad key test result";
      op.value = f[2] == "1";
      return "";
    case TraceKind::getch:
      if (!hex0x(f[2], 2, op.value)) return "bad key";
      return "";
    case TraceKind::cli:
    case TraceKind::sti: return "";
  }
  return "unknown operation";
}

}  // namespace

// Operations are appended to ops, which is not cleared first; after a refusal it still holds those
// of the lines before the bad one. err is written only on a refusal.
bool read_trace(std::string_view text, std::vector<TraceOp>& ops, TraceError& err) {
  std::size_t lineno = 0;
  std::uint64_t last = 0, shift = 0;
  while (!text.empty()) {
    // Empty lines count too, so the number in an error matches the line in an editor.
    ++lineno;
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a line end the rest of the text was the last line, and emptying text ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> f = fields(line);
    if (f.empty()) continue;
    TraceOp op;
    auto fail = [&](std::string_view why) {
      err.line = lineno;
      err.what = std::string(why);
      return false;
    };
    if (!timestamp(f[0], op.time_us)) {
      bool untimed = false;
      // A first field that is an operation word means the trace was written without times, which
      // gets its own hint.
      for (const Grammar& g : kOps) untimed = untimed || g.word == f[0];
      return fail(untimed ? "no time at the start of the line (trace with KEL2_TRACE_TIME=1)"
                          : "malformed line: no time at its start");
    }
    if (f.size() < 2) return fail("malformed line: no operation");
    if (std::string_view why = parse_op(f, op); !why.empty()) return fail("malformed line: " + std::string(why));
    // A time before the previous line's is the start of a run on a board
    // that was powered on again: it continues from the previous time.
    if (op.time_us + shift < last) shift = last - op.time_us;
    // With times 8, 2, 3, 1 the shift is 0, 6, 6, 8, and the results are 8, 8, 9, 9.
    op.time_us += shift;
    // The shifted time is kept, so a third run continues from the second and not from the raw time
    // in the file.
    last = op.time_us;
    ops.push_back(op);
  }
  return true;
}

}  // namespace kel2
