#include "programs/lurk/tdisasm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kel2::tdis {

const std::array<const char*, 16> mnemonics = {"j",   "ldlp", "pfix", "ldnl", "ldc", "ldnlp", "nfix", "ldl",
                                               "adc", "call", "cj",   "ajw",  "eqc", "stl",   "stnl", "opr"};

#define Q "???"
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

Decoded decode(std::uint32_t& addr, const Fetch& fetch) {
  Decoded d;
  int len = 0;
  for (;;) {
    int byte = fetch(addr);
    if (byte < 0) {
      d.cut = true;  // nothing more to read: the run so far is the instruction
      if (d.bytecount == 0) d.function = 2;
      break;
    }
    ++addr;
    ++d.bytecount;
    d.function = byte >> 4;
    std::uint32_t data = static_cast<std::uint32_t>(byte) & 0xF;
    if (len < 12) {
      d.field[static_cast<std::size_t>(len++)] = "0123456789abcdef"[byte >> 4];
      d.field[static_cast<std::size_t>(len++)] = "0123456789abcdef"[byte & 0xF];
    }
    d.operand = (d.operand << 4) | data;
    if (d.function == 6) d.operand = ~d.operand;
    if (d.function != 2 && d.function != 6) break;
    if (d.bytecount == kMaxInstrBytes) {
      d.cut = true;
      break;
    }
  }
  while (len < 12) d.field[static_cast<std::size_t>(len++)] = ' ';
  d.field[12] = 0;
  return d;
}

namespace {

// Hand-made formatting: the same text as the printf formats named beside
// each, without the cost of printf for every line.
void hex(std::string& out, std::uint32_t v, int digits, bool upper) {  // "%0*lX" / "%lx"
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char b[8];
  int n = 0;
  do {
    b[n++] = d[v & 0xF];
    v >>= 4;
  } while (v && n < 8);
  for (int i = n; i < digits; ++i) out += '0';
  while (n) out += b[--n];
}
void dec(std::string& out, long v, int width) {  // "%*ld"
  char b[24];
  int n = 0;
  unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    b[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) b[n++] = '-';
  for (int i = n; i < width; ++i) out += ' ';
  while (n) out += b[--n];
}
void name8(std::string& out, const char* name) {  // "%8s"
  std::size_t len = std::strlen(name);
  for (std::size_t i = len; i < 8; ++i) out += ' ';
  out += name;
}

}  // namespace

void format_line(std::uint32_t at, const Decoded& d, std::uint32_t next, ListState& st, std::string& out) {
  hex(out, at, 8, true);  // "%08lX:  "
  out += ":  ";
  // Cycle accounting: each prefix byte adds one cycle.
  std::int32_t idx = d.function < 15 ? d.function : -1;
  if (d.function == 15 && d.operand <= 0xB4) idx = 16 + static_cast<std::int32_t>(d.operand);
  if (idx < 0 || cycletab[static_cast<std::size_t>(idx)] == -99) {
    st.cycletotal = 0;
  } else {
    st.cycletotal = static_cast<std::int16_t>(st.cycletotal + std::abs(cycletab[static_cast<std::size_t>(idx)]) +
                                              d.bytecount - 1);
  }
  out += d.field.data();  // "%s (%4d) "
  out += " (";
  dec(out, st.cycletotal, 4);
  out += ") ";
  const char* name = mnemonics[static_cast<std::size_t>(d.function)];
  const long sop = static_cast<std::int32_t>(d.operand);
  if (d.cut) {
    name8(out, name);  // "%8s\t0x%lx"
    out += "\t0x";
    hex(out, d.operand, 0, false);
  } else {
    switch (d.function) {
      case 0:
      case 9:
      case 10:
        name8(out, name);  // "%8s\t%08lX"
        out += '\t';
        hex(out, d.operand + next, 8, true);
        break;
      case 4:
        name8(out, name);
        out += '\t';
        // The magnitude of 0x80000000 does not fit: it is above 15 too.
        if (sop > 15 || sop < -15) {
          out += "0x";  // "%8s\t0x%lx"
          hex(out, d.operand, 0, false);
        } else {
          dec(out, sop, 0);  // "%8s\t%ld"
        }
        st.ldcvalue = d.operand;
        st.ldcpending = true;
        break;
      case 15: {
        if (d.operand == 0x20) st.separator = true;
        if (d.operand < 0xC0) name8(out, secondary[d.operand]);
        else out += "   --undef--";
        if (d.operand == 0x1B && st.ldcpending) {
          out += "\t[";  // "\t[%08lX]"
          hex(out, st.ldcvalue + next, 8, true);
          out += ']';
          st.ldcpending = false;
        } else if (d.operand == 0xAB) {
          out += ':';  // ":%s"
          out += st.ldcpending && st.ldcvalue < 0xA0 ? fpentry_name(st.ldcvalue) : "<nd>";
          st.ldcpending = false;
        }
        break;
      }
      default:
        name8(out, name);  // "%8s\t%ld"
        out += '\t';
        dec(out, sop, 0);
        if (d.function == 8) {
          if (st.ldcpending) st.ldcvalue += d.operand;
        } else if (d.function != 11 && d.function != 12) {
          st.ldcpending = false;  // ldlp, ldnl, ldnlp, ldl, stl, stnl
        }
        break;
    }
  }
  out += '\n';
  if (st.separator) {
    out += "--------------------\n";
    st.cycletotal = 0;
    st.separator = false;
  }
}

}  // namespace kel2::tdis
