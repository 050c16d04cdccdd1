// LURK's symbol table: the file of 26-byte records (name[20], kind,
// value, little-endian), relocated against the kernel's data base and the
// start of its code found in target memory, sorted by name for the binary
// search of getvalue and listed by SY.
//
// Decisions: a name of 20 bytes without a zero byte is the whole field, never
// read past its record.  Trailing white space of a name given to Y is not part
// of it.  Without a code mark the table is still sorted (its values stay as
// stored), so that every lookup finds what the table holds; the console says
// so.  A table that cannot be held (allocation failure) is not possible here:
// the file is at most 0xFF00 bytes.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "board/dosfile.h"
#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

std::vector<SymRec> symtab;
std::string symfile;

std::string_view SymRec::name_view() const {
  return std::string_view(name.data(),
                          static_cast<std::size_t>(std::find(name.begin(), name.end(), 0) - name.begin()));
}

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && white(t.front())) t.remove_prefix(1);
  while (!t.empty() && white(t.back())) t.remove_suffix(1);
  return t;
}

bool name_less(const SymRec& a, const SymRec& b) {
  // Byte order of the names (unsigned bytes), as memcmp orders them.
  std::string_view x = a.name_view(), y = b.name_view();
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
  });
}

void print_record(const SymRec& r) {
  std::string name(r.name_view());
  mprintf("%-20s: %s %08lx\n", name.c_str(),
          r.kind == 1   ? "CODE"
          : r.kind == 2 ? "DATA"
                        : " ???",
          static_cast<unsigned long>(r.value));
}

bool starts_with(const SymRec& r, std::string_view prefix) { return r.name_view().starts_with(prefix); }

}  // namespace

std::vector<SymRec> parse_symbols(std::span<const std::uint8_t> bytes) {
  std::vector<SymRec> out(bytes.size() / kSymRecSize);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* r = bytes.data() + i * kSymRecSize;
    std::memcpy(out[i].name.data(), r, 20);
    out[i].kind = static_cast<std::uint16_t>(r[20] | r[21] << 8);
    out[i].value = r[22] | r[23] << 8 | r[24] << 16 | static_cast<std::uint32_t>(r[25]) << 24;
  }
  return out;
}

void relocate_symbols(std::vector<SymRec>& table, std::uint32_t base, std::uint32_t code) {
  const std::uint32_t limit = (code - base) / 4;
  for (SymRec& r : table) {
    if (r.kind != 0) continue;
    if (r.value > limit) {
      r.kind = 1;
      r.value = code + r.value;
    } else {
      r.kind = 2;
      r.value = base + 4 * r.value;
    }
  }
}

void sort_symbols(std::vector<SymRec>& table) { std::stable_sort(table.begin(), table.end(), name_less); }

std::optional<std::uint32_t> find_codemark(std::uint32_t p) {
  for (int k = 0; k < 127; ++k, p += 4) {
    const std::uint32_t w = hpeek(p);
    if ((w & 0xFFFF0000u) != 0 && (w & 0xF0F0u) == 0xB060u) return p;
  }
  return std::nullopt;
}

void loadsymbols(std::optional<std::string_view> text) {
  if (text) {
    std::string_view t = trim(*text);
    if (t.empty()) return;
    symfile.assign(t);
  }
  if (symfile.empty()) return;
  FilePtr f = dos_fopen(symfile, "rb");
  if (!f) {
    symfile += "\\symbol.tab";
    f = dos_fopen(symfile, "rb");
  }
  if (!f) {
    con_printf("\aNot found %s\n", symfile.c_str());
    return;
  }
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4096> chunk;
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0;) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    if (bytes.size() > kSymFileMax) break;
  }
  f.reset();
  if (bytes.size() > kSymFileMax) {
    con_printf("File %s too big\n", symfile.c_str());
    return;
  }
  std::vector<SymRec> table = parse_symbols(bytes);
  const std::uint32_t base = sysinfo[4].ptr;
  const std::uint32_t x = hpeek(base);
  const std::uint32_t p = hpeek(x - 4);
  if (auto mark = find_codemark(p)) {
    relocate_symbols(table, base, *mark - 4);
  } else {
    con_printf("Symbols not relocated: no code mark\n");
  }
  sort_symbols(table);
  symtab = std::move(table);
  symtab_loaded = true;
  symbol_lookup = hyl_symbol_lookup;
}

const SymRec* findsymbol(std::string_view name) {
  if (name.size() > SymRec{}.name.size()) return nullptr;
  std::size_t lo = 0, hi = symtab.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    // Byte order, as the sort: memcmp compares unsigned bytes.
    const std::string_view r = symtab[mid].name_view();
    int c = std::memcmp(r.data(), name.data(), std::min(r.size(), name.size()));
    if (c == 0) c = r.size() < name.size() ? -1 : r.size() > name.size() ? 1 : 0;
    if (c < 0) lo = mid + 1;
    else if (c > 0) hi = mid;
    else return &symtab[mid];
  }
  return nullptr;
}

bool hyl_symbol_lookup(const char* name, std::uint32_t& value) {
  const SymRec* r = findsymbol(name);
  if (!r) return false;
  value = r->value;
  return true;
}

void listsymbols(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return;
  pager_start();
  if (std::isalpha(static_cast<unsigned char>(t[0]))) {
    if (const SymRec* r = findsymbol(t)) {
      print_record(*r);
      return;
    }
    auto first = std::find_if(symtab.begin(), symtab.end(), [&](const SymRec& r) { return starts_with(r, t); });
    for (auto it = first; it != symtab.end(); ++it)
      if (starts_with(*it, t)) print_record(*it);
    return;
  }
  if (t[0] == '*') {
    for (const SymRec& r : symtab) {
      if (pager()) return;
      print_record(r);
    }
    return;
  }
  con_printf("No entries\n");
}

}  // namespace kel2::lurk
