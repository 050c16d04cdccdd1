// LURK's start-up, tokens, numbers and the system commands.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "programs/lurk/tests/lurk_fixture.h"
#include "sim/models/transputer.h"

namespace kel2::lurk {
namespace {

using test::commands;
using test::LurkBoard;

// Runs lurk_startup on a made-up command line and returns its exit code, with -1 meaning that it
// would go on to the command loop. The argument list is taken by value because argv needs writable
// strings that belong to this call. A null out drops the console text.
int startup(std::vector<std::string> args, std::string* out = nullptr) {
  args.insert(args.begin(), "lurk");
  std::vector<char*> argv;
  // The pointers stay good because the program name was inserted before this loop; growing args
  // afterwards could move the strings and leave argv dangling.
  for (auto& a : args) argv.push_back(a.data());
  kel2::test::CapturedConsole con;
  int code = lurk_startup(static_cast<int>(argv.size()), argv.data());
  if (out) *out = con.out();
  return code;
}

// One command line with what start-up should leave behind. The fields from linkbase to routepath
// count when exit_code is -1, and routepath only if route is also true, so rows that exit fill
// them with zeros.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> transputer;
  int exit_code;  // -1: goes on to the command loop
  std::uint16_t linkbase;
  std::int16_t proctype;
  std::int32_t linkwidth;
  std::uint32_t mostneg;
  std::uint16_t iskiplist;
  bool route;
  std::uint32_t routepath;
  const char* output_has;
};

class Options : public ::testing::TestWithParam<OptionCase> {};
// Reading from the last option to the first makes the leftmost of two rivals win: with "-p2 -p4"
// the 4 is stored first and then overwritten by the 2, so proctype ends as 2.
TEST_P(Options, StartUpReadsThemLastToFirst) {
  const OptionCase& c = GetParam();
  // The variable has to be in place before startup runs, because the link base may come from it;
  // "#150" is read as hex and "336" as decimal, and both give 0x150.
  kel2::test::ScopedEnv env("TRANSPUTER", c.transputer);
  LurkBoard b({"link=loopback"}, 0x250);
  std::string out;
  EXPECT_EQ(startup(c.args, &out), c.exit_code) << c.name;
  EXPECT_NE(out.find(c.output_has), std::string::npos) << c.name << ": " << out;
  // A start-up that ends in an exit code promises nothing about the globals, so they are not
  // compared.
  if (c.exit_code >= 0) return;
  EXPECT_EQ(linkbase, c.linkbase) << c.name;
  EXPECT_EQ(proctype, c.proctype) << c.name;
  EXPECT_EQ(linkwidth, c.linkwidth) << c.name;
  // The most negative address goes with the processor type and not with the word size: -p2 gives
  // 0x8000 while linkwidth stays 4, and -w2 gives linkwidth 2 while this stays 0x80000000.
  EXPECT_EQ(mostneg, c.mostneg) << c.name;
  EXPECT_EQ(iskiplist, c.iskiplist) << c.name;
  EXPECT_EQ(routeon, c.route) << c.name;
  if (c.route) {
    EXPECT_EQ(routepath, c.routepath) << c.name;
  }
}

const char kBanner[] = "\nTransputer-Monitor V2.0  Oct 22 1992  15:06:37\n\n";
const std::uint32_t N = 0x80000000u;
// Digit lists are packed from the lowest nibble up. For -x01230 the hops 0,1,2,3,0 become
// 0xFFF03210, with F in the unused nibbles. For -i13 each link is stored plus one, giving 2 and 4
// and so 0x42, which keeps link 0 apart from an empty nibble. With -i01239 the fifth character is
// not looked at, so the 9 does no harm, whereas the 5 in -i5 ends start-up with code 1.
INSTANTIATE_TEST_SUITE_P(
    Lurk, Options,
    ::testing::Values(
        OptionCase{"defaults", {"-r"}, std::nullopt, -1, 0x250, 4, 4, N, 0, false, 0, kBanner},
        OptionCase{"first of -p2 -p4 wins",
                   {"-r", "-p2", "-p4"},
                   std::nullopt,
                   -1,
                   0x250,
                   2,
                   4,
                   0x8000,
                   0,
                   false,
                   0,
                   kBanner},
        OptionCase{"-w2 alone keeps 32-bit formats",
                   {"-r", "-w2"},
                   std::nullopt,
                   -1,
                   0x250,
                   4,
                   2,
                   N,
                   0,
                   false,
                   0,
                   kBanner},
        OptionCase{"-p8", {"-r", "/p8"}, std::nullopt, -1, 0x250, 8, 4, N, 0, false, 0, kBanner},
        OptionCase{"-i13", {"-i13"}, std::nullopt, -1, 0x250, 4, 4, N, 0x42, false, 0, kBanner},
        OptionCase{
            "-i alone empties", {"-r", "-i", "-i13"}, std::nullopt, -1, 0x250, 4, 4, N, 0, false, 0, kBanner},
        OptionCase{"-i looks at four characters",
                   {"-i01239"},
                   std::nullopt,
                   -1,
                   0x250,
                   4,
                   4,
                   N,
                   0x4321,
                   false,
                   0,
                   kBanner},
        OptionCase{"-i5", {"-i5"}, std::nullopt, 1, 0, 0, 0, 0, 0, false, 0, "Out of luck with link numbers\n"},
        OptionCase{"TRANSPUTER=#150", {"-r"}, "#150", -1, 0x150, 4, 4, N, 0, false, 0, kBanner},
        OptionCase{"TRANSPUTER=336", {"-r"}, "336", -1, 0x150, 4, 4, N, 0, false, 0, kBanner},
        OptionCase{"-l160 over TRANSPUTER", {"-r", "-l160"}, "#150", -1, 0x160, 4, 4, N, 0, false, 0, kBanner},
        OptionCase{"TRANSPUTER nonsense", {"-r"}, "x", -1, 0x250, 4, 4, N, 0, false, 0, kBanner},
        OptionCase{"-x1512: the digits right of the 5",
                   {"-r", "-x1512", "-l150"},
                   std::nullopt,
                   -1,
                   0x150,
                   4,
                   4,
                   N,
                   0,
                   true,
                   0xFFFFFF21u,
                   kBanner},
        OptionCase{"-x with five hops",
                   {"-r", "-x01230", "-l150"},
                   std::nullopt,
                   -1,
                   0x150,
                   4,
                   4,
                   N,
                   0,
                   true,
                   0xFFF03210u,
                   kBanner},
        OptionCase{"-x with six hops is refused",
                   {"-r", "-x012301"},
                   std::nullopt,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   false,
                   0,
                   "Route too long: at most 5 links\n"},
        OptionCase{"-x9 takes nothing", {"-r", "-x9"}, std::nullopt, -1, 0x250, 4, 4, N, 0, false, 0, kBanner},
        OptionCase{"-h",
                   {"-r", "-h"},
                   std::nullopt,
                   5,
                   0,
                   0,
                   0,
                   0,
                   0,
                   false,
                   0,
                   "Usage:\nLURK [-r][-l<n>][-i<n>][-p2|-p4][-w2|-w4][-y<file>]\n\nOptions:\n  -i  use iskip on "
                   "given link\n"
                   "  -l  use given (hex) base link address\n  -p  processor type (T2 or T4/T8)\n"
                   "  -r  suppresses reset of transputer system\n  -w  word size (16 or 32 bits)\n"
                   "  -y  use given symbol table\n"},
        OptionCase{"-?", {"/?"}, std::nullopt, 5, 0, 0, 0, 0, 0, false, 0, "Usage:\n"}));

// The status is the value expected in cmdstat after the parse: 0 for success, 4 for text that is
// not a hex value.
struct HexCase {
  const char* text;
  std::uint32_t value;
  std::uint8_t status;
};
class Hex : public ::testing::TestWithParam<HexCase> {};
// '%' makes the number relative to mostneg and '@' reads the word at the address that follows.
// "@%70" uses both: %70 gives 0x80000070, and the word there is 0x12345678.
TEST_P(Hex, ParsesMarksAndDigits) {
  LurkBoard b;
  b.board().t425().set_mem_word(0x80000070u, 0x12345678u);
  b.board().t425().set_mem_word(0x80000000u, 0xCAFEu);
  // Set after the board is built and before parsing, since the value of every '%' row depends on
  // it.
  mostneg = 0x80000000u;
  EXPECT_EQ(parsehex(GetParam().text), GetParam().value) << GetParam().text;
  EXPECT_EQ(cmdstat, GetParam().status) << GetParam().text;
}
// An overlong number keeps its low 32 bits, so "123456789" loses the leading 1. A bad digit stops
// the parse but leaves what was read so far: "12g4" gives 0x12 with status 4. The marks have a
// fixed order, '@' before '%', and "%@70" fails with value 0.
INSTANTIATE_TEST_SUITE_P(Lurk, Hex,
                         ::testing::Values(HexCase{"%70", 0x80000070u, 0}, HexCase{"face", 0xFACEu, 0},
                                           HexCase{"FaCe", 0xFACEu, 0}, HexCase{"", 0, 0},
                                           HexCase{"123456789", 0x23456789u, 0}, HexCase{"12g4", 0x12u, 4},
                                           HexCase{"@%70", 0x12345678u, 0}, HexCase{"%@70", 0, 4},
                                           HexCase{"@80000000", 0xCAFEu, 0}, HexCase{"@", 0, 0}));

TEST(LurkInterp, SixteenBitPercentIsRelativeToItsMostNegative) {
  LurkBoard b;
  mostneg = 0x8000;
  EXPECT_EQ(parsehex("%70"), 0x8070u);
}

// The value 0 that the table expects for "@" would look the same if no read took place, so this
// test takes the address from the port trace and requires exactly one peek, at 0 and not at
// mostneg.
TEST(LurkInterp, AtAloneReadsAddressZero) {
  LurkBoard b;
  kel2::test::CapturedTrace trace;
  parsehex("@");
  EXPECT_EQ(test::peeked(trace.text()), std::vector<std::uint32_t>{0});
}

// Input of 200 characters without a newline comes back as 127 characters, then the remaining 73
// with a newline added, and then false for the end of input.
TEST(LurkInterp, LongLinesAreReadIn127CharacterPieces) {
  LurkBoard b;
  std::string line(200, 'a');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], line.data(), line.size()), 200);
  // The write end must be closed before reading, or the second readline would wait for more input
  // and never see the end.
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  bool first = readline();
  // A copy is needed because the next readline reuses linebuf.
  std::string a = linebuf.data();
  bool second = readline();
  std::string c = linebuf.data();
  bool third = readline();
  // Standard input belongs to the whole test program, so it is put back before the results are
  // checked.
  dup2(saved, 0);
  close(saved);
  EXPECT_TRUE(first);
  EXPECT_EQ(a.size(), 127u);
  EXPECT_TRUE(second);
  EXPECT_EQ(c, std::string(73, 'a') + "\n");
  EXPECT_FALSE(third);
}

// The first token is already in tokbuf after set_line, so the first nexttoken fetches the second
// one. Once the semicolon is reached, further calls keep giving the empty token and do not step
// into the comment.
TEST(LurkInterp, SemicolonEndsTheArguments) {
  LurkBoard b;
  set_line("r %70 ; comment");
  EXPECT_STREQ(tokbuf.data(), "r");
  nexttoken();
  EXPECT_STREQ(tokbuf.data(), "%70");
  nexttoken();
  EXPECT_STREQ(tokbuf.data(), "");
  nexttoken();
  EXPECT_STREQ(tokbuf.data(), "");
}

// The lines are run in order on one board; lastcmd is the name still remembered after the last of
// them, which is what an empty line would repeat.
struct DialogueCase {
  const char* name;
  std::vector<std::string> lines;
  const char* output;
  const char* lastcmd;
};
class Dialogue : public ::testing::TestWithParam<DialogueCase> {};
// The root boots from ROM, so its monitor answers peeks without a loader being sent first. The two
// words are set to different values so that the output shows which address was read.
TEST_P(Dialogue, CommandLoopAnswers) {
  LurkBoard b({"tnet_boot_0=rom"});
  b.board().t425().set_mem_word(0x80001000u, 0x11111111u);
  b.board().t425().set_mem_word(0x80000070u, 0x22222222u);
  EXPECT_EQ(commands(GetParam().lines), GetParam().output) << GetParam().name;
  EXPECT_STREQ(lastcmd.data(), GetParam().lastcmd) << GetParam().name;
}
// Being remembered and being run are separate things. "lg" is refused yet remembered, "zz" is
// refused and forgotten, and "  r %70" runs but leaves lastcmd empty. The name is kept as typed,
// so "R" stays upper case. A bad argument gives two messages, one from the number parser and one
// from the command. "d 0 4" after "ofs 80001000" starts at 0x80001000 and still prints a full row
// of 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Lurk, Dialogue,
    ::testing::Values(
        DialogueCase{"reserved name", {"lg"}, " !!! Error: Illegal command\n", "lg"},
        DialogueCase{"empty line repeats a reserved name",
                     {"lg", ""},
                     " !!! Error: Illegal command\n !!! Error: Illegal command\n",
                     "lg"},
        DialogueCase{
            "d;note is no name", {"r %70", "d;note"}, "$80000070:  22222222\n !!! Error: Illegal command\n", "r"},
        DialogueCase{"unknown", {"zz"}, " !!! Error: Illegal command\n", ""},
        DialogueCase{"case does not matter", {"R %70"}, "$80000070:  22222222\n", "R"},
        DialogueCase{"leading blanks run but are not remembered", {"  r %70"}, "$80000070:  22222222\n", ""},
        DialogueCase{"comment", {"r %70 ; read it"}, "$80000070:  22222222\n", "r"},
        DialogueCase{"missing argument", {"r"}, " !!! Error\n", "r"},
        DialogueCase{"bad value", {"r xyz"}, " !!! Error: Illegal hex value\n !!! Error\n", "r"},
        DialogueCase{"ofs then d 0",
                     {"ofs 80001000", "d 0 4"},
                     "$80001000 11111111 00000000 00000000 00000000 ................\n",
                     "d"},
        DialogueCase{"ofs alone clears the offset", {"ofs 1000", "ofs", "r %70"}, "$80000070:  22222222\n", "r"},
        DialogueCase{"ofs with a bad number", {"ofs 1x"}, " !!! Error: Illegal hex value\n", "ofs"},
        DialogueCase{"exit", {"q"}, "\n", "q"},
        DialogueCase{"set and clear lines",
                     {"sa", "ca", "sr", "cr"},
                     "Set Analyse\nClear Analyse\nSet Reset\nClear Reset\n",
                     "cr"},
        DialogueCase{
            "on the card the error register is the FPGA's INIT line, low here", {"te"}, "Error Flag set.\n", "te"},
        DialogueCase{"tw finds no HYL system in a blank memory", {"tw"}, "! Corrupted information !\n", "tw"}));

TEST(LurkInterp, HelpIsEighteenLines) {
  LurkBoard b;
  std::string out = commands({"h"});
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 18);
  EXPECT_EQ(out.substr(0, 31), "H|? Help              X|Q Exit\n");
  EXPECT_EQ(commands({"?"}), out);
  // "?" has no letters: it is not remembered, so an empty line after it is no command.
  EXPECT_STREQ(lastcmd.data(), "");
  EXPECT_EQ(commands({""}), " !!! Error: Illegal command\n");
}

// Each file must hold the output of the one read made while it was open, which shows that
// switching files ends the first echo and that the echo commands themselves are not logged.
TEST(LurkInterp, EchoSwitchesFilesAndUpperCasesNames) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b({"tnet_boot_0=rom"});
  commands({"echo on", "r %0", "echo x.log", "r %4", "echo off", "r %8"});
  // The files are read after "echo off", when the last one has been finished. On a file system
  // that tells case apart, "X.LOG" is found only if the name was upper-cased.
  auto slurp = [](const char* n) {
    std::ifstream f(n);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  EXPECT_EQ(slurp("lurk.log"), "$80000000:  00000000\n");
  EXPECT_EQ(slurp("X.LOG"), "$80000004:  00000000\n");
  EXPECT_FALSE(echoon);
}

TEST(LurkInterp, AnEchoFileThatDoesNotOpenIsSaid) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b({"tnet_boot_0=rom"});
  // A directory under the same name makes opening the file for writing fail, whatever rights the
  // test runs with.
  std::filesystem::create_directory("lurk.log");
  std::filesystem::create_directory("X.LOG");
  EXPECT_EQ(commands({"echo on"}), "Could not open 'lurk.log' for echo!\n");
  EXPECT_FALSE(echoon);
  EXPECT_EQ(commands({"echo x.log"}), "Could not open 'X.LOG' for echo!\n");
  EXPECT_FALSE(echoon);
  EXPECT_EQ(commands({"echo"}), "");
  EXPECT_FALSE(echoon);
}

TEST(LurkInterp, EchoToThePrinter) {
  kel2::test::ScopedWorkDir dir;
  LurkBoard b({"tnet_boot_0=rom"});
  {
    // The inner block keeps this setting from overlapping the next one: the variable is restored
    // before the second ScopedEnv gives it a path.
    kel2::test::ScopedEnv prn("KEL2_PRN", std::nullopt);
    EXPECT_EQ(commands({"echo prn"}), "PRN: no printer (set KEL2_PRN)\n");
    EXPECT_FALSE(echoon);
  }
  kel2::test::ScopedEnv prn("KEL2_PRN", dir.path() + "/printer");
  commands({"echo prn", "r %0", "echo off"});
  std::ifstream f(dir.path() + "/printer");
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line, "$80000000:  00000000");
}

TEST(LurkInterp, ResetSetsTheDisplayAndUnassembleAddressesBack) {
  LurkBoard b({"tnet_boot_0=rom"});
  wordsize = 2;
  // 5 and 7 are values that a reset would not produce, so a command that left the addresses alone
  // would be noticed. With mostneg at 0x8000 the display goes back to 0x8000 and unassembly to
  // 0x8000 + 0x48 = 0x8048.
  dispaddr = 5;
  unasmaddr = 7;
  mostneg = 0x8000;
  EXPECT_EQ(commands({"res"}), "Transputer System reset\n");
  EXPECT_EQ(dispaddr, 0x8000u);
  EXPECT_EQ(displen, 0x100u);
  EXPECT_EQ(unasmaddr, 0x8048u);
}

// The card's own error register reads as set here, as the "te" row above shows, so the second
// adapter is needed to see both answers. Its base is 0x200, which puts the output data port at
// 0x201.
TEST(LurkInterp, SetAndClearErrorThroughTheSecondAdapter) {
  LurkBoard b({"adapter2=200", "adapter2_node=0.1"}, 0x200);
  kel2::test::CapturedTrace trace;
  EXPECT_EQ(commands({"se", "te"}), "Set Error in Root Transputer\nError Flag set.\n");
  EXPECT_NE(test::sent(trace.text(), "0x201").find("04 21 f0 60 0e"), std::string::npos);
  EXPECT_EQ(commands({"ce", "te"}), "Clear Error in Root Transputer\nError Flag not set.\n");
}

TEST(LurkInterp, AnalyseShowsTheSavedRegisters) {
  LurkBoard b({"adapter2=200", "adapter2_node=0.1"}, 0x200);
  // SE's program, left running (SE itself resets after it).
  sysreset();
  // The first byte, 0x04, is the length of the program and the other four are the program itself.
  // The reset before it is needed so that the root is waiting for a boot and takes them that way.
  for (std::uint8_t x : {0x04, 0x21, 0xF0, 0x60, 0x0E}) lputbyte(x);
  std::string out = commands({"ana"});
  // The set-error loop spins at MemStart + 2 with the error flag in status.
  EXPECT_EQ(out,
            "Transputer System analysed and reset\nSTATUS:$00000001   Event: $00000000   Iptr:  $80000072   "
            "Wdesc: $800000b5\nAreg:  $00000000   Breg:  $00000000   Creg:  $00000000   Ereg:  $00000000\n");
}

}  // namespace
}  // namespace kel2::lurk

namespace kel2::lurk {
namespace {

// The comma stores the address and then returns true; an unknown name returns false and leaves
// value untouched. "face" is in the table on purpose, because it is also a valid hex number.
bool test_symbols(const char* name, std::uint32_t& value) {
  if (std::strcmp(name, "start") == 0) return value = 0x80000070u, true;
  if (std::strcmp(name, "face") == 0) return value = 0x80000000u, true;
  return false;
}

// "r face" must read address 0x0000face and not the symbol's 0x80000000, which proves that the
// number is tried first. "@start" fails although "start" is known, so a mark in front of a symbol
// does not work.
TEST(LurkInterp, SymbolsAreLookedUpOnlyWhenTheTokenIsNoNumber) {
  test::LurkBoard b({"tnet_boot_0=rom"});
  b.board().t425().set_mem_word(0x80000070u, 0x5151u);
  symbol_lookup = test_symbols;
  symtab_loaded = true;
  kel2::test::CapturedTrace trace;
  std::string out = test::commands({"r start", "r face", "r nosuch", "r @start"});
  // The flag and the lookup function are globals, so they are cleared here to keep the test table
  // out of later tests.
  symtab_loaded = false;
  symbol_lookup = nullptr;
  EXPECT_EQ(out,
            "$80000070:  00005151\n$0000face:  00000000\n !!! Error: Unknown symbol\n !!! Error\n"
            " !!! Error: Unknown symbol\n !!! Error\n");
}

std::optional<std::string> hand_back_quit() { return std::string("q"); }

// The analyser can return a line for the command loop to run next. Both word sizes get the same
// hook and the same input, so the target's word size alone decides whether the hook is used.
TEST(LurkInterp, TwHandsItsLineBackOnlyOnThirtyTwoBitTargets) {
  for (std::int16_t ws : {2, 4}) {
    test::LurkBoard b({"tnet_boot_0=rom"});
    wordsize = ws;
    hyl_analyser = hand_back_quit;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char input[] = "tw\n";
    // Three bytes are written, leaving out the string's closing zero. Closing the write end then
    // gives the loop an end of input, without which the 16-bit case would hang at its second
    // prompt.
    ASSERT_EQ(write(fds[1], input, 3), 3);
    close(fds[1]);
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    kel2::test::CapturedConsole con;
    command_loop();
    dup2(saved, 0);
    close(saved);
    hyl_analyser = nullptr;
    // On a 32-bit target the analyser's "q" runs without a prompt; on a
    // 16-bit one TW does nothing and the input simply ends.
    EXPECT_EQ(con.out(), ws == 4 ? "LURK> \n" : "LURK> LURK> ") << ws;
    // The flag is set by the "q" that was handed back; running out of input ends the loop without
    // setting it.
    EXPECT_EQ(exitflag, ws == 4);
  }
}

}  // namespace
}  // namespace kel2::lurk
