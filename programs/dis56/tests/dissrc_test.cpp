// dis56 -S: the a56 form of single instructions, and the round trip of
// real load files and random words through a56 and a56-toomf.
#include "programs/dis56/dissrc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "dsp/lodfile.h"
#include "tests/e2e/sandbox.h"

namespace kel2 {
namespace {

struct FormCase {
  const char* text;
  int length;
  std::uint32_t w0;
  const char* want;  // nullptr: stays dc
  std::optional<std::uint32_t> target = std::nullopt;
};

TEST(DisSrc, InstructionsInA56Form) {
  const FormCase cases[] = {
      // Long absolute addresses lose the ">" (a56 takes the long form); short keep "<".
      {"jmp\t>$0040", 2, 0x0AF080, "jmp\t", 0x0040},
      {"jmp\t<$dad", 1, 0x0C0DAD, "jmp\t", 0x0DAD},
      {"move\tX:>$1234,a", 2, 0x56F000, "move\tX:$1234,a"},
      {"move\tX:<33,m0", 1, 0x05B320, "movec\tX:<$33,m0"},  // "$" added, MOVEC for control registers
      // DO: the target is the address after the loop's last instruction.
      {"do\t#3,$0102", 2, 0x060380, "do\t#3,", 0x0103},
      {"do\t#3,$ffff", 2, 0x060380, nullptr},
      // The extension word as a long immediate.
      {"clr\tb\t#$000031,a", 2, 0x56F41B, "clr\tb\t#>$000031,a"},
      {"clr\ta\t#$000031,a", 2, 0x56F413, nullptr},  // the operation and the move both write a
      {"clr\tb\t#$31954b,a\tb,y0", 2, 0x1AB41B, "clr\tb\t#$31954b,a\tb,y0"},
      {"movep\t#$000007,X:<<$ffe1", 2, 0x08F4A1, "movep\t#$000007,X:<<$ffe1"},
      {"move\t#$003baf,m0", 2, 0x05F420, "movec\t#$003baf,m0"},
      {"move\t#$000003,m0", 2, 0x05F420, nullptr},  // a56 would take the short form
      // Words that stay dc.
      {"???", 1, 0xAB7004, nullptr},
      {"rep\tX:>$1234", 2, 0x067020, nullptr},            // absolute REP: no extension word
      {"do\tX:>$1234,$1234", 2, 0x067000, nullptr},       // needed twice
      {"jclr\t#0,X:>$1234,$1234", 2, 0x0A7080, nullptr},  // needed twice
      {"bclr\t#0,#$001234", 2, 0x0A7400, nullptr},        // an immediate bit operand
      {"bclr\t#25,X:<$09", 1, 0x0A0919, nullptr},         // bits go to 23
      {"move\tab,#$001234", 2, 0x4A7400, nullptr},        // an immediate destination
      {"macr\t-y0,x0,a\tx1,#$b7c071\ta,y1", 2, 0x1C7456, nullptr},
      {"addr\tb,a\t#$000001,b10", 2, 0x41F402, nullptr},             // an immediate L: move
      {"mac\tx1,y0,a\tX:(r1)+,a\tY:(r6)-,a", 1, 0xE6D982, nullptr},  // two writes to a
      {"jmp\t<$3a0", 1, 0x0CB3A0, nullptr},                          // bits 12-15 set
      {"stop", 1, 0x007087, nullptr},
      {"dec\tb", 1, 0x00000B, nullptr},
      {"jclr\t#2,X:<$32,$b0d634", 2, 0x0A3282, nullptr},  // a 24-bit jump address
      {"nop", 1, 0x000000, "nop"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<SrcLine> got = a56_form(c.text, c.length, c.w0);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << got->text;
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->text, c.want);
    EXPECT_EQ(got->target, c.target);
  }
}

// Every word of a load file by memory and address (L words as X and Y).
using Memory = std::map<std::pair<char, std::uint32_t>, std::uint32_t>;

Memory memory_of(const std::filesystem::path& lod) {
  Memory mem;
  std::FILE* f = std::fopen(lod.c_str(), "r");
  EXPECT_NE(f, nullptr) << lod;
  if (!f) return mem;
  LodScanner sc(f, lod.string());
  LodRecord r;
  while (sc.next_record(r)) {
    std::vector<std::uint32_t> words;
    if (r.kind == sData) {
      for (std::uint32_t w; sc.next_word(w);) words.push_back(w);
    } else {
      words.assign(r.count, r.value);
    }
    char space = r.space_upper();
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (space == 'L')
        mem[{i % 2 ? 'Y' : 'X', (r.address + static_cast<std::uint32_t>(i / 2)) & 0xFFFF}] = words[i];
      else mem[{space, (r.address + static_cast<std::uint32_t>(i)) & 0xFFFF}] = words[i];
    }
  }
  std::fclose(f);
  return mem;
}

// dis56 -S, a56 and a56-toomf on `lod` in the sandbox; the memory read back.
Memory round_trip(test::Sandbox& box, const std::filesystem::path& lod, std::string& errors) {
  test::ProgramRun r = box.run("dis56 -S '" + lod.string() +
                               "' > back.asm && a56 -o back.out back.asm > back.list"
                               " && a56-toomf < back.out > back.lod");
  errors = r.err;
  // a56's warnings ("r0 just loaded") are notes on the program, not failures.
  std::istringstream in(r.err);
  std::string line, real;
  while (std::getline(in, line))
    if (line.find("warning:") == std::string::npos && line.find("back.asm: line") != std::string::npos)
      real += line + "\n";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(real, "") << "a56 refused lines of the source";
  return memory_of(box.cwd() / "back.lod");
}

void expect_same(const Memory& want, const Memory& got) {
  EXPECT_EQ(want.size(), got.size());
  int shown = 0;
  for (const auto& [k, w] : want) {
    auto g = got.find(k);
    if (g == got.end() || g->second != w) {
      if (++shown <= 10)
        ADD_FAILURE() << k.first << ":" << std::hex << k.second << " was " << w << ", is "
                      << (g == got.end() ? std::string("missing") : std::to_string(g->second));
    }
  }
  EXPECT_EQ(shown, 0) << "words that differ";
}

TEST(DisSrc, RealWorldLoadFilesAssembleBackToTheSameWords) {
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(KEL2_REALWORLD_DIR)) {
    if (e.path().extension() != ".lod") continue;
    SCOPED_TRACE(e.path().filename().string());
    ++files;
    test::Sandbox box(KEL2_BINARY_DIR "/bin");
    std::string errors;
    Memory back = round_trip(box, e.path(), errors);
    expect_same(memory_of(e.path()), back);
  }
  EXPECT_GE(files, 3);
}

TEST(DisSrc, RandomWordsAssembleBackToTheSameWords) {
  std::mt19937 rng(19);
  std::ostringstream lod;
  lod << "_START RANDOM 0000 0000 0000\n_DATA P 0100\n";
  char b[8];
  for (int i = 0; i < 20000; ++i) {
    std::snprintf(b, sizeof b, "%06X", static_cast<unsigned>(rng() & 0xFFFFFF));
    lod << b << (i % 10 == 9 ? "\n" : " ");
  }
  lod << "_DATA X 0010\nABCDEF 000001\n_DATA Y FFFE\n123456 654321\n_DATA L 0040\n111111 222222 333333 444444\n"
         "_BLOCKDATA P 8000 0004 0AF080\n_END 0100\n";
  test::Sandbox box(KEL2_BINARY_DIR "/bin");
  box.write("random.lod", lod.str());
  std::string errors;
  Memory back = round_trip(box, box.cwd() / "random.lod", errors);
  expect_same(memory_of(box.cwd() / "random.lod"), back);
}

}  // namespace
}  // namespace kel2
