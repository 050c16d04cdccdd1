// LURK's symbol table reader: the input is a symbol file, loaded (Y) against
// a small target image whose code mark its first byte places (or leaves
// out), then looked up by every name it holds and listed whole and by
// prefix.  Records are read within their 26 bytes whatever they hold.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace {

std::uint32_t mark_at = 0;

// Static data at 0x80001000 (its first word 0x80001040, the word below that
// the code start 0x80002000), the code mark at the word chosen.
std::uint32_t peek(std::uint32_t addr) {
  if (addr == 0x80001000u) return 0x80001040u;
  if (addr == 0x8000103Cu) return 0x80002000u;
  if (mark_at && addr == mark_at) return 0x24F2B160u;
  return 0x21F0F224u;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static kel2::test::TempDir dir;
  if (chdir(dir.path().c_str()) != 0) std::abort();
  setenv("KEL2_KEYS", std::string(200, 'x').c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kel2::lurk;
  if (size > 0x10000) return 0;
  if (std::FILE* f = std::fopen("in.tab", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  kel2::sim::ScopedTestBoard tb;
  kel2::test::CapturedConsole con;
  lurk_reset_state();
  tpeek_source = peek;
  sysinfo[4].ptr = 0x80001000u;
  mark_at = size && data[0] < 128 ? 0x80002000u + 4u * data[0] : 0;
  loadsymbols(std::string_view("in.tab"));
  const std::vector<SymRec> table = symtab;
  for (const SymRec& r : table) {
    std::string name(r.name_view());
    if (const SymRec* found = findsymbol(name)) {
      if (found->name_view() != r.name_view()) std::abort();
    } else if (name.size() <= 20) {
      std::abort();  // every name the sorted table holds is found
    }
    std::uint32_t v = 0;
    if (!name.empty() && name.find('\0') == std::string::npos) hyl_symbol_lookup(name.c_str(), v);
    listsymbols(name.substr(0, 2));
  }
  listsymbols("*");
  listsymbols("1x");
  lurk_reset_state();
  return 0;
}
