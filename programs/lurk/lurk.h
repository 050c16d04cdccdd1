// LURK, the transputer monitor: program state and routines.
//
// Plain globals for the program's state, as the program is shaped; every
// routine reaches the target through the link layer below, which uses the
// platform's port and delay operations only.  Unit tests call the routines
// against an in-memory simulated board; lurk_reset_state() puts every
// global back to its start value between tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kel2::lurk {

// ---- Link layer (link access and system control) --------------------------

extern std::uint16_t linkbase, sysbase;
// The port set, computed from linkbase by compute_ports().
extern std::uint16_t p_indata, p_outdata, p_instat, p_outstat, p_reset, p_error, p_analyse, p_control;
extern std::int16_t proctype, wordsize;
extern std::uint32_t mostneg;
extern std::int32_t linkwidth;
extern std::uint8_t cmdstat;
extern std::array<std::uint8_t, 64> routeout, routein;
extern bool routeon;
extern std::uint32_t routepath;
extern std::uint16_t iskiplist;

inline constexpr int kPollLimit = 10000;
inline constexpr int kMaxRouteHops = 5;  // 2^5 bytes and the closing zero fill 33 of the 64
inline constexpr std::uint32_t kProbeAddr = 0xFFFFFFFFu;
// The identification probe: a ROM monitor answers a peek of all ones with a
// word whose low 16 bits are 0x4B4C ("LK" in link byte order).  Only the
// low half is compared, so the probe works with 16-bit link words too.
inline constexpr std::uint32_t kProbeMask = 0x0000FFFFu;
inline constexpr std::uint32_t kProbeValue = 0x00004B4Cu;

extern const std::array<std::uint8_t, 65> kResidentBoot;
extern const std::array<std::uint8_t, 132> kIskipLoader;

// Where target reads come from: the link when null, otherwise this
// function (hylpm serves them from a memory image).  tpeek and tpeekbyte
// use it; nothing else of the link layer does.
extern std::uint32_t (*tpeek_source)(std::uint32_t addr);

void compute_ports();
int sendraw(std::uint8_t b);
int recvraw();
int sendprefix(const std::array<std::uint8_t, 64>& prefix);
int lputbyte(std::uint8_t b);
int lgetbyte();
int lputword(std::uint32_t v);
std::uint32_t lgetword();
void tpoke(std::uint32_t addr, std::uint32_t value);
std::uint32_t tpeek(std::uint32_t addr);
void tpokebyte(std::uint32_t addr, std::uint32_t value);
std::uint32_t tpeekbyte(std::uint32_t addr);
void auxpoke(std::uint32_t addr, std::uint32_t value);
std::uint32_t auxpeek(std::uint32_t addr);
void sysreset();
void sysanalyse();
void setreset();
void clrreset();
void setanalyse();
void clranalyse();
int errorflag();
int bootresident();
void bootiskip();
void makeroute(std::uint32_t path);
bool probesignature();

// ---- Interpreter -----------------------------------------------------------

extern std::array<char, 256> linebuf, tokbuf, lastcmd;
extern std::uint32_t lineindex;
extern std::uint32_t offset;
extern std::int16_t altdisplay, auxstep, screenhi, startaction, analyse_at_start;
extern bool echoon, exitflag, xroute;
extern std::FILE* echofile;

// Hooks for the kernel analyser and the symbol table (hyl.h): TW calls
// hyl_analyser when set; getvalue looks names up with symbol_lookup when a
// table is loaded.  The symbol file name is hyl.h's symfile.
extern std::optional<std::string> (*hyl_analyser)();
extern bool symtab_loaded;
extern bool (*symbol_lookup)(const char* name, std::uint32_t& value);

int mprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// mprintf of a text as it is (its first 255 characters), without formatting.
void mputs(const char* text);
// The same for a text whose length is known (at most 255 bytes written).
void mputs(std::string_view text);
void praddr(std::uint32_t v);
void prword(std::uint32_t v);
void prbyte(std::uint32_t v);

// readline: false at the end of input.
bool readline();
void nexttoken();
std::uint32_t parsehex(const char* text);
std::uint32_t getvalue();

// Start-up steps 1-12: returns -1 to go on to the command loop, or the
// exit code (5 after the usage text, 1 for bad link numbers or routes).
int lurk_startup(int argc, char** argv);
// Runs one command line as the loop would (steps 2-7) after readline or
// set_line(); returns false when the command is not in the table.
bool run_line();
// Puts a text into linebuf and takes its first token as readline does.
void set_line(const char* text);
void command_loop();
void lurk_exit();
int lurk_main(int argc, char** argv);
void lurk_reset_state();

// ---- Memory, file and byte commands ---------------------------------------

extern std::uint32_t dispaddr, displen, locval, locstart, loclen;
void showstatus();
void cmd_display(bool aux);
void cmd_fill();
void cmd_read(int kind);  // 0 word, 1 byte, 2 aux
void cmd_write(int kind);
void cmd_locate();
void cmd_wks();
void cmd_loadfile(bool eprom);
void cmd_run();
void cmd_xmit();
void cmd_get();

// ---- Disassembler -------------------------------------------------------------

extern std::uint32_t unasmaddr;
extern std::int16_t cycletotal;
struct CodeCache {
  std::array<std::uint8_t, 32> bytes{};
  std::uint32_t start = 0;
  bool filled = false;
};
extern CodeCache codecache;
inline constexpr std::uint32_t stopword = 0x01CB01CBu;
void unassemble();

}  // namespace kel2::lurk
