/*
 * Turns decoded transputer instructions into the text lines of a listing. The decoder itself is
 * the header's template, which decode() calls; the tables here give names by function or operation
 * number, and cycle counts. format_line() fills a fixed buffer through small helpers that each
 * write at a pointer and return the new end, and the string overload appends that buffer's used
 * part. ListState carries the cycle total, the last loaded constant and the pending separator from
 * one line to the next, so lines must be formatted in listing order with the same state.
 */
#include "programs/lurk/tdisasm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kel2::tdis {

// The index is the high nibble of the instruction byte. For 15 a complete instruction takes its
// name from the table below, indexed by the operand.
const std::array<const char*, 16> mnemonics = {"j",   "ldlp", "pfix", "ldnl", "ldc", "ldnlp", "nfix", "ldl",
                                               "adc", "call", "cj",   "ajw",  "eqc", "stl",   "stnl", "opr"};

#define Q "???"
// The index is the operand of opr, sixteen names to a row, so "ret" is 0x20, "ldpi" 0x1B and
// "fpentry" 0xAB, the values format_line() tests. A missing entry would shift the names after it
// and leave a null pointer at the end, which pad8() would pass to strlen.
const std::array<const char*, 0xC0> secondary = {
    // 00
    "rev", "lb", "bsub", "endp", "diff", "add", "gcall", "in", "prod", "gt", "wsub", "out", "sub", "startp",
    "outbyte", "outword",
    // 10
    "seterr", Q, "resetch", "csub0", Q, "stopp", "ladd", "stlb", "sthf", "norm", "ldiv", "ldpi", "stlf", "xdble",
    "ldpri", "rem",
    // 20
    "ret", "lend", "ldtimer", Q, Q, Q, Q, Q, Q, "testerr", "testpranal", "tin", "div", Q, "dist", "disc",
    // 30
    "diss", "lmul", "not", "xor", "bcnt", "lshr", "lshl", "lsum", "lsub", "runp", "xword", "sb", "gajw", "savel",
    "saveh", "wcnt",
    // 40
    "shr", "shl", "mint", "alt", "altwt", "altend", "and", "enbt", "enbc", "enbs", "move", "or", "csngl", "ccnt1",
    "talt", "ldiff",
    // 50
    "sthb", "taltwt", "sum", "mul", "sttimer", "stoperr", "cword", "clrhalterr", "sethalterr", "testhalterr",
    "dup", "move2dinit", "move2dall", "move2dnonzero", "move2dzero", Q,
    // 60
    Q, Q, Q, "unpacksn", Q, Q, Q, Q, Q, Q, Q, Q, "postnormsn", "roundsn", Q, Q,
    // 70
    Q, "ldinf", "fmul", "cflerr", "crcword", "crcbyte", "bitcnt", "bitrevword", "bitrevnbits", "pop",
    "timerdisableh", "timerdisablel", "timerenableh", "timerenablel", "ldmemstartval", Q,
    // 80
    "fpxstore", "wsubdb", "fpldnldbi", "fpchkerr", "fpstnldb", "fpxload", "fpldnlsni", "fpadd", "fpstnlsn",
    "fpsub", "fpldnldb", "fpmul", "fpdiv", "fprange", "fpldnlsn", "fpremfirst",
    // 90
    "fpremstep", "fpnan", "fpordered", "fpnotfinite", "fpgt", "fpeq", "fpi32tor32", "fpge", "fpi32tor64", Q,
    "fpb32tor64", "fplg", "fptesterr", "fprtoi32", "fpstnli32", "fpldzerosn",
    // A0
    "fpldzerodb", "fpint", Q, "fpdup", "fprev", Q, "fpldnladddb", Q, "fpldnlmuldb", Q, "fpldnladdsn", "fpentry",
    "fpldnlmulsn", Q, Q, Q,
    // B0
    Q, "break", "clrj0break", "setj0break", "testj0break", "ldproc", "ldflags", "stflags", "xbword", "lbx", "cb",
    "unpacksn", "insphdr", "readbfr", "ldconf", "stconf"};
#undef Q

// Functions use their own number as index, operations 16 plus theirs: "in", 0x07, is entry 23 and
// holds -18. format_line() adds the magnitude, so that is 18 cycles; -99 clears the total instead.
// The last operation covered is 0xB4, at 196.
const std::array<std::int16_t, 197> cycletab = {
    // functions 0-F
    3, 1, 0, 2, 1, 1, 0, 2, 1, 7, 3, 1, 2, 1, 2, 0,
    // operations 00-0F
    1, 5, 1, 13, 1, 1, 4, -18, -4, 2, 2, -20, 1, 12, -25, -25,
    // 10
    1, 0, 3, 2, 0, 11, 2, 1, 1, 37, 35, 2, 1, 2, 1, 37,
    // 20
    5, 10, 2, 0, 0, 0, 0, 0, 0, 3, 2, -99, 42, 0, -99, 8,
    // 30
    4, 33, 1, 1, 2, -3, -3, 2, 2, 10, 4, 4, 2, 4, 4, 5,
    // 40
    -2, -2, 1, 2, -99, 6, 1, 8, 7, 3, -2, 1, 3, 3, 4, 2,
    // 50
    1, -99, 1, 38, 1, 2, 5, 1, 1, 2, 1, -99, -99, -99, -99, 0,
    // 60
    0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 30, 15, 0, 0,
    // 70
    0, 1, 40, 3, 35, 11, -2, 36, -4, 1, 1, 1, 6, 6, 1, 0,
    // 80
    6, 3, 7, 2, 5, 6, 5, 7, 3, 7, 5, 20, 32, 0, 3, 48,
    // 90
    40, 3, 4, 2, 5, 4, 11, 0, 11, 0, 10, 0, 2, 10, 4, 1,
    // A0
    1, 6, 0, 1, 1, 0, 12, 0, 25, 0, 10, 0, 14, 0, 0, 0,
    // B0-B4
    0, 10, 1, 1, 2};

const char* fpentry_name(std::uint32_t v) {
  switch (v) {
    case 0x01: return "fpusqrtfirst";
    case 0x02: return "fpusqrtstep";
    case 0x03: return "fpusqrtlast";
    case 0x04: return "fpurp";
    case 0x05: return "fpurm";
    case 0x06: return "fpurz";
    case 0x07: return "fpur32to64";
    case 0x08: return "fpur64to32";
    case 0x09: return "fpuexpdec32";
    case 0x0A: return "fpuexpinc32";
    case 0x0B: return "fpuabs";
    case 0x0D: return "fpunoround";
    case 0x0E: return "fpuchki32";
    case 0x0F: return "fpuchki64";
    case 0x11: return "fpudivby2";
    case 0x12: return "fpumulby2";
    case 0x22: return "fpurn";
    case 0x23: return "fpuseterr";
    case 0x2C: return "ldshadow";
    case 0x30: return "stshadow";
    case 0x9C: return "fpuclrerr";
    default: return "???";
  }
}

// addr moves past the bytes used; a fetch that returns a negative value does not move it.
Decoded decode(std::uint32_t& addr, const Fetch& fetch) { return decode_with(addr, fetch); }

namespace {

// Hand-made formatting into a line buffer: the same text as the printf
// formats named beside each, without the cost of printf or of appending
// character by character for every line.
constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

// The longest line (kLineMax is well above it): 8 + 3 address, 12 bytes,
// " (" 6 digits ") ", a name of at most 15, "\t[" 8 "]" (or a ":" and an
// fpentry name), the line end and the separator line.

char* put(char* p, const char* text, std::size_t n) {
  // Writes no terminator and checks no bound: the caller's line must have room. The returned end
  // is where the next piece goes.
  std::memcpy(p, text, n);
  return p + n;
}
template <std::size_t N>
char* put(char* p, const char (&text)[N]) {
  // N counts the literal's terminating zero, which must stay out of the line: ":  " has N = 4 and
  // copies three characters.
  return put(p, text, N - 1);
}

char* hex8(char* p, std::uint32_t v) {  // "%08lX"
  for (int i = 7; i >= 0; --i, v >>= 4) p[i] = kUpper[v & 0xF];
  return p + 8;
}
char* hex(char* p, std::uint32_t v) {  // "%lx"
  // Counts the digits needed, at least one so that 0 prints as "0". For 0x1a0 the shifts by 4 and
  // 8 leave something and the one by 12 nothing, so n is 3. The n < 8 test must come first, since
  // a shift by 32 is undefined.
  int n = 1;
  while (n < 8 && (v >> (4 * n))) ++n;
  for (int i = n - 1; i >= 0; --i, v >>= 4) p[i] = kLower[v & 0xF];
  return p + n;
}
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* dec(char* p, long v, int width) {  // "%*ld"
  char b[24];
  int n = 0;
  // The magnitude is taken in unsigned arithmetic, because negating the lowest long would
  // overflow.
  unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  // For 12345 the steps store 5, 4, then 3, 2, and the rest, 1, goes in below; the copy at the end
  // reverses them.
  for (; u >= 100; u /= 100, n += 2) {  // two digits a step, written last first
    b[n] = kPairs[2 * (u % 100) + 1];
    b[n + 1] = kPairs[2 * (u % 100)];
  }
  if (u >= 10) {
    b[n++] = kPairs[2 * u + 1];
    b[n++] = kPairs[2 * u];
  } else {
    b[n++] = static_cast<char>('0' + u);
  }
  if (v < 0) b[n++] = '-';
  // The sign counts towards the width: -5 in width 4 gets two spaces. A longer number is not cut.
  for (int i = n; i < width; ++i) *p++ = ' ';
  while (n) *p++ = b[--n];
  return p;
}

// Every name as "%8s" prints it, made once.
struct PaddedName {
  std::array<char, 16> text{};
  std::uint8_t len = 0;
};
PaddedName pad8(const char* name) {
  PaddedName r;
  // "j" gets seven spaces and length 8; a name of 13 letters gets none and keeps its length. The
  // limit of 16 keeps the copy inside the slot.
  std::size_t n = std::min(std::strlen(name), r.text.size()), pad = n < 8 ? 8 - n : 0;
  std::memset(r.text.data(), ' ', pad);
  std::memcpy(r.text.data() + pad, name, n);
  r.len = static_cast<std::uint8_t>(pad + n);
  return r;
}
struct PaddedNames {
  std::array<PaddedName, 16> primary;
  std::array<PaddedName, 0xC0> secondary;
  PaddedNames() {
    for (std::size_t i = 0; i < primary.size(); ++i) primary[i] = pad8(mnemonics[i]);
    // The member hides the table of the same name here, hence the qualified tdis::secondary.
    for (std::size_t i = 0; i < secondary.size(); ++i) secondary[i] = pad8(tdis::secondary[i]);
  }
};
const PaddedNames& padded() {
  static const PaddedNames names;
  return names;
}
// The whole slot is copied (a fixed-size copy; the line has room past its
// end), the name's length counted.
char* put(char* p, const PaddedName& name) {
  std::memcpy(p, name.text.data(), sizeof name.text);
  return p + name.len;
}

}  // namespace

void format_line(std::uint32_t at, const Decoded& d, std::uint32_t next, ListState& st, std::string& out) {
  std::array<char, kLineMax> line;
  // The inner call fills the line before append runs, so the uninitialised part of the buffer is
  // not read.
  out.append(line.data(), format_line(at, d, next, st, line));
}

std::size_t format_line(std::uint32_t at, const Decoded& d, std::uint32_t next, ListState& st,
                        std::array<char, kLineMax>& line) {
  static_assert(sizeof(PaddedName::text) >= 15);
  char* p = hex8(line.data(), at);  // "%08lX:  "
  p = put(p, ":  ");
  // Cycle accounting: each prefix byte adds one cycle.
  std::int32_t idx = d.function < 15 ? d.function : -1;
  // ret, 0x20, becomes index 48. Operations above 0xB4 keep -1, which clears the total below as
  // -99 does.
  if (d.function == 15 && d.operand <= 0xB4) idx = 16 + static_cast<std::int32_t>(d.operand);
  if (idx < 0 || cycletab[static_cast<std::size_t>(idx)] == -99) {
    st.cycletotal = 0;
  } else {
    st.cycletotal = static_cast<std::int16_t>(st.cycletotal + std::abs(cycletab[static_cast<std::size_t>(idx)]) +
                                              d.bytecount - 1);
  }
  p = put(p, d.field.data(), 12);  // "%s (%4d) "
  p = put(p, " (");
  p = dec(p, st.cycletotal, 4);
  p = put(p, ") ");
  const PaddedNames& names = padded();
  const PaddedName& name = names.primary[static_cast<std::size_t>(d.function)];
  // The signed view makes operands built with nfix print as negative: 0xFFFFFFFF shows as -1.
  const long sop = static_cast<std::int32_t>(d.operand);
  if (d.cut) {
    p = put(p, name);  // "%8s\t0x%lx"
    p = put(p, "\t0x");
    p = hex(p, d.operand);
  } else {
    switch (d.function) {
      case 0:
      case 9:
      case 10:
        p = put(p, name);  // "%8s\t%08lX"
        *p++ = '\t';
        // The target is relative to the following instruction and wraps at 32 bits: operand
        // 0xFFFFFFFE with next 0x80000072 gives 80000070.
        p = hex8(p, d.operand + next);
        break;
      case 4:
        p = put(p, name);
        *p++ = '\t';
        // The magnitude of 0x80000000 does not fit: it is above 15 too.
        if (sop > 15 || sop < -15) {
          p = put(p, "0x");  // "%8s\t0x%lx"
          p = hex(p, d.operand);
        } else {
          p = dec(p, sop, 0);  // "%8s\t%ld"
        }
        // Kept for a later ldpi or fpentry, whose meaning depends on the constant loaded before
        // it.
        st.ldcvalue = d.operand;
        st.ldcpending = true;
        break;
      case 15: {
        if (d.operand == 0x20) st.separator = true;
        if (d.operand < 0xC0) p = put(p, names.secondary[d.operand]);
        else p = put(p, "   --undef--");
        // The constant is an offset from the instruction after ldpi: 0x10 with next 0x80000100
        // prints [80000110]. Clearing the flag keeps a second ldpi from using it again.
        if (d.operand == 0x1B && st.ldcpending) {
          p = put(p, "\t[");  // "\t[%08lX]"
          p = hex8(p, st.ldcvalue + next);
          *p++ = ']';
          st.ldcpending = false;
        } else if (d.operand == 0xAB) {
          *p++ = ':';  // ":%s"
          const char* fp = st.ldcpending && st.ldcvalue < 0xA0 ? fpentry_name(st.ldcvalue) : "<nd>";
          p = put(p, fp, std::strlen(fp));
          st.ldcpending = false;
        }
        break;
      }
      default:
        p = put(p, name);  // "%8s\t%ld"
        *p++ = '\t';
        p = dec(p, sop, 0);
        // An adc corrects the pending constant, so ldc 0x80 and adc 4 leave 0x84. ajw and eqc
        // leave it pending unchanged.
        if (d.function == 8) {
          if (st.ldcpending) st.ldcvalue += d.operand;
        } else if (d.function != 11 && d.function != 12) {
          st.ldcpending = false;  // ldlp, ldnl, ldnlp, ldl, stl, stnl
        }
        break;
    }
  }
  *p++ = '\n';
  // The separator follows the line end in the same text and counts in the returned length. The
  // total restarts, so the next routine's cycles begin at zero.
  if (st.separator) {
    p = put(p, "--------------------\n");
    st.cycletotal = 0;
    st.separator = false;
  }
  return static_cast<std::size_t>(p - line.data());
}

}  // namespace kel2::tdis
