// LURK's symbol table: the file reader, the relocation, the sort and the
// lookups, Y and SY, and getvalue's use of the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "programs/lurk/hyl.h"
#include "programs/lurk/tests/lurk_fixture.h"
#include "sim/hyl/hyl_system.h"

namespace kel2::lurk {
namespace {

using test::LurkBoard;

std::vector<std::uint8_t> record(std::string_view name, std::uint16_t kind, std::uint32_t value) {
  std::vector<std::uint8_t> r(26, 0);
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 20)),
            r.begin());
  r[20] = static_cast<std::uint8_t>(kind);
  r[21] = static_cast<std::uint8_t>(kind >> 8);
  for (int k = 0; k < 4; ++k) r[static_cast<std::size_t>(22 + k)] = static_cast<std::uint8_t>(value >> (8 * k));
  return r;
}

// Records follow each other with no header or separator, so record n starts at byte 26 * n.
std::vector<std::uint8_t> file(std::initializer_list<std::vector<std::uint8_t>> recs) {
  std::vector<std::uint8_t> out;
  for (const auto& r : recs) out.insert(out.end(), r.begin(), r.end());
  return out;
}

void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(SymbolFile, RecordsAreTheLengthOver26) {
  auto two = file({record("alpha", 1, 0x80001234u), record("beta", 2, 7)});
  EXPECT_EQ(parse_symbols(two).size(), 2u);
  two.push_back(0xAA);  // 53 bytes: the remainder is ignored
  auto recs = parse_symbols(two);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].name_view(), "alpha");
  EXPECT_EQ(recs[0].kind, 1);
  EXPECT_EQ(recs[0].value, 0x80001234u);
  EXPECT_EQ(recs[1].name_view(), "beta");
  // One byte short of a record gives an empty table, not a partial entry.
  EXPECT_EQ(parse_symbols(std::vector<std::uint8_t>(25)).size(), 0u);
}

TEST(SymbolFile, ATwentyByteNameWithoutZeroStaysInItsRecord) {
  auto bytes = file({record("abcdefghijklmnopqrst", 2, 1), record("x", 2, 2)});
  auto recs = parse_symbols(bytes);
  // The kind byte follows the name directly, so name_view has to stop at 20 characters without
  // relying on a zero.
  EXPECT_EQ(recs[0].name_view(), "abcdefghijklmnopqrst");
  EXPECT_EQ(recs[0].value, 1u);
}

TEST(SymbolFile, RelocationAgainstDataBaseAndCode) {
  // B = 0x80001000, C = 0x80001100: limit 0x40 words.
  std::vector<SymRec> t =
      parse_symbols(file({record("d3", 0, 3), record("dlimit", 0, 0x40), record("c41", 0, 0x41),
                          record("keep1", 1, 0x1234), record("keep2", 2, 0x5678)}));
  // The limit is the distance from B to C in words: 100 / 4 = 40 hex. Values up to and including
  // it count words from B, so 3 gives B + C hex and 40 gives 80001100. A larger value counts bytes
  // from C, so 41 gives 80001141. Records whose kind is already 1 or 2 stay as they are.
  relocate_symbols(t, 0x80001000u, 0x80001100u);
  struct Want {
    std::uint16_t kind;
    std::uint32_t value;
  } want[] = {{2, 0x8000100Cu}, {2, 0x80001100u}, {1, 0x80001141u}, {1, 0x1234}, {2, 0x5678}};
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].kind, want[i].kind) << i;
    EXPECT_EQ(t[i].value, want[i].value) << i;
  }
}

TEST(SymbolFile, SortedByNameBytes) {
  std::vector<SymRec> t = parse_symbols(
      file({record("main", 1, 1), record("Main", 1, 2), record("ma", 1, 3), record("\xe9t\xe9", 1, 4)}));
  // Upper case sorts before lower case and a prefix before the longer name. Comparing as signed
  // char would put the E9 name first.
  sort_symbols(t);
  EXPECT_EQ(t[0].name_view(), "Main");
  EXPECT_EQ(t[1].name_view(), "ma");
  EXPECT_EQ(t[2].name_view(), "main");
  EXPECT_EQ(t[3].value, 4u);  // bytes above 0x7F sort last
}

TEST(SymbolFile, CodeMarkWithin127Words) {
  LurkBoard b;
  auto& t = b.board().t425();
  const std::uint32_t p = 0x80002000u;
  t.set_mem_word(p, 0x0000B060u);  // upper half zero: not a mark
  // The bytes B1 60 are present but not in the low half of the word, so this is no mark either.
  t.set_mem_word(p + 4, 0x12B16000u);
  EXPECT_EQ(find_codemark(p), std::nullopt);
  // Offsets 0 to 126 are examined, so the last word is at p + 1F8 hex.
  t.set_mem_word(p + 4 * 126, 0x0001B161u);  // the 127th word
  EXPECT_EQ(find_codemark(p), p + 4 * 126);
  t.set_mem_word(p + 4 * 126, 0);
  t.set_mem_word(p + 4 * 127, 0x0001B161u);  // the 128th is not examined
  EXPECT_EQ(find_codemark(p), std::nullopt);
}

// A board holding the main HYL system, entered once, in a fresh directory.
class SymBoard : public LurkBoard {
 public:
  // Failures are thrown, because gtest's ASSERT macros need a function returning void and cannot
  // be used in a constructor.
  explicit SymBoard(const char* scenario = "main") {
    auto sys = sim::make_hyl_system(scenario, 1);
    std::string error;
    if (!board().hyl().load(0, *sys, scenario, 1, error)) throw std::runtime_error(error);
    write("sym.tab", sys->symbols);
    kel2::test::CapturedConsole con;
    // The entry comes after the load, and its console output is captured so that it does not mix
    // with the text a test compares.
    hyl_first_entry();
  }
  // As a member it is constructed before the constructor body runs, so sym.tab is written into the
  // new directory.
  kel2::test::ScopedWorkDir dir;
};

// Captures only what f prints, so the setup before the call does not show up in the result.
std::string run(const std::function<void()>& f) {
  kel2::test::CapturedConsole con;
  f();
  return con.out();
}

TEST(Symbols, LoadRelocatesAndListsTheMainSystemsTable) {
  SymBoard b;
  // The blanks around the name are trimmed; symfile below holds the bare name.
  EXPECT_EQ(run([] { loadsymbols("  sym.tab  "); }), "");
  ASSERT_TRUE(symtab_loaded);
  ASSERT_EQ(symtab.size(), 11u);
  EXPECT_EQ(symfile, "sym.tab");
  // B = 0x8000031c, C = the code mark's address - 4 = 0x8000072c.
  EXPECT_EQ(run([] { listsymbols("stack"); }), "stack               : DATA 80000328\n");  // B + 12
  // An exact name lists one entry, although main_loop also starts with it. Its address is C + 180:
  // 8000072c + 180 = 800008ac.
  EXPECT_EQ(run([] { listsymbols("main"); }), "main                : CODE 800008ac\n");
  // No symbol is called ma, so the text works as a prefix and lists four entries in sorted order.
  EXPECT_EQ(run([] { listsymbols(" ma"); }),
            "main                : CODE 800008ac\nmain_loop           : CODE 800008cc\n"
            "malloc              : CODE 800008ec\nmark                : DATA 8000041c\n");
  EXPECT_EQ(run([] { listsymbols("1x"); }), "No entries\n");
  EXPECT_EQ(run([] { listsymbols("   "); }), "");
  EXPECT_EQ(run([] { listsymbols("mz"); }), "");
  const std::string all = run([] { listsymbols("*"); });
  // Upper comes first because the table is sorted by bytes, with capitals before small letters.
  EXPECT_EQ(all.find("Upper "), 0u) << all;
  EXPECT_NE(all.find("zeta                : DATA 8000070c\n"), std::string::npos);
}

TEST(Symbols, GetvalueLooksNamesUpButNeverAHexNumber) {
  SymBoard b;
  run([] { loadsymbols("sym.tab"); });
  // face consists of hex digits and is read as the number 0000face; stack does not, so it is
  // looked up.
  const std::string out = test::commands({"r stack", "r face", "r nosuch"});
  EXPECT_NE(out.find("$80000328: "), std::string::npos) << out;
  EXPECT_NE(out.find("$0000face: "), std::string::npos) << out;
  EXPECT_NE(out.find(" !!! Error: Unknown symbol\n"), std::string::npos) << out;
}

TEST(Symbols, FailedLoadsKeepTheOldTable) {
  SymBoard b;
  run([] { loadsymbols("sym.tab"); });
  // A name that does not open is tried again as a directory holding symbol.tab, and that second
  // path is the one reported.
  EXPECT_EQ(run([] { loadsymbols("nothere"); }), "\aNot found nothere\\symbol.tab\n");
  EXPECT_EQ(symtab.size(), 11u);
  write("big.tab", std::vector<std::uint8_t>(0xFF01));
  EXPECT_EQ(run([] { loadsymbols("big.tab"); }), "File big.tab too big\n");
  EXPECT_EQ(symtab.size(), 11u);
  // FF00 is the largest size accepted: 65280 / 26 gives 2510 whole records, with 20 bytes left
  // over.
  write("max.tab", std::vector<std::uint8_t>(0xFF00));
  EXPECT_EQ(run([] { loadsymbols("max.tab"); }), "");
  EXPECT_EQ(symtab.size(), 2510u);
  // An empty text does nothing; no text loads the stored name again.
  EXPECT_EQ(run([] { loadsymbols("  "); }), "");
  EXPECT_EQ(symfile, "max.tab");
}

TEST(Symbols, YWithADirectoryLoadsItsSymbolTab) {
  SymBoard b;
  std::filesystem::create_directory("tabs");
  std::filesystem::copy_file("sym.tab", "tabs/symbol.tab");
  EXPECT_EQ(run([] { hyl_command("y tabs"); }), "");
  EXPECT_EQ(symfile, "tabs\\symbol.tab");
  EXPECT_EQ(symtab.size(), 11u);
  EXPECT_EQ(run([] { hyl_command("sy main"); }), "main                : CODE 800008ac\n");
}

TEST(Symbols, ALongNameNeverOverruns) {
  SymBoard b;
  const std::string name(300, 'n');
  EXPECT_EQ(run([&] { loadsymbols(name); }), "\aNot found " + name + "\\symbol.tab\n");
}

TEST(Symbols, DashYIsLoadedAfterTheFirstSuccessfulEntry) {
  SymBoard b;  // entered once already without a name
  // Arms the first entry again, now with a file name already stored, so the next call has a table
  // to load.
  hyl_firstentry = true;
  symfile = "sym.tab";
  run([] { hyl_first_entry(); });
  EXPECT_TRUE(symtab_loaded);
  EXPECT_EQ(symtab.size(), 11u);
}

TEST(Symbols, WithoutACodeMarkTheTableIsSortedButNotRelocated) {
  SymBoard b("nomark");
  EXPECT_EQ(run([] { loadsymbols("sym.tab"); }), "Symbols not relocated: no code mark\n");
  EXPECT_EQ(run([] { listsymbols("main"); }), "main                :  ??? 00000180\n");
  EXPECT_EQ(run([] { listsymbols("zeta"); }), "zeta                : DATA 8000070c\n");
  EXPECT_EQ(run([] { listsymbols("Upper"); }), "Upper               : DATA 8000033c\n");
}

TEST(Symbols, NameOfTwentyCharactersIsFoundAndListed) {
  SymBoard b("noname");
  run([] { loadsymbols("sym.tab"); });
  EXPECT_EQ(run([] { listsymbols("a_name_of_twenty_chr"); }), "a_name_of_twenty_chr: DATA 8000070c\n");
  // The extra character must count: cutting the text to 20 would wrongly find the entry.
  EXPECT_EQ(run([] { listsymbols("a_name_of_twenty_chrX"); }), "");
}

TEST(Symbols, StarListingUsesThePager) {
  // Supplies the key for the pager's prompt; x ends the listing there, so s20 must not appear.
  kel2::test::ScopedEnv keys("KEL2_KEYS", "x");
  SymBoard b;
  write("max.tab", file({record("a", 1, 1)}));
  std::vector<std::uint8_t> many;
  for (int i = 0; i < 30; ++i) {
    char n[8];
    // Two digits keep byte order equal to number order; without the zero, s10 would sort before
    // s2.
    std::snprintf(n, sizeof n, "s%02d", i);
    auto r = record(n, 1, static_cast<std::uint32_t>(i));
    many.insert(many.end(), r.begin(), r.end());
  }
  write("many.tab", many);
  run([] { loadsymbols("many.tab"); });
  const std::string out = run([] { listsymbols("*"); });
  EXPECT_NE(out.find("s19                 : CODE 00000013\n-- More --\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("s20"), std::string::npos) << out;
}

}  // namespace
}  // namespace kel2::lurk
