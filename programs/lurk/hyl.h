// LURK's post-mortem analyser of the HYL real-time kernel (TW) and its
// symbol table.
//
// The analyser reads the kernel's data structures out of a halted target
// with tpeek only and prints them: the system information (I), the object
// directory (OB), the snapshots of tasks, semaphores, resources, memory
// partitions, queues, the event monitor ring and the network buffers (T, S,
// R, M, Q, LM, N) and the symbol table (SY, Y).  Everything it reads may be
// garbage: every pointer is tested with plausible() before it is followed,
// every walk of a linked list stops after kMaxWalk steps with the line
// "! List cut after 4096 entries !", and every index into a name table is
// bounded, so no corrupted structure can hang the analyser or make it read
// outside its own tables.
//
// Every read of the target goes through hpeek, and every analyser command
// may make at most hyl_budget reads and directory steps: nested walks over a
// corrupted directory (thousands of objects, each walking a looping chain)
// would otherwise take days.  Past the budget reads give 0, listings end,
// and the command ends with "! Listing cut: read limit reached !".
//
// The target's resets go through hyl_reset (sysreset by default) and its
// error flag through hyl_error (errorflag), so that hylpm, which serves the
// reads from a memory image (lurk.h's tpeek_source), can answer them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kel2::lurk {

// ---- Fixed kernel words in the target's reserved memory ---------------------

inline constexpr std::uint32_t kHylChan = 0x800000B0u;
inline constexpr std::uint32_t kHylState = 0x800000B4u;
inline constexpr std::uint32_t kHylError = 0x800000B8u;
inline constexpr std::uint32_t kHylIptr = 0x800000BCu;
inline constexpr std::uint32_t kHylRnetChan = 0x800000C0u;
inline constexpr std::uint32_t kHylMovrChan = 0x800000C4u;
inline constexpr std::uint32_t kHylObjList = 0x800000F0u;
inline constexpr std::uint32_t kHylSysInfo = 0x800000F4u;
inline constexpr std::uint32_t kHylMonCnt = 0x800000F8u;
inline constexpr std::uint32_t kHylTimerHead = 0x800000FCu;
inline constexpr std::uint32_t kHylSaveArea = 0x8000002Cu;

inline constexpr int kSysInfoEntries = 15;
inline constexpr int kObjLists = 10;
inline constexpr int kLinkInBufs = 20;
inline constexpr int kMonRing = 256;
// The longest walk of any list in target memory.
inline constexpr int kMaxWalk = 4096;
inline constexpr std::size_t kAnaLineMax = 131;

// ---- Analyser state ---------------------------------------------------------

struct SysInfoEntry {
  std::array<char, 24> name{};  // as stored: not necessarily zero-terminated
  std::uint32_t ptr = 0;
};

// One object of the PC-side object directory.
struct ObjNode {
  std::uint32_t kindword = 0, id = 0;
  std::array<char, 9> name{};  // the 8 characters, zero-terminated
  std::uint32_t cb = 0;        // control block address
};

extern bool hyl_firstentry;
extern std::uint32_t hyl_objlist, hyl_si;
extern std::array<std::uint32_t, kObjLists> hyl_headers;
extern std::array<SysInfoEntry, kSysInfoEntries> sysinfo;
extern std::uint32_t moncnt, timerhead, hyl_mon, hyl_linkbufs;
extern std::uint16_t nodeflags;
extern std::vector<ObjNode> objdir;
extern std::string hyl_lastcmd;

// The target's reset and error flag as the analyser asks for them
// (sysreset and errorflag by default).
extern void (*hyl_reset)();
extern int (*hyl_error)();
// Where the "HYLmon> " prompt reads its lines: standard input when null
// (the fuzz target feeds its own).
extern bool (*hyl_input)(std::string& line);

inline constexpr std::uint64_t kHylBudget = std::uint64_t{1} << 22;
extern std::uint64_t hyl_budget;
// A read of the target word at addr, counted against the budget (0 once
// it is spent).
std::uint32_t hpeek(std::uint32_t addr);
// One step of a walk over the directory, counted; true once the budget is
// spent, when the walk ends.
bool hyl_step();
bool hyl_spent();
// The start of a command's budget, and its end: the cut line if it was spent.
void hyl_budget_start();
void hyl_budget_end();

// ---- Helpers ------------------------------------------------------------------

// A word-aligned-looking address (bit 1 clear) in the first 8 MB above
// 0x80000000.
inline bool plausible(std::uint32_t v) { return (v & 0xFF800002u) == 0x80000000u; }
std::uint8_t readbyte(std::uint32_t addr);
// "nd" for id 0, the directory name of the object of that kind and id, or "???".
const char* objname(int kind, std::uint16_t id);
// The pager of listings: pager_start() before the first record, pager()
// before each; true when the user ends the listing with X.
void pager_start();
bool pager();
// "%4s"-sized names; indices outside the tables give "----", "????", " ???".
const char* typename_of(std::uint32_t kind);
const char* actname(std::uint32_t index);
const char* eventname(std::uint32_t kind);
// The line every bounded walk writes when it stops at kMaxWalk steps.
void walk_cut();

// ---- Commands ---------------------------------------------------------------

// TW: the first entry (once it succeeds) and the command loop; returns the
// line to hand back to LURK's interpreter, or nothing when the first entry
// failed (or the input ended).
std::optional<std::string> hyl_enter();
// The first entry, steps 1-10; false when the system data are not plausible.
bool hyl_first_entry();
// Runs one analyser input line (without its line end); returns the line to
// hand back, or nothing when the analyser handled it.
std::optional<std::string> hyl_command(const std::string& line);
void showsysinfo();
void showobjects();
void snap_tasks();
void snap_semaphores();
void snap_resources();
void snap_partitions();
void snap_queues();
void snap_monitor();
void snap_buffers();
void hyl_reset_state();
// Forgets the rest of a long analyser input line (part of hyl_reset_state).
void hyl_drop_pending_input();

// ---- Symbol table -------------------------------------------------------------

struct SymRec {
  std::array<char, 20> name{};  // as stored: zero-terminated only when shorter than 20
  std::uint16_t kind = 0;       // 0 offset, 1 CODE, 2 DATA
  std::uint32_t value = 0;
  std::string_view name_view() const;
};

inline constexpr std::size_t kSymRecSize = 26;
inline constexpr std::size_t kSymFileMax = 0xFF00;

extern std::vector<SymRec> symtab;
extern std::string symfile;  // the stored symbol file name

// The records of a symbol file's bytes (length / 26 of them; a remainder is
// ignored).
std::vector<SymRec> parse_symbols(std::span<const std::uint8_t> bytes);
// Relocates records of kind 0 against the data base B and the code start C:
// above (C - B) / 4 CODE at C + value, else DATA at B + 4 * value.
void relocate_symbols(std::vector<SymRec>& table, std::uint32_t base, std::uint32_t code);
void sort_symbols(std::vector<SymRec>& table);
// The code mark from p: the address of the first of at most 127 words read
// with tpeek whose upper half is not 0 and whose low half matches 0xB060
// under 0xF0F0; nothing when none does.
std::optional<std::uint32_t> find_codemark(std::uint32_t p);
// Y and -y: loads the file named by text (white space skipped; empty: does
// nothing), or the stored name when text is nothing.
void loadsymbols(std::optional<std::string_view> text);
const SymRec* findsymbol(std::string_view name);
void listsymbols(std::string_view text);
// getvalue's lookup.
bool hyl_symbol_lookup(const char* name, std::uint32_t& value);

}  // namespace kel2::lurk
