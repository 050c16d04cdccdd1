// The analyser's state and the helpers every listing uses: byte reads,
// object names, the pager and the name tables.
#include <cstring>

#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

// hyl_enter runs the first entry while this is true, and only a first entry that finds plausible
// pointers clears it, so a failed TW tries again next time.
bool hyl_firstentry = true;
std::uint32_t hyl_objlist = 0, hyl_si = 0;
std::array<std::uint32_t, kObjLists> hyl_headers{};
std::array<SysInfoEntry, kSysInfoEntries> sysinfo{};
std::uint32_t moncnt = 0, timerhead = 0, hyl_mon = 0, hyl_linkbufs = 0;
std::uint16_t nodeflags = 0;
std::vector<ObjNode> objdir;
std::string hyl_lastcmd = "?";
void (*hyl_reset)() = sysreset;
int (*hyl_error)() = errorflag;
bool (*hyl_input)(std::string& line) = nullptr;
std::uint64_t hyl_budget = kHylBudget;

namespace {
int pagecount = 1;
// Shared by hpeek and hyl_step, so target reads and directory steps draw on the same allowance.
std::uint64_t budget_used = 0;

constexpr const char* kTypeNames[] = {"ERR",  "NODE", "TASK", "MBOX", "SEMA", " RES",
                                      " QUE", " MAP", "TIMR", " GRP", " VAR"};
constexpr std::string_view kActNames =
    " NOPWAITSIGNPENDWAIMSIGMPNDMENQWDEQWALLCDEALSENDWMSGSNDWSUSPRESUTERMEXECTIMRPURGELAP RES BLKUNBLLCKWUNLK "
    "WTTDLAYDEFQCPRISETEPRGQALLW USRfPSTDMOVUKfqUfqmULKfGMSGRPLYWKLD!BUG!SYSBINQ YLD "
    "INQBACKLOCKSYNCFOBJXTNDEXCLCREA "
    "DELFINDENQUDEQUBKEX";
// 59 names of 4 characters; a dropped blank in the string would shift every name after it.
static_assert(kActNames.size() == 236);
constexpr const char* kEventNames[] = {"IFAC", "LINK", " CLK", "NETF", " CMD", "BUFS", "WKLD", " ERR"};
}  // namespace

std::uint32_t hpeek(std::uint32_t addr) {
  // Counting before comparing lets exactly hyl_budget reads through: with a budget of 2000, read
  // 2000 reaches the target and read 2001 gives 0.
  if (++budget_used > hyl_budget) return 0;
  return tpeek(addr);
}

bool hyl_step() { return ++budget_used > hyl_budget; }
bool hyl_spent() { return budget_used > hyl_budget; }
void hyl_budget_start() { budget_used = 0; }
void hyl_budget_end() {
  if (hyl_spent()) mprintf("! Listing cut: read limit reached !\n");
  budget_used = 0;
}

std::uint8_t readbyte(std::uint32_t addr) {
  // The lowest address is the lowest byte: 0x80000006 reads the word at 0x80000004 and shifts it
  // right by 16. Each call costs one read of the budget.
  return static_cast<std::uint8_t>(hpeek(addr & ~3u) >> (8 * (addr & 3)));
}

const char* objname(int kind, std::uint16_t id) {
  // Id 0xFFFE is looked up as 0xFFFFFFFE, since the directory keeps whole 32-bit ids.
  if (id == 0) return "nd";
  // The id is taken as signed 16-bit, as the directory's ids are compared.
  const auto want = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(id)));
  // The first match wins. The pointer returned refers into objdir, so it is good only until the
  // directory is changed.
  for (const ObjNode& n : objdir)
    if ((n.kindword & 0xFF) == static_cast<std::uint32_t>(kind) && n.id == want) return n.name.data();
  return "???";
}

void pager_start() { pagecount = 1; }

bool pager() {
  // From a count of 1, twenty calls pass and the 21st prompts.
  if (pagecount <= 20) {
    ++pagecount;
    return false;
  }
  pagecount = 1;
  con_printf("-- More --");
  con_flush();
  int key = read_key();
  con_printf("\n");
  return key == 'X' || key == 'x';
}

const char* typename_of(std::uint32_t kind) {
  if (kind > 10) return "????";
  return kTypeNames[kind];
}

const char* actname(std::uint32_t index) {
  // Four characters and a zero for each of the 59 names, built once.
  static const auto table = [] {
    std::array<std::array<char, 5>, 59> t{};
    // Index 2 copies the characters from offset 8, "SIGN"; the fifth stays zero from the
    // initialisation and ends the string.
    for (std::size_t i = 0; i < t.size(); ++i) std::memcpy(t[i].data(), kActNames.data() + 4 * i, 4);
    return t;
  }();
  return index < table.size() ? table[index].data() : "----";
}

const char* eventname(std::uint32_t kind) {
  for (int bit = 0; bit < 8; ++bit)
    if (kind & (1u << bit)) return kEventNames[bit];
  return " ???";
}

void walk_cut() { mprintf("! List cut after %d entries !\n", kMaxWalk); }

// This also puts back the default hooks and budget, so a caller with its own must install them
// after this call.
void hyl_reset_state() {
  hyl_firstentry = true;
  hyl_objlist = hyl_si = 0;
  hyl_headers.fill(0);
  sysinfo = {};
  moncnt = timerhead = hyl_mon = hyl_linkbufs = 0;
  nodeflags = 0;
  objdir.clear();
  hyl_lastcmd = "?";
  hyl_reset = sysreset;
  hyl_error = errorflag;
  hyl_input = nullptr;
  hyl_budget = kHylBudget;
  budget_used = 0;
  pagecount = 1;
  symtab.clear();
  symfile.clear();
  hyl_drop_pending_input();
}

}  // namespace kel2::lurk
