// LURK's memory, file and byte commands against a ROM monitor on node 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "programs/lurk/tests/lurk_fixture.h"
#include "sim/models/transputer.h"

namespace kel2::lurk {
namespace {

using test::commands;
using test::LurkBoard;
using test::peeked;

// Types command lines at LURK's prompt and checks what they leave behind: console text, words in
// the simulated node's memory, the number of pokes, or bytes on the link. A test builds its
// LurkBoard first, because the constructor resets LURK's globals; assignments such as wordsize = 2
// come after it and are undone when the board goes out of scope. File commands also need a
// ScopedWorkDir, and usually a file from write_file, before they run. Range and transmit cases are
// tables run through Ranges and Xmit. This option list gives node 0 the ROM monitor that answers
// peeks and pokes.
const std::vector<std::string> kMonitor = {"tnet_boot_0=rom"};

// A relative name lands in the current directory, so callers create their ScopedWorkDir before
// calling this.
void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  // Binary mode keeps a 0A byte as one byte on Windows; the EPROM image below contains such bytes.
  std::ofstream f(name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(LurkMem, ShowStatusReadsTheSaveAreaInOrder) {
  LurkBoard b(kMonitor);
  kel2::test::CapturedTrace trace;
  commands({"sl"});
  // The addresses are compared in sequence, with 8000002C after 80000030, so a reordered read
  // fails even if it covers the same words.
  EXPECT_EQ(peeked(trace.text()),
            (std::vector<std::uint32_t>{0x80000040u, 0x80000020u, 0x80000030u, 0x8000002Cu, 0x80000034u,
                                        0x80000038u, 0x8000003Cu, 0x80000044u}));
}

TEST(LurkMem, DisplayShowsWordsAndCharacters) {
  LurkBoard b(kMonitor);
  const char text[] = "hello world ";
  // The count of 12 leaves out the string's terminator. Words are little-endian, so the bytes 68
  // 65 6c 6c are shown as 6c6c6568, and the untouched fourth word gives four dots.
  for (int i = 0; i < 12; ++i) b.board().t425().set_mem_byte(0x80000000u + i, static_cast<std::uint8_t>(text[i]));
  EXPECT_EQ(commands({"d %0 10"}), "$80000000 6c6c6568 6f77206f 20646c72 00000000 hello world ....\n");
}

// D's lines as its printf formats give them ("$%08lx", " %08lx", or the
// %04lx forms with 16-bit words), against random memory in both layouts.
TEST(LurkMem, DisplayLinesAreWhatTheirPrintfFormatsGive) {
  for (bool w16 : {false, true}) {
    LurkBoard b(kMonitor);
    // Fixed seeds make a failure repeat with the same memory contents.
    std::mt19937 rng(w16 ? 2 : 4);
    for (std::uint32_t i = 0; i < 0x1000; i += 4) b.board().t425().set_mem_word(0x80000000u + i, rng());
    if (w16) {
      wordsize = 2;
      proctype = 2;
    }
    const std::uint32_t step = w16 ? 2 : 4;
    std::string expected;
    for (std::uint32_t a = 0x80000000u; a < 0x80001000u; a += 16) {
      char field[16];
      // With 16-bit words just the low half of the address is printed: 80000010 becomes $0010.
      std::snprintf(field, sizeof field, w16 ? "$%04lx" : "$%08lx",
                    static_cast<unsigned long>(w16 ? a & 0xFFFF : a));
      expected += field;
      std::string chars = " ";
      for (std::uint32_t p = a; p < a + 16; p += step) {
        std::uint32_t v = b.board().t425().mem_word(p & ~3u);  // the monitor answers the aligned word
        // Both halves of a word therefore show its low 16 bits: p = 80000002 is rounded down to
        // 80000000 and gives the same four digits as p = 80000000.
        if (w16) v &= 0xFFFF;
        std::snprintf(field, sizeof field, w16 ? " %04lx" : " %08lx", static_cast<unsigned long>(v));
        expected += field;
        for (std::uint32_t k = 0; k < step; ++k) {
          // The low byte comes first, in memory order, and bytes outside 20 to 7E become dots.
          unsigned c = (v >> (8 * k)) & 0xFF;
          chars += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
        }
      }
      expected += chars + "\n";
    }
    EXPECT_EQ(commands({"d 80000000 1000"}), expected) << (w16 ? "16-bit" : "32-bit");
  }
}

TEST(LurkMem, DisplayLengthZeroShowsAPage) {
  LurkBoard b(kMonitor);
  std::string out = commands({"d %0 0"});
  // Sixteen lines of 16 bytes make 100 hex bytes, which is where the display address ends.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
  EXPECT_EQ(dispaddr, 0x80000100u);
}

TEST(LurkMem, SixteenBitDisplayHasEightWordsOfTwoCharacters) {
  LurkBoard b({"tnet_boot_0=rom"});
  wordsize = 2;
  proctype = 2;
  std::string out = commands({"d 80000000 10"});
  EXPECT_EQ(out, "$0000 0000 0000 0000 0000 0000 0000 0000 0000 ................\n");
}

TEST(LurkMem, EmptyLineContinuesTheDisplayWithoutTheOffsetAgain) {
  LurkBoard b(kMonitor);
  commands({"ofs 80000100"});
  // The first display covers 80000100 to 8000010F, so the empty line goes on at 80000110. Adding
  // the offset a second time would wrap to 00000210.
  std::string out = commands({"d 0 10", ""});
  EXPECT_EQ(out.substr(0, 9), "$80000100");
  EXPECT_EQ(out.substr(out.find('\n') + 1, 9), "$80000110");
}

// Ranges are covered by count, wrapping at the top of the address space.
struct RangeCase {
  const char* line;
  std::vector<std::uint32_t> peeks;  // unrouted peeks, in order
  // Expected writes on node 0; the board is new for each case, so the count belongs to the one
  // command.
  int pokes;
};
class Ranges : public ::testing::TestWithParam<RangeCase> {};
TEST_P(Ranges, CoverExactlyTheRangeGiven) {
  LurkBoard b(kMonitor);
  kel2::test::CapturedTrace trace;
  commands({GetParam().line});
  EXPECT_EQ(peeked(trace.text()), GetParam().peeks) << GetParam().line;
  EXPECT_EQ(b.state().t425.live.node[0].pokes, static_cast<std::uint64_t>(GetParam().pokes)) << GetParam().line;
}
// A display is rounded up to whole 16-byte lines: 7 bytes from FFFFFFF8 read four words, the last
// two at 0 and 4 after the wrap. Fill and locate round up to whole words: F bytes take 4 pokes, 1
// byte takes 1, and 6 bytes from FFFFFFFC read that word and the one at 0. A loop that compared
// addresses with an end address would stop early or run on at the wrap.
INSTANTIATE_TEST_SUITE_P(
    Lurk, Ranges,
    ::testing::Values(RangeCase{"d fffffff8 7", {0xFFFFFFF8u, 0xFFFFFFFCu, 0x0u, 0x4u}, 0},
                      RangeCase{"d fffffff0 10", {0xFFFFFFF0u, 0xFFFFFFF4u, 0xFFFFFFF8u, 0xFFFFFFFCu}, 0},
                      RangeCase{"f fffffff0 f 0", {}, 4}, RangeCase{"f 80000000 1 0", {}, 1},
                      RangeCase{"l 5 fffffff8 8", {0xFFFFFFF8u, 0xFFFFFFFCu}, 0},
                      RangeCase{"l 5 fffffffc 6", {0xFFFFFFFCu, 0x0u}, 0}, RangeCase{"ad fffffffe", {}, 0}));

TEST(LurkMem, AuxDisplayShowsSixtyFourAddressesFourALine) {
  LurkBoard b(kMonitor);
  std::string out = commands({"ad 10 999"});
  // Each word takes one address here, not four, so the line at 10 is followed by one at 14. The
  // 999 does not change the total of 16 lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
  EXPECT_EQ(out.substr(0, 46), "$00000010 00000000 00000000 00000000 00000000 ");
  EXPECT_EQ(out.substr(out.find('\n') + 1, 9), "$00000014");
}

TEST(LurkMem, FillReadWriteAndBytes) {
  LurkBoard b(kMonitor);
  // The writes print nothing, so the four lines are the reads. w and wb change 80000104 and
  // 80000108 inside the filled range, while 80000100 keeps the fill.
  EXPECT_EQ(commands({"f %100 10 a5a5a5a5", "w %104 12345678", "wb %108 7f", "r %100", "rw %104", "rb %108",
                      "aw 3 99", "ar 3"}),
            "$80000100:  a5a5a5a5\n$80000104:  12345678\n$80000108:  7f\n$00000003:  00000099\n");
}

TEST(LurkMem, LocateContinuesAfterTheLastFind) {
  LurkBoard b(kMonitor);
  b.board().t425().set_mem_word(0x80000010u, 0xBEEF);
  b.board().t425().set_mem_word(0x80000020u, 0xBEEF);
  // The empty line keeps the value and the length 40 and starts one word past the find: 80000010 +
  // 4 = 80000014.
  EXPECT_EQ(commands({"l beef %0 40", ""}),
            "$80000000..$80000040: Found 0000beef at $80000010\n"
            "$80000014..$80000054: Found 0000beef at $80000020\n");
  EXPECT_EQ(dispaddr, 0x80000020u);
  EXPECT_EQ(commands({"l"}), "$80000024..$80000064: Not found\n");
  // After a miss the next search starts at the end of the range just searched, 80000024 + 40.
  EXPECT_EQ(locstart, 0x80000064u);
}

TEST(LurkMem, WorkspaceListsEightWordsAroundThePointer) {
  LurkBoard b(kMonitor);
  // The pointer is rounded down to 80001000. The list starts five words below it, at 80000FEC, and
  // ends two above, at 80001008, with the index in brackets counted from the pointer.
  std::string out = commands({"wks 80001002"});
  EXPECT_EQ(out.substr(0, 9), "$80000fec");
  EXPECT_NE(out.find("$80001000 00000000\t(0)\n"), std::string::npos);
  EXPECT_NE(out.find("$80001008 00000000\t(2)\n"), std::string::npos);
}

struct XmitCase {
  const char* line;
  const char* output;
  const char* sent;
};
class Xmit : public ::testing::TestWithParam<XmitCase> {};
TEST_P(Xmit, SendsOneByteOrRefuses) {
  LurkBoard b({"transputer=mute"});
  kel2::test::CapturedTrace trace;
  EXPECT_EQ(commands({GetParam().line}), GetParam().output);
  EXPECT_EQ(test::sent(trace.text()), GetParam().sent);
}
// FF is the largest value accepted. A refused argument prints its own reason, then the general
// error line, and must leave the data port untouched.
INSTANTIATE_TEST_SUITE_P(
    Lurk, Xmit,
    ::testing::Values(XmitCase{"t ff", "", "ff"},
                      XmitCase{"t 100", " !!! Error: Overflow in hex value\n !!! Error\n", ""},
                      XmitCase{"t ffffffff", " !!! Error: Overflow in hex value\n !!! Error\n", ""},
                      XmitCase{"t", " !!! Missing hex value\n !!! Error\n", ""},
                      XmitCase{"t 1q", " !!! Error: Illegal hex value\n !!! Error\n", ""}));

TEST(LurkMem, GetReceivesOneByte) {
  LurkBoard b;
  // One byte is queued for the adapter; the first g takes it, so the second has nothing to read
  // and times out.
  b.board().c012().link_in(0x3c, b.board().now_ns());
  EXPECT_EQ(commands({"g"}), "received byte: 3c\n");
  EXPECT_EQ(commands({"g"}), " !!! Error: Timeout\n");
}

TEST(LurkMem, ReadFileLoadsWordsAndVerifies) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b(kMonitor);
  write_file("eight.bin", {1, 2, 3, 4, 5, 6, 7, 8});
  write_file("six.bin", {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(commands({"rf eight.bin %100 ffff"}), "");  // a limit above the size loads the whole file
  EXPECT_EQ(b.board().t425().mem_word(0x80000104u), 0x08070605u);
  // Two bytes are left over after the first word: that word is loaded, the command fails, and the
  // word at 80000204 stays zero.
  EXPECT_EQ(commands({"rf six.bin %200"}), " !!! Error\n");
  EXPECT_EQ(b.board().t425().mem_word(0x80000200u), 0x04030201u);
  EXPECT_EQ(b.board().t425().mem_word(0x80000204u), 0u);
  EXPECT_EQ(commands({"rf eight.bin %300 0"}), " !!! Error\n");
}

// A file that does not open, or no name, is said; nothing is loaded.
TEST(LurkMem, ReadFileSaysWhatItCannotLoad) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b(kMonitor);
  // On some systems a directory can be opened as a stream and fails only when read, so it is tried
  // separately from a missing file.
  std::filesystem::create_directory("adir");
  EXPECT_EQ(commands({"rf nothere.bin %300"}), "Could not open 'nothere.bin' for input!\n\n");
  EXPECT_EQ(commands({"rf adir %300"}), "Could not open 'adir' for input!\n\n");
  EXPECT_EQ(commands({"epr nothere.bin"}), "Could not open 'nothere.bin' for input!\n\n");
  EXPECT_EQ(commands({"rf"}), " !!! Missing filename\n !!! Error\n");
  EXPECT_EQ(b.board().t425().mem_word(0x80000300u), 0u);
}

TEST(LurkMem, ReadFileKeepsTheTargetBytesAfterTheLastFileByte) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b(kMonitor);
  write_file("five.bin", {1, 2, 3, 4, 0x55});
  b.board().t425().set_mem_word(0x80000104u, 0xAABBCCDDu);
  EXPECT_EQ(commands({"rf five.bin %100"}), "");
  // The one leftover byte, 55, replaces the low byte DD, and AABBCC is kept from the target.
  EXPECT_EQ(b.board().t425().mem_word(0x80000104u), 0xAABBCC55u);
}

TEST(LurkMem, ReadFileGivesUpOnAWordThatNeverTakes) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b({"tnet_boot_0=rom", "t_stuck=80000101:0"});
  write_file("eight.bin", {1, 2, 3, 4, 5, 6, 7, 8});
  // The first word needs 02 at 80000101, where the board holds 0, so no write verifies. The second
  // word is not tried, or the count would pass eight.
  EXPECT_EQ(commands({"rf eight.bin %100"}), " !!! Error\n");
  EXPECT_EQ(b.state().t425.live.node[0].pokes, 8u);  // eight writes of the first word, then status 9
}

TEST(LurkMem, EpromLoadsAtTheTopOfSixteenBitSpace) {
  kel2::test::ScopedWorkDir dir;
  // A T2 with its ROM monitor on the second adapter.
  LurkBoard b({"tnet_node_1=t2", "tnet_boot_1=rom", "adapter2=200", "adapter2_node=1.0"}, 0x200);
  wordsize = 2, proctype = 2, linkwidth = 2, mostneg = 0x8000;
  std::vector<std::uint8_t> image(0x2000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  write_file("rom.bin", image);
  write_file("big.bin", std::vector<std::uint8_t>(0x10001, 0x11));
  write_file("odd.bin", std::vector<std::uint8_t>(3, 0x11));
  // The image ends at the top of the positive addresses: 8000 - 2000 = 6000, with its last word at
  // 7FFE. The three-byte file would start at 7FFD, hence the odd address message.
  EXPECT_EQ(commands({"epr rom.bin"}), "EPROM starts at 6000\n");
  EXPECT_EQ(b.board().t425().mem_word(0x6000, 1), 0x0700u);
  EXPECT_EQ(b.board().t425().mem_word(0x7FFE, 1), static_cast<std::uint32_t>(image[0x1FFE] | image[0x1FFF] << 8));
  // Taken after the good load, so an equal count later proves that the refused images wrote
  // nothing.
  std::uint64_t pokes = b.state().t425.live.node[1].pokes;
  EXPECT_EQ(commands({"epr big.bin"}), "EPROM image too big\n");
  EXPECT_EQ(commands({"epr odd.bin"}), "Odd EPROM start address\n");
  EXPECT_EQ(b.state().t425.live.node[1].pokes, pokes);
  wordsize = 4;
  EXPECT_EQ(commands({"epr rom.bin"}), "Cannot EPROM a 32-bit device\n");
}

TEST(LurkMem, RunSendsAFileAndNamesIt) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b({"transputer=mute"});
  write_file("three.bin", {0x10, 0x20, 0x30});
  kel2::test::CapturedTrace trace;
  EXPECT_EQ(commands({"run three.bin", "run", "run none.bin"}),
            "Running 'three.bin'\n !!! Missing filename\n !!! Error\nCould not open 'none.bin' for input!\n\n");
  // Just the first command puts bytes on the link; the two failing ones add none.
  EXPECT_EQ(test::sent(trace.text()), "10 20 30");
}

}  // namespace
}  // namespace kel2::lurk
