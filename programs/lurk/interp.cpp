// LURK's command interpreter: start-up, line reading and tokens, numbers,
// the output layer, the command table and the commands acting on the whole
// system.
#include <strings.h>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "board/console.h"
#include "board/dosfile.h"
#include "board/hostcmd.h"
#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

// Runs an interactive monitor session: lurk_main applies the environment and the options, takes
// command lines until X, Q or the end of input, then cleans up. A line enters linebuf through
// readline or set_line, which also put its first word in tokbuf. run_line looks that word up and
// execute calls the handler, which takes its arguments from lineindex onward with nexttoken or
// getvalue. Failures travel in cmdstat, which run_line clears before a command and reports after
// it, so a handler that has already printed its own message may clear it again.
std::array<char, 256> linebuf{}, tokbuf{}, lastcmd{};
std::uint32_t lineindex = 0;
std::uint32_t offset = 0;
std::int16_t altdisplay = 0, auxstep = 1, screenhi = 0, startaction = 1, analyse_at_start = 0;
bool echoon = false, exitflag = false, xroute = false;
std::FILE* echofile = nullptr;
// The TW command calls this hook; a string it returns is run as the next command line.
std::optional<std::string> (*hyl_analyser)() = hyl_enter;
bool symtab_loaded = false;
bool (*symbol_lookup)(const char* name, std::uint32_t& value) = hyl_symbol_lookup;

namespace {

std::string pending_input;  // the rest of a line longer than readline takes

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Cuts the text at 255 characters, so the closing zero byte always fits.
void copy_to(std::array<char, 256>& dst, const char* src) {
  std::size_t n = std::min(std::strlen(src), dst.size() - 1);
  std::memcpy(dst.data(), src, n);
  dst[n] = 0;
}

// Takes the first token of linebuf as readline does (it may hold ';').
void first_token() {
  std::uint32_t i = 0;
  while (linebuf[i] && white(linebuf[i])) ++i;
  std::uint32_t k = 0;
  while (linebuf[i] && !white(linebuf[i]) && k + 1 < tokbuf.size()) tokbuf[k++] = linebuf[i++];
  tokbuf[k] = 0;
  lineindex = i;
}

}  // namespace

// Formats once into a 256-byte buffer so that console and echo file get the same text; anything
// beyond 255 characters is cut. The result is the length after the cut, not the full length
// vsnprintf would report. The finished text is passed on through "%s", so a percent sign in it is
// not taken as a format.
int mprintf(const char* fmt, ...) {
  std::array<char, 256> buf;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  va_end(ap);
  con_printf("%s", buf.data());
  if (echoon && echofile) std::fputs(buf.data(), echofile);
  return static_cast<int>(std::strlen(buf.data()));
}

void mputs(const char* text) { mputs(std::string_view(text)); }

void mputs(std::string_view text) {
  std::size_t n = std::min<std::size_t>(text.size(), 255);
  std::fwrite(text.data(), 1, n, con_out());
  if (echoon && echofile) std::fwrite(text.data(), 1, n, echofile);
}

// Processor type 2 has 16-bit addresses, hence four digits and the mask; the other types print
// eight.
void praddr(std::uint32_t v) {
  if (proctype == 2) mprintf("$%04lx", static_cast<unsigned long>(v & 0xFFFF));
  else mprintf("$%08lx", static_cast<unsigned long>(v));
}
void prword(std::uint32_t v) {
  if (proctype == 2) mprintf(" %04lx", static_cast<unsigned long>(v & 0xFFFF));
  else mprintf(" %08lx", static_cast<unsigned long>(v));
}
void prbyte(std::uint32_t v) { mprintf(" %02lx", static_cast<unsigned long>(v & 0xFF)); }

// Returns false only when nothing is pending and no further line can be read. A line of 300
// characters becomes 301 with its line end and is handed out as 127, 127 and 47 characters, each
// piece run as a command line of its own.
bool readline() {
  if (pending_input.empty()) {
    std::string line;
    if (!line_input(line)) return false;
    pending_input = line + "\n";
  }
  // At most 127 characters, the line end included, as fgets with 128 takes.
  std::size_t n = std::min<std::size_t>(pending_input.size(), 127);
  std::memcpy(linebuf.data(), pending_input.data(), n);
  linebuf[n] = 0;
  pending_input.erase(0, n);
  first_token();
  return true;
}

void set_line(const char* text) {
  copy_to(linebuf, text);
  first_token();
}

// A token also ends at ';', and lineindex stays on that character, so each later call returns an
// empty token: the rest of the line is a comment. An empty tokbuf is how callers see that an
// argument is missing.
void nexttoken() {
  std::uint32_t i = lineindex;
  while (i < linebuf.size() && linebuf[i] && white(linebuf[i])) ++i;
  std::uint32_t k = 0;
  while (i < linebuf.size() && linebuf[i] && !white(linebuf[i]) && linebuf[i] != ';' && k + 1 < tokbuf.size())
    tokbuf[k++] = linebuf[i++];
  tokbuf[k] = 0;
  lineindex = i;
}

// Reads hex digits after an optional '@' and then an optional '%', in that order. '%' ORs in
// mostneg, so "%70" is 0x80000070 on a 32-bit part, and '@' fetches the word at the resulting
// address. A character that is no hex digit sets cmdstat to 4 and returns the digits read so far.
// Beyond eight digits the leading ones are shifted out without an error, and an empty text gives 0
// with cmdstat 0.
std::uint32_t parsehex(const char* text) {
  bool at = false, pct = false;
  const char* p = text;
  if (*p == '@') {
    at = true;
    ++p;
  }
  if (*p == '%') {
    pct = true;
    ++p;
  }
  std::uint32_t v = 0;
  for (; *p; ++p) {
    int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
            : (*p >= 'a' && *p <= 'f')                   ? *p - 'a' + 10
            : (*p >= 'A' && *p <= 'F')                   ? *p - 'A' + 10
                                                         : -1;
    if (d < 0) {
      cmdstat = 4;
      return v;
    }
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  if (pct) v |= mostneg;
  if (at) {
    v = tpeek(v);
    cmdstat = 0;  // a time-out of the indirect read is not reported
  }
  cmdstat = 0;
  return v;
}

// Hex is tried before the symbol table, so a symbol named "add" is read as the number 0xADD. Both
// failures return 0, which is also a valid value, so callers must look at cmdstat: 5 means no
// argument, 4 means neither a number nor a known symbol.
std::uint32_t getvalue() {
  nexttoken();
  if (!tokbuf[0]) {
    cmdstat = 5;
    return 0;
  }
  std::uint32_t v = parsehex(tokbuf.data());
  if (cmdstat == 0) return v;
  if (symtab_loaded && symbol_lookup) {
    if (symbol_lookup(tokbuf.data(), v)) {
      // parsehex has left 4 here, and run_line would report it although the symbol was found.
      cmdstat = 0;
      return v;
    }
    con_printf(" !!! Error: Unknown symbol\n");
  } else {
    con_printf(" !!! Error: Illegal hex value\n");
  }
  cmdstat = 4;
  return 0;
}

namespace {

void usage() {
  static const char* const lines[] = {
      "Usage:",
      "LURK [-r][-l<n>][-i<n>][-p2|-p4][-w2|-w4][-y<file>]\n",
      "Options:",
      "  -i  use iskip on given link",
      "  -l  use given (hex) base link address",
      "  -p  processor type (T2 or T4/T8)",
      "  -r  suppresses reset of transputer system",
      "  -w  word size (16 or 32 bits)",
      "  -y  use given symbol table",
  };
  for (const char* l : lines) con_printf("%s\n", l);
}

void echo_close() {
  if (echoon && echofile) std::fclose(echofile);
  echofile = nullptr;
  echoon = false;
}

void cmd_help() {
  static const char* const lines[] = {
      "H|? Help              X|Q Exit\n",
      "SA  Set analyse       CA  Clear analyse     ANA Analyse\n",
      "SR  Set reset         CR  Clear reset       RES Reset\n",
      "TE  Test error        SE  Set error         CE  Clear error\n",
      "SL  Show SaveArea     RUN Exec <file>\n",
      "G   Get byte          T   Xmit byte <nn>\n",
      "D|DB|DW|DS  Display <addr><offs>\n",
      "AD          Aux device display <addr><offs>\n",
      "F|FB|FW|FS  Fill    <addr><offs><val>\n",
      "L           Locate(Find) word  <val><start><end>\n",
      "R|RW  Read word       RB  Read byte  <addr>\n",
      "W|WW  Write word      WB  Write byte <addr>\n",
      "AR|AW Read/write aux device word\n",
      "RF/EPR      Read <file> into <addr> with <limitlen>\n",
      "U           Unassemble <addr><nlines>\n",
      "WKS         Workspace at <addr>\n",
      "TW          Enter HYL postmortem analyser\n",
      "ECHO on/off/prn       File/printer echo\n",
  };
  for (const char* l : lines) con_printf("%s", l);
}

// Depends on wordsize, so start-up calls it only after the options have been read.
void unasm_default() { unasmaddr = wordsize == 2 ? 0x8048u : 0x80000070u; }

void cmd_res() {
  sysreset();
  dispaddr = mostneg;
  displen = 0x100;
  unasm_default();
  // Nonzero only if -I named at least one link.
  if (iskiplist) bootiskip();
  con_printf("Transputer System reset\n");
}

// A transputer that has just been reset takes its first program from a link, so the reset must
// come before the bytes are sent. SE and CE differ only in the message and the two op bytes. The
// closing reset stops the program and leaves the processor ready to boot again.
void error_program(const char* text, std::uint8_t op_hi, std::uint8_t op_lo) {
  sysreset();
  con_printf("%s", text);
  const std::uint8_t prog[5] = {0x04, op_hi, op_lo, 0x60, 0x0E};
  for (std::uint8_t b : prog) lputbyte(b);
  sysreset();
}

// Without an argument only the offset is cleared; with one, the display and unassemble addresses
// move too. A bad number changes none of the three. Since parsehex is called directly, symbols are
// not accepted here.
void cmd_ofs() {
  nexttoken();
  if (!tokbuf[0]) {
    offset = 0;
  } else {
    std::uint32_t v = parsehex(tokbuf.data());
    if (cmdstat != 0) con_printf(" !!! Error: Illegal hex value\n");
    else offset = unasmaddr = dispaddr = v;
  }
  // The message has been printed already; leaving cmdstat set would make run_line print a second
  // one.
  cmdstat = 0;
}

void cmd_echo() {
  nexttoken();
  for (char* c = tokbuf.data(); *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  std::string word = tokbuf.data();
  // The running echo is closed before the new one is opened, so a failed ECHO also leaves echo
  // off, and naming the same file again reopens it for appending.
  echo_close();
  if (word == "OFF") return;
  if (word == "PRN") {
    echofile = prn_open();
    if (!echofile) {
      con_printf("PRN: no printer (set KEL2_PRN)\n");
      return;
    }
    echoon = true;
    return;
  }
  // The token has been put in upper case above, so a file name is used in upper case too.
  const std::string name = word == "ON" ? "lurk.log" : word;
  echofile = dos_fopen(name, "a").release();
  echoon = echofile != nullptr;
  // Echo asked for and not given is said (the original went quiet); a bare
  // ECHO names no file and only ends the echo.
  if (!echoon && !name.empty()) con_printf("Could not open '%s' for echo!\n", name.c_str());
}

void cmd_list() {
  std::string found = find_on_path("list.com");
  if (found.empty()) {
    con_printf("???\n");
    return;
  }
  nexttoken();
  std::vector<std::string> argv{found};
  if (tokbuf[0]) argv.emplace_back(tokbuf.data());
  if (run_argv(argv) < 0) con_printf("Bad command or file name\n");
  con_printf("\n");
}

void cmd_sys() {
  nexttoken();
  // Only one word is passed on: the program runs without arguments, and the rest of the line is
  // ignored.
  if (tokbuf[0] && run_argv({tokbuf.data()}) < 0) con_printf("Bad command or file name\n");
  con_printf("\n");
}

// The line the analyser returned; command_loop runs it in place of reading input.
std::optional<std::string> handed_back;

void cmd_tw() {
  if (wordsize != 4 || !hyl_analyser) return;
  handed_back = hyl_analyser();
}

// The values must follow the order of cmdtable, because lookup returns the table index plus one:
// "x" at index 2 gives 3, which is kX. Starting at 1 leaves 0 free for an unknown word.
enum Cmd {
  kH = 1,
  kQm,
  kX,
  kQ,
  kSA,
  kCA,
  kSR,
  kCR,
  kRES,
  kTE,
  kSE,
  kCE,
  kSL,
  kD,
  kDW,
  kDB,
  kDS,
  kF,
  kFW,
  kFB,
  kFS,
  kR,
  kRW,
  kRB,
  kW,
  kWW,
  kWB,
  kAR,
  kAW,
  kBOOT,
  kLG,
  kAD,
  kRUN,
  kT,
  kG,
  kANA,
  kPR,
  kDUMP,
  kU,
  kUF,
  kDF,
  kOFS,
  kRF,
  kEPR,
  kWKS,
  kECHO,
  kTW,
  kL,
  kLIST,
  kSYS
};

constexpr const char* cmdtable[] = {"h",  "?",   "x",   "q",   "sa",  "ca",   "sr", "cr",   "res",  "te",
                                    "se", "ce",  "sl",  "d",   "dw",  "db",   "ds", "f",    "fw",   "fb",
                                    "fs", "r",   "rw",  "rb",  "w",   "ww",   "wb", "ar",   "aw",   "boot",
                                    "lg", "ad",  "run", "t",   "g",   "ana",  "pr", "dump", "u",    "uf",
                                    "df", "ofs", "rf",  "epr", "wks", "echo", "tw", "l",    "list", "sys"};
// This catches a name added or dropped, but not two names swapped. The loop bound in lookup
// repeats the 50 and has to change with it.
static_assert(sizeof cmdtable / sizeof cmdtable[0] == 50);

int lookup(const char* tok) {
  for (int i = 0; i < 50; ++i)
    if (strcasecmp(tok, cmdtable[i]) == 0) return i + 1;
  return 0;
}

void execute(int cmd) {
  switch (cmd) {
    case kH:
    case kQm: cmd_help(); break;
    case kX:
    case kQ:
      exitflag = true;
      con_printf("\n");
      break;
    case kSA:
      con_printf("Set Analyse\n");
      setanalyse();
      break;
    case kCA:
      con_printf("Clear Analyse\n");
      clranalyse();
      break;
    case kSR:
      con_printf("Set Reset\n");
      setreset();
      break;
    case kCR:
      con_printf("Clear Reset\n");
      clrreset();
      break;
    case kRES: cmd_res(); break;
    case kTE: con_printf("Error Flag %sset.\n", errorflag() ? "" : "not "); break;
    case kSE: error_program("Set Error in Root Transputer\n", 0x21, 0xF0); break;
    case kCE: error_program("Clear Error in Root Transputer\n", 0x22, 0xF9); break;
    case kSL: showstatus(); break;
    // The argument does not tell DB from DW; the command word is still in tokbuf when the handler
    // starts. The fill commands below are called in the same way.
    case kD:
    case kDW:
    case kDB:
    case kDS: cmd_display(false); break;
    case kAD: cmd_display(true); break;
    case kF:
    case kFW:
    case kFB:
    case kFS: cmd_fill(); break;
    case kR:
    // 0 selects a word, 1 a byte and 2 a word of the aux device, with the same codes for
    // cmd_write.
    case kRW: cmd_read(0); break;
    case kRB: cmd_read(1); break;
    case kAR: cmd_read(2); break;
    case kW:
    case kWW: cmd_write(0); break;
    case kWB: cmd_write(1); break;
    case kAW: cmd_write(2); break;
    case kBOOT: bootresident(); break;
    case kLG:
    case kPR:
    case kDUMP:
    case kUF:
    // These names are in the table, yet run_line reports them as illegal commands through cmdstat
    // 1.
    case kDF: cmdstat = 1; break;
    case kRUN: cmd_run(); break;
    case kT: cmd_xmit(); break;
    case kG: cmd_get(); break;
    case kANA:
      sysanalyse();
      con_printf("Transputer System analysed and reset\n");
      showstatus();
      break;
    case kU: unassemble(); break;
    case kOFS: cmd_ofs(); break;
    case kRF: cmd_loadfile(false); break;
    case kEPR: cmd_loadfile(true); break;
    case kWKS: cmd_wks(); break;
    case kECHO: cmd_echo(); break;
    case kTW: cmd_tw(); break;
    case kL: cmd_locate(); break;
    case kLIST: cmd_list(); break;
    case kSYS: cmd_sys(); break;
    default: break;
  }
}

}  // namespace

// An empty line or one starting with ';' repeats the last command. After "d 100 20" lastcmd holds
// just "d", so the repeat runs without arguments. With no earlier command tokbuf stays empty and
// the line is reported as illegal. The result is false only for an unknown word; a command that
// ran and failed still gives true.
bool run_line() {
  cmdstat = 0;
  if (!tokbuf[0] || tokbuf[0] == ';') {
    linebuf = lastcmd;
    lineindex = 0;
    nexttoken();
  }
  int cmd = lookup(tokbuf.data());
  if (!cmd) {
    con_printf(" !!! Error: Illegal command\n");
    return false;
  }
  std::size_t k = 0;
  // Only the leading letters are kept, which drops the arguments. "?" has no letters, so it leaves
  // nothing to repeat.
  while (std::isalpha(static_cast<unsigned char>(linebuf[k])) && k + 1 < lastcmd.size()) {
    lastcmd[k] = linebuf[k];
    ++k;
  }
  lastcmd[k] = 0;
  execute(cmd);
  // Only 1 and 2 have a text of their own; getvalue's 4 and 5 add a bare "Error" after any message
  // already printed.
  if (cmdstat != 0)
    con_printf(" !!! Error%s\n", cmdstat == 1 ? ": Illegal command" : cmdstat == 2 ? ": Timeout" : "");
  return true;
}

void command_loop() {
  while (!exitflag) {
    if (handed_back) {
      set_line(handed_back->c_str());
      // Cleared after set_line has copied the text and before run_line, since a TW in that line
      // may store a new one.
      handed_back.reset();
    } else {
      con_printf("LURK> ");
      if (!readline()) break;  // the end of input ends the program as X does
    }
    run_line();
  }
}

// Returns -1 to go on, or the exit code: 5 after the usage text, 1 for a bad link number or route.
// The order matters: options override the environment, the ports are computed again because -L may
// have moved linkbase, and the link is used only after that.
int lurk_startup(int argc, char** argv) {
  // 1.
  routeout.fill(0);
  routein.fill(0);
  routeout[0] = routein[0] = 0xFF;
  symfile.clear();
  symtab_loaded = false;
  routeon = false;
  // 2.
  if (auto t = env_lookup("TRANSPUTER")) {
    unsigned hex = 0;
    int dec = 0;
    // A leading '#' means hex, so "#150" and "336" name the same base.
    if (std::sscanf(t->c_str(), "#%x", &hex) == 1) linkbase = static_cast<std::uint16_t>(hex);
    else if (std::sscanf(t->c_str(), "%d", &dec) == 1) linkbase = static_cast<std::uint16_t>(dec);
  }
  compute_ports();
  // 3. Last to first: the leftmost of two conflicting options wins.
  for (int i = argc - 1; i >= 1; --i) {
    const char* a = argv[i];
    if (a[0] != '-' && a[0] != '/') continue;
    unsigned v = 0;
    switch (std::toupper(static_cast<unsigned char>(a[1]))) {
      // Lasts only together with -I: step 4 clears it when no skip link was given.
      case '3': altdisplay = 1; break;
      case '?':
      case 'H': usage(); return 5;
      case 'L':
        if (std::sscanf(a + 2, "%x", &v) == 1) linkbase = static_cast<std::uint16_t>(v);
        break;
      case 'A':
        // Analyse is tested first in step 8, so it wins even when -I has put startaction back to
        // 1.
        startaction = 0;
        analyse_at_start = 1;
        break;
      case 'I': {
        iskiplist = 0;
        for (int k = 0; k < 4 && std::isdigit(static_cast<unsigned char>(a[2 + k])); ++k) {
          int d = a[2 + k] - '0';
          if (d > 3) {
            con_printf("Out of luck with link numbers\n");
            return 1;
          }
          // Each digit is stored plus one in its own four bits, so a zero there means no link:
          // "-i02" gives 0x31.
          iskiplist = static_cast<std::uint16_t>(iskiplist | (d + 1) << (4 * k));
        }
        break;
      }
      case 'P':
        // proctype, wordsize and mostneg belong together and are set as a group; any digit other
        // than 2 or 8, or none, gives type 4.
        if (a[1] && a[2] == '2') proctype = 2, wordsize = 2, mostneg = 0x8000;
        else if (a[1] && a[2] == '8') proctype = 8, wordsize = 4, mostneg = 0x80000000u;
        else proctype = 4, wordsize = 4, mostneg = 0x80000000u;
        break;
      case 'R':
        startaction = 0;
        analyse_at_start = 0;
        break;
      case 'U':
        if (std::sscanf(a + 2, "%x", &v) == 1) auxstep = static_cast<std::int16_t>(v);
        break;
      // Toggles, so giving the option twice cancels it; LURKHI can still switch it on later.
      case 'V': screenhi = !screenhi; break;
      case 'W': linkwidth = (a[1] && a[2] == '2') ? 2 : 4; break;
      case 'X': {
        std::size_t len = std::strlen(a + 2), taken = 0;
        // Reading the digits from last to first puts the first hop in the lowest four bits, and
        // the F digits left above mark the end: "-x123" gives 0xFFFFF321. The scan stops at the
        // first character outside 0 to 3.
        routepath = 0xFFFFFFFFu;
        for (std::size_t k = len; k > 0; --k) {
          char c = a[2 + k - 1];
          if (c < '0' || c > '3') break;
          routepath = routepath * 16 + static_cast<std::uint32_t>(c - '0');
          ++taken;
        }
        if (taken > static_cast<std::size_t>(kMaxRouteHops)) {
          con_printf("Route too long: at most 5 links\n");
          return 1;
        }
        if (taken) xroute = true;
        break;
      }
      case 'Y': symfile = a[1] && std::isalpha(static_cast<unsigned char>(a[2])) ? a + 2 : "symbol.tab"; break;
      default: break;
    }
  }
  // 4.
  if (iskiplist) startaction = 1;
  else altdisplay = 0;
  // 5.
  if (altdisplay) {
    dispaddr = 0x809C00;
    displen = 0x40;
    unasmaddr = 0x809C00;
  } else {
    dispaddr = mostneg;
    displen = 0x100;
    unasm_default();
  }
  loclen = 0x1000;
  // Follows the display address, so it is set after that has been chosen.
  locstart = dispaddr;
  locval = 0;
  // 6.
  compute_ports();
  // 7.
  if (xroute && !probesignature()) startaction = 2;
  // 8.
  if (analyse_at_start) {
    sysanalyse();
    showstatus();
    // Analysing drops a route asked for with -X, so step 9 is skipped.
    xroute = false;
  } else if (startaction == 1) {
    sysreset();
    bootiskip();
  } else if (startaction == 2) {
    // Reached when a route is wanted and probesignature fails; this replaces the plain reset, and
    // also the 0 that -R sets.
    bootresident();
  }
  // 9.
  if (xroute) {
    makeroute(routepath);
    routeon = true;
  }
  // 10.
  if (auto hi = env_lookup("LURKHI"); hi && !hi->empty() && (*hi)[0] == '1') screenhi = 1;
  if (screenhi) con_textmode_high();
  // 11.
  con_printf("\nTransputer-Monitor V2.0  Oct 22 1992  15:06:37\n\n");
  // 12.
  offset = 0;
  echoon = false;
  return -1;
}

// Runs after the command loop only; when start-up returns an exit code, lurk_main leaves without
// it.
void lurk_exit() {
  symtab_loaded = false;
  symtab.clear();
  echo_close();
  if (screenhi) con_textmode_restore();
}

int lurk_main(int argc, char** argv) {
  int code = lurk_startup(argc, argv);
  if (code >= 0) return code;
  command_loop();
  lurk_exit();
  // The end of input counts as a normal exit unless the input itself failed.
  return line_input_failed() ? 1 : 0;
}

// Puts the session's state back to its defaults. mostneg must be set before dispaddr and locstart
// take it, and linkbase before compute_ports runs at the end.
void lurk_reset_state() {
  linkbase = 0x250;
  proctype = 4;
  wordsize = 4;
  mostneg = 0x80000000u;
  linkwidth = 4;
  cmdstat = 0;
  routeout.fill(0);
  routein.fill(0);
  routeout[0] = routein[0] = 0xFF;
  routeon = false;
  routepath = 0xFFFFFFFFu;
  iskiplist = 0;
  linebuf.fill(0);
  tokbuf.fill(0);
  lastcmd.fill(0);
  lineindex = 0;
  offset = 0;
  altdisplay = 0;
  auxstep = 1;
  screenhi = 0;
  startaction = 1;
  analyse_at_start = 0;
  if (echofile) std::fclose(echofile);
  echofile = nullptr;
  echoon = exitflag = xroute = false;
  pending_input.clear();
  handed_back.reset();
  dispaddr = mostneg;
  displen = 0x100;
  locval = 0;
  locstart = mostneg;
  loclen = 0x1000;
  unasmaddr = 0x80000070u;
  cycletotal = 0;
  codecache = CodeCache{};
  hyl_reset_state();
  tpeek_source = nullptr;
  symtab_loaded = false;
  hyl_analyser = hyl_enter;
  symbol_lookup = hyl_symbol_lookup;
  compute_ports();
}

}  // namespace kel2::lurk
