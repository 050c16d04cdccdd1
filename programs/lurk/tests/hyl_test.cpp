// The HYL post-mortem analyser against halted systems that the simulator
// holds in node 0's memory (sim/hyl), read over the simulated link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "programs/lurk/hyl.h"
#include "programs/lurk/tests/lurk_fixture.h"
#include "sim/hyl/hyl_system.h"

namespace kel2::lurk {
namespace {

using test::LurkBoard;

// A board whose node 0 holds the scenario's halted system.
class HylBoard : public LurkBoard {
 public:
  // The base class sets up the board with the options first; then the scenario is built and
  // written into node 0. Either step failing throws, so a test stops here instead of checking a
  // memory without its system.
  explicit HylBoard(const char* scenario, const std::vector<std::string>& options = {}) : LurkBoard(options) {
    auto sys = sim::make_hyl_system(scenario, 1);
    if (!sys) throw std::runtime_error("no scenario");
    std::string error;
    if (!board().hyl().load(0, *sys, scenario, 1, error)) throw std::runtime_error(error);
    symbols = sys->symbols;
  }
  std::vector<std::uint8_t> symbols;
};

// The output of the first entry, and whether it succeeded.
std::string first_entry(bool* ok = nullptr) {
  // The console is captured just for this call. What the entry read stays in the analyser's
  // globals after the return, so tests can call this for that effect alone and drop the text.
  kel2::test::CapturedConsole con;
  bool r = hyl_first_entry();
  if (ok) *ok = r;
  return con.out();
}

// The output of analyser command lines, after a successful first entry.
std::string ana(const std::vector<std::string>& lines) {
  // The lines go straight to hyl_command(), not through the prompt loop of hyl_enter(), so no
  // standard input is needed and no line is handed back. Prompts of the pager are another matter:
  // tests with long listings supply keys through KEL2_KEYS.
  kel2::test::CapturedConsole con;
  for (const std::string& l : lines) hyl_command(l);
  return con.out();
}

// Matching a part lets a case pin the lines it is about without fixing the whole output.
bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

// The cases sit on both sides of each edge: 0x807FFFFC is the last word accepted and 0x80800000 is
// refused, as is 0x7FFFFFFC just below the range. Bit 0 may be set, as 0x80000001 shows, but bit 1
// may not, as 0x80000002 shows.
TEST(HylHelpers, PlausibleAddressesAreWordAlignedInTheFirst8MB) {
  struct Case {
    std::uint32_t v;
    bool ok;
  } cases[] = {{0x80000000u, true},  {0x807FFFFCu, true},  {0x80000004u, true},  {0x80000001u, true},
               {0x80000002u, false}, {0x80800000u, false}, {0x7FFFFFFCu, false}, {0u, false},
               {2u, false},          {0xFFFFFFFFu, false}, {0x00001234u, false}};
  // The failing value is streamed in hex to match the table.
  for (const Case& c : cases) EXPECT_EQ(plausible(c.v), c.ok) << std::hex << c.v;
}

// Each name table is tried at its last entry and just past it: 10 and 11 for types, 58 and 59 for
// actions, then at a far larger number, which must give the filler name and not read beyond the
// table. Events are bit masks instead: 0x30 has bits 4 and 5 set and gives the name of bit 4.
TEST(HylHelpers, NameTablesAreBounded) {
  EXPECT_STREQ(typename_of(0), "ERR");
  EXPECT_STREQ(typename_of(5), " RES");
  EXPECT_STREQ(typename_of(10), " VAR");
  EXPECT_STREQ(typename_of(11), "????");
  EXPECT_STREQ(typename_of(255), "????");
  EXPECT_STREQ(actname(0), " NOP");
  EXPECT_STREQ(actname(39), "GMSG");
  EXPECT_STREQ(actname(58), "BKEX");
  EXPECT_STREQ(actname(59), "----");
  EXPECT_STREQ(actname(0xFFFF), "----");
  EXPECT_STREQ(eventname(0), " ???");
  EXPECT_STREQ(eventname(1), "IFAC");
  EXPECT_STREQ(eventname(6), "LINK");  // lowest set bit
  EXPECT_STREQ(eventname(0x80), " ERR");
  EXPECT_STREQ(eventname(0x30), " CMD");
}

// The target is little-endian, so of 0x44332211 the byte at offset 0 is 0x11 and the one at offset
// 3 is 0x44. An address such as 0x80000403 must therefore be rounded down to its word and the rest
// used to choose the byte.
TEST(HylHelpers, ReadbyteTakesTheByteOfTheAlignedWord) {
  LurkBoard b;
  b.board().t425().set_mem_word(0x80000400u, 0x44332211u);
  EXPECT_EQ(readbyte(0x80000400u), 0x11);
  EXPECT_EQ(readbyte(0x80000402u), 0x33);
  EXPECT_EQ(readbyte(0x80000403u), 0x44);
}

TEST(HylHelpers, ObjnameMatchesKindAndSignedId) {
  // The directory is filled by hand, so no board is needed. Two records share the id 0x0203 and
  // differ in kind, which proves that both are compared. The kind 0x802 is found when 2 is asked
  // for, so the flag bits above the kind do not take part.
  objdir = {{4, 0x0203, {"sWait"}, 0},
            {2, 0x0203, {"task"}, 0},
            {0x802, 0xFFFFFF81u, {"far"}, 0},
            {2, 0x8001, {"big"}, 0}};
  EXPECT_STREQ(objname(4, 0), "nd");
  EXPECT_STREQ(objname(4, 0x0203), "sWait");
  EXPECT_STREQ(objname(2, 0x0203), "task");
  EXPECT_STREQ(objname(5, 0x0203), "???");
  EXPECT_STREQ(objname(2, 0xFF81), "far");  // the id taken as signed 16-bit
  EXPECT_STREQ(objname(2, 0x8001), "???");  // so a directory id 0x8001 never matches
  // The directory is a global, so these made-up records would stay for whatever runs next in the
  // same process.
  objdir.clear();
}

TEST(HylHelpers, PagerPromptsBeforeRecords21And42AndXEnds) {
  // One key for each prompt: the space goes on after the first, the x ends the listing at the
  // second.
  kel2::test::ScopedEnv keys("KEL2_KEYS", " x");
  LurkBoard b;
  kel2::test::CapturedConsole con;
  pager_start();
  int shown = 0;
  while (!pager()) {
    ++shown;
    con_printf("%d\n", shown);
  }
  // Twenty records come before the first prompt and twenty-one, 21 to 41, before the second. There
  // the x makes pager() return true, so record 42 is not counted.
  EXPECT_EQ(shown, 41);
  EXPECT_TRUE(has(con.out(), "20\n-- More --\n21\n"));
  EXPECT_TRUE(has(con.out(), "41\n-- More --\n"));
}

// The node flags and the object count are compared just for entries that succeed; the failing
// cases carry zeros there as filler.
struct EntryCase {
  const char* scenario;
  bool ok;
  std::vector<std::string> output_has;
  std::uint16_t nodeflags;
  std::size_t objects;
};

class Entry : public ::testing::TestWithParam<EntryCase> {};
TEST_P(Entry, FirstEntryReadsTheSystem) {
  const EntryCase& c = GetParam();
  HylBoard b(c.scenario);
  bool ok = false;
  std::string out = first_entry(&ok);
  EXPECT_EQ(ok, c.ok) << out;
  for (const std::string& part : c.output_has)
    EXPECT_TRUE(has(out, part)) << c.scenario << ": " << part << "\n" << out;
  EXPECT_EQ(hyl_firstentry, !c.ok);  // the flag stays set after a failure
  // A failed entry promises nothing about the flags or the directory, so the checks below are left
  // out for it.
  if (!c.ok) return;
  EXPECT_EQ(nodeflags, c.nodeflags);
  EXPECT_EQ(objdir.size(), c.objects);
}

// The cases before "nonode" vary the system state, with the same 50 objects. A system without node
// information still succeeds, with one object fewer and no flags. An object list or system
// information that cannot be used makes the entry fail. In "objcycle" the looping list gives the
// 4096 records at which a walk is cut, and the other lists add 45: the count shows that a loop in
// one list does not cost the others.
INSTANTIATE_TEST_SUITE_P(
    Hyl, Entry,
    ::testing::Values(
        EntryCase{"main",
                  true,
                  {"\nSystem state=HALTED\n*** Halt Wptr=8000092c Iptr=80000760\n",
                   "*** Stack: I=80000a10 A=00000007 B=fffffffe C=", "StaticBase          : 8000031c [8000035c]\n",
                   "MonRing             : 80003000 [80002000]\n",
                   "ObjList             : 80000100 [80003018]\nSave area:\n",
                   "hylchan ->80003754  [ c0de0000 c0de0001 c0de0002 c0de0003]\n"
                   "rnetchan->80000000  \nmovrchan->00000000  \n"},
                  0x200,
                  50},
        EntryCase{"booted", true, {"\nSystem state=BOOTED\nSysStart"}, 0x200, 50},
        EntryCase{"waitstop",
                  true,
                  {"System state=WAIT FOR STOP Errcode=0000002a Iptr=80000760\n\nSysStart"},
                  0x200,
                  50},
        EntryCase{"run", true, {"System state=RUN  Errcode=0000002a Iptr=80000760\n\nSysStart"}, 0x200, 50},
        EntryCase{"space", true, {"System state=???? Errcode=0000002a Iptr=80000760\n\nSysStart"}, 0x200, 50},
        EntryCase{"nonode", true, {"movrchan->00000000  \n! No node information !\n"}, 0, 49},
        EntryCase{"badobjlist", false, {"! Corrupted information !\n"}, 0, 0},
        EntryCase{"badsi", false, {"! Corrupted information !\n"}, 0, 0},
        EntryCase{"noname", true, {"NetworkStateOfThisNode!!: 80003008 [00000123]\n"}, 0x200, 50},
        EntryCase{"badptrs", true, {"MovrList"}, 0x200, 53},
        // The looping semaphore list is cut; the lists after it are read.
        EntryCase{"objcycle", true, {"! List cut after 4096 entries !\n"}, 0x200, 4096 + 45}));

TEST(HylEntry, TheErrorLineShowsBeforeTheState) {
  // On the card the error register at sysbase 0x160 reads the line the
  // FPGA's INIT/ERR drives: low while the FPGA clears its memory.
  HylBoard b("main");
  // Changed after the system is loaded, so the phase is the one difference from the plain "main"
  // entry and the error text must come from it.
  b.state().fpga.live.phase = sim::FpgaPhase::held;
  EXPECT_TRUE(has(first_entry(), "<ERROR SET> System state=HALTED\n*** Halt"));
}

// Two bad pointers with different reach: the one in the system information stops that whole
// listing, while the one in an object record ends just the list it is in. The entry as a whole
// still succeeds, as the case table above expects.
TEST(HylEntry, BadPointersEndTheSystemInfoAndTheObjectList) {
  HylBoard b("badptrs");
  std::string out = first_entry();
  // Entry 12's pointer is not plausible: the listing stops before it.
  EXPECT_TRUE(has(out, "MovrList")) << out;
  EXPECT_FALSE(has(out, "NetState")) << out;
  EXPECT_FALSE(has(out, "LinkBufs")) << out;
  // The record whose link is not plausible is taken; its list ends there.
  EXPECT_STREQ(objname(0, 0x202), "errobj");
}

TEST(HylEntry, ResetsWhenTheObjectListIsNotPlausibleAndRetriesNextTime) {
  HylBoard b("badobjlist");
  // The capture begins after the board is set up, so the count below covers the writes of the
  // entry alone.
  kel2::test::CapturedTrace trace;
  EXPECT_FALSE(hyl_first_entry());
  // A reset before the second read of the object list address, one after the failure.
  EXPECT_EQ(test::count_lines(trace.text(), "out 0x163 0x80"), 2);
  // The same memory with a plausible address: the next TW succeeds.
  b.board().t425().set_mem_word(kHylObjList, 0x80000100u);
  // The failure left hyl_firstentry set, so this call reads the system again. Success then clears
  // the flag, and a later TW goes straight to the prompt.
  EXPECT_TRUE(hyl_first_entry());
  EXPECT_FALSE(hyl_firstentry);
}

// The texts that must be missing matter as much as those present: they show that far objects,
// entries past a cut and names past a column limit stay out.
struct SnapCase {
  const char* scenario;
  const char* command;
  std::vector<std::string> output_has;
  std::vector<std::string> output_lacks;
};

class Snapshot : public ::testing::TestWithParam<SnapCase> {};
TEST_P(Snapshot, PrintsTheLinesOfTheKernelsStructures) {
  const SnapCase& c = GetParam();
  // Every pager prompt is answered with a space. A walk cut at 4096 entries would need about 195
  // prompts at 21 records a page, so 400 keys leave a margin; with too few, a listing could stop
  // for want of a key.
  kel2::test::ScopedEnv keys("KEL2_KEYS", std::string(400, ' '));
  HylBoard b(c.scenario);
  // The commands work on the object directory that the first entry builds, so it has to run before
  // them. Its own output is dropped.
  first_entry();
  std::string out = ana({c.command});
  for (const std::string& part : c.output_has)
    EXPECT_TRUE(has(out, part)) << c.scenario << " " << c.command << ": [" << part << "]\n" << out;
  for (const std::string& part : c.output_lacks)
    EXPECT_FALSE(has(out, part)) << c.scenario << " " << c.command << ": [" << part << "]\n" << out;
}

// Some expected columns need care. The monitor's Diff is in whole milliseconds: 1000.250 to
// 1002.000 is 1.75 and prints 1. From 1009 to 25000 is 23991, which does not fit four digits and
// prints ++++, as does the step back to 4464. A resource line names at most four waiters, so
// "rSix" leaves out tR4w5 and is the same when its chain loops. In the looping queue, tQw3 leads
// back to tQw2 and the line ends after five names.
INSTANTIATE_TEST_SUITE_P(
    Hyl, Snapshot,
    ::testing::Values(
        SnapCase{"main",
                 "ob",
                 {"  1   NODE node2     0200 80001a04\n", "  2   NODE node3     0300 00000000 FAR\n",
                  " 31   TASK tFar      0301 8000175c FAR\n", " 33    ERR errobj    0202 00000000\n",
                  " 34   ???? odd12     0203 00000000\n", " 35   SEMA sDone     0201 800017dc PUBLIC\n",
                  "20   TASK tR3w4     0212 800011dc\n-- More --\n 21   TASK"},
                 {}},
        SnapCase{"main",
                 "t",
                 {"** Task Snapshot **\n ID    Name       Wptr     Iptr   Flag     State\n0201 tWaitSem  ",
                  " 0100      WAIT    sWait<   15000 us>  sWait2 TIMER    sWait<   15000 us> \n",
                  " 0101      MESGWAIT \n", " 0102      MESGLOCK \n", " 0103      LINK \n",
                  " 0104      TIMER <    5000 us>    sPend<   17500 us> \n", " 0105      DATALOCK \n",
                  " 0106      QUEUELOCK \n", " 0107      LOCK      rOne\n", " 0108      MEMORY      pBig\n",
                  " 0109      SUSPENDED\n", " 010a      -READY\n", " 010b      READY\n", " 010c      READY FAIL\n",
                  " 010d  Err -READY SHUTDOWN\n", " 0117      LOCK      rSix\n"},
                 {"tFar"}},
        SnapCase{"main",
                 "s",
                 {"** Semaphore Snapshot **\n #    Name   State  Waiter\n  1    sDone DONE\n  2    sPend PEND\n"
                  "  3    sWait WAIT tWaitSem\n  4   sWait2 WAIT tWaitSem\n"},
                 {"sFar"}},
        SnapCase{"main",
                 "r",
                 {"** Resource Snapshot **\n #    Name   Level  Count Conflicts    Owner   Waiters\n"
                  "  1    rFree    0       0       0           \n"
                  "  2     rOne    1      17       2     tReady   tLock1\n"
                  "  3    rFour    2  123456       4     tReady    tR3w1    tR3w2    tR3w3    tR3w4\n"
                  "  4     rSix    3       9      61    tReady2    tR4w1    tR4w2    tR4w3    tR4w4\n"},
                 {"tR4w5"}},
        SnapCase{"main",
                 "m",
                 {"** Memory Partition Snapshot **\n #     Name     Addr  Blks  Size  Free Worst Usage Waiters\n"
                  "  1     pBig 8000177c    8    64     3     6     5  tMemory tMemory2\n"
                  "  2   pEmpty 80020000    2   256     0     2     2\n"},
                 {}},
        SnapCase{"main",
                 "q",
                 {"** Queue Snapshot **\n #   Name     Current/Depth Worst Count Waiters\n"
                  "  1 qBoth          3/   16    12  1234      tQw1     tQw2     tQw3\n"
                  "  2 qNone          0/    4     0     0 \n"},
                 {}},
        SnapCase{"main",
                 "lm",
                 {"** Monitor Snapshot **\n\nmon=80002000  moncnt=15\n"
                  "   n    Time(ms)    Diff    ->Task   ---Action-----\n"
                  "   1:     1000.000  1000   tWaitSem   IFAC WAIT 80001000\n"
                  "   2:     1000.250     0   tMsgWait   IFAC SEND\n"
                  "   3:     1002.000     1   tLink      LINKin1\n"
                  "   4:     1002.500     0   tLink      LINKout2\n"
                  "   5:     1003.000     0   tTimer      CLK\n"
                  "   6:     1004.000     1   tMsgLock   NETF RPLY 00001234\n"
                  "   7:     1005.000     1   tMsgLock    CMD ---- 00005678\n"
                  "   8:     1006.000     1   tDataLk    BUFS free 80003000\n"
                  "   9:     1007.000     1   tDataLk    BUFS allc 80003030\n"
                  "  10:     1008.000     1   tQueueLk   WKLD      00000042\n"
                  "  11:     1009.000     1   tLock1      ERR\n"
                  "  12:    25000.000  ++++   tMemory    IFAC\n"
                  "  13:     4464.000  ++++   tSusp      IFAC BKEX\n"
                  "  14:     4464.500     0   nd          ???\n"
                  "  15:     4465.000     0   ???        IFAC SIGN\n"},
                 {"  16:"}},
        SnapCase{"ringthree",
                 "lm",
                 {"moncnt=10\n   n    Time(ms)    Diff    ->Task   ---Action-----\n"
                  "   1:     3000.000     0   tWaitSem   IFAC WAIT 80001000\n"
                  "   2:     3000.400     0   tMsgWait   LINKout1\n"
                  "   3:     3002.000     1   tTimer     BUFS free 80002000\n"},
                 {"   4:"}},
        SnapCase{"ringfull",
                 "lm",
                 {"moncnt=100\n", "   1:     1000.000     0   tWaitSem", " 256:     1382.500"},
                 {" 257:"}},
        // moncnt is taken modulo 256: the same ring as main's, from entry 15.
        SnapCase{"moncnt",
                 "lm",
                 {"moncnt=271\n", "   1:     1000.000  1000   tWaitSem", "  15:     4465.000"},
                 {"  16:"}},
        SnapCase{
            "main",
            "n",
            {"** buffer Snapshot **\nFreeList Cblock=[80001a54 00000006 0000cafe] at 80001ea4\n"
             "** FreeList snapshot **\n"
             "src  dn size pri  cmd   TIME       p1       p2       p3       p4       p5\n0100 02   64   0 SEND    "
             "  17 ",
             "0203 BC* 184   2 RPLY   30017 ", "0204 03  188   3 ----     -16 ",
             "MovrList Cblock=[80001c34 00000001 0000cb01] at 80001ec8\n** MovrList snapshot **\n",
             "OutList1 Cblock=[80003768 00000001 0000cb03] at 80001ee0\n** OutList1 snapshot **\n"
             "src  dn size pri  cmd   TIME       p1       p2       p3       p4       p5\n0206 BC* 196   1 SNDW   "
             "33017 ",
             "OutList3 Cblock=[80001c94 00000001 0000cb05] at 80001ef8\n",
             // Link input buffers in no marking list: 5 and 6 only in the DataList, 13 to 19 in none.
             "** LinkIn buffers:\n0105 02   84   1 SEND    5017 1000c0fb 20005602 300034b2 4000f6ff 5000be98\n"
             "0106 02   88   2 SEND    6017 1000fe26 20007e60 3000ef73 40002ce3 50000916\n"
             "010d 02  116   1 SEND   13017 ",
             "0113 02  140   3 SEND   19017 1000a6ef 200063d2 3000fbd7 4000e36a 50003d73\n"},
            {"0107 02   92   3 SEND    7017 1000c0a5 2000cfc0 3000b5aa 40006c80 5000a19d\n0108",
             "40002ce3 50000916\n010a 02  104"}},
        // Every walk of a looping chain ends with the cut line.
        SnapCase{"cycles", "t", {"! List cut after 4096 entries !\n"}, {}},
        SnapCase{"cycles", "m", {"! List cut after 4096 entries !\n  1     pBig "}, {}},
        SnapCase{"cycles", "n", {"! List cut after 4096 entries !\n\nOutList1"}, {}},
        SnapCase{"cycles",
                 "r",
                 {"  4     rSix    3       9      61    tReady2    tR4w1    tR4w2    tR4w3    tR4w4\n"},
                 {}},
        SnapCase{"cycles", "q", {"tQw1     tQw2     tQw3     tQw2     tQw3\n"}, {}},
        // A control block that is not plausible ends the listing at its object.
        SnapCase{"badptrs", "t", {"021c tMemory2  "}, {"021c tMemory2  8"}},
        SnapCase{"badptrs", "r", {"rFour    2  123456       4     tReady    tR3w1    tR3w2\n"}, {"rBadCb"}},
        SnapCase{"badptrs", "m", {"tMemory tMemory2\n"}, {"pBadCb"}},
        SnapCase{"badptrs", "q", {"qNone"}, {"qBadCb"}},
        SnapCase{"badptrs",
                 "n",
                 {"0101 02   68   1 SEND    1017 1000e27e 20009a9f 3000c694 4000f542 5000c1f5\n\nDataList"},
                 {}},
        SnapCase{"noname",
                 "ob",
                 {"  3   TASK tWaitSem  0201", "  5   TASK tMsgLock  0203", " 36   SEMA sPend___  0202"},
                 {}}));

TEST(HylSnapshot, ACommandPastItsReadBudgetEndsWithOneLine) {
  kel2::test::ScopedEnv keys("KEL2_KEYS", "    ");
  HylBoard b("main");
  first_entry();
  // Lowered after the first entry, which thus reads the whole system with its usual budget; just
  // the task listing runs short.
  hyl_budget = 200;  // a few task blocks
  const std::string out = ana({"t"});
  EXPECT_TRUE(has(out, "\n! Listing cut: read limit reached !\n")) << out;
  // tShut is in the full listing, as the last check of this test confirms, so its absence here
  // shows that the walk really stopped and did not merely print the message.
  EXPECT_FALSE(has(out, "tShut")) << out;
  // The next command has its budget again.
  hyl_budget = kHylBudget;
  EXPECT_TRUE(has(ana({"t"}), "tShut"));
}

TEST(HylSnapshot, OnlyKindAndFarBitsSelectShownObjects) {
  // A SEMA object with kind word 0x104 (PUBLIC) is shown; 0x804 (FAR) is not.
  HylBoard b("main");
  first_entry();
  std::string out = ana({"s"});
  EXPECT_TRUE(has(out, "sDone")) << out;
  // sFar is in the directory that the first entry built, so it is the listing that filters it out,
  // not the reading.
  EXPECT_FALSE(has(out, "sFar")) << out;
}

TEST(HylSnapshot, ConsoleOnlyAndEchoOnlyLines) {
  kel2::test::ScopedEnv keys("KEL2_KEYS", "    ");
  HylBoard b("main");
  kel2::test::ScopedWorkDir dir;
  first_entry();
  // The name is relative, so the temporary working directory has to be in place before this call.
  // The commands write to the file through the global pointer and flag set here.
  echofile = std::fopen("echo.log", "w");
  echoon = true;
  std::string out = ana({"t", "m", "q", "n"});
  // Closing flushes what is still buffered; reading the file before this could miss its end. The
  // pointer and the flag are then reset, because they are globals and a later line would be
  // written to a closed file.
  std::fclose(echofile);
  echofile = nullptr;
  echoon = false;
  std::ifstream f("echo.log");
  std::string echo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Headings and two of the task states go to the screen alone. Both sides are checked, so a line
  // that moves to the other output fails as well as one that disappears.
  for (const char* console :
       {"DATALOCK ", "QUEUELOCK ", "** Memory Partition Snapshot **", "** Queue Snapshot **"}) {
    EXPECT_TRUE(has(out, console)) << console;
    EXPECT_FALSE(has(echo, console)) << console;
  }
  // The reverse: raw buffer details that go to the log and must not clutter the screen.
  for (const char* echoed : {"[80001a54]:\n0100 02   64   0 SEND      17 ", " 66600000\n"}) {
    EXPECT_TRUE(has(echo, echoed)) << echoed;
    EXPECT_FALSE(has(out, echoed)) << echoed;
  }
  // The row of the partition listing does reach the log although its heading does not, so the
  // missing heading above is not caused by an echo that was off.
  EXPECT_TRUE(has(echo, "  1     pBig 8000177c")) << echo;
}

// ---- The command loop and the hand-back to LURK's interpreter.

struct LoopCase {
  const char* name;
  std::string input;
  std::vector<std::string> output_has;
  // The line that hyl_enter() returns for LURK to run. No value means that the input ended, which
  // differs from an empty line.
  std::optional<std::string> handed_back;
};

class Loop : public ::testing::TestWithParam<LoopCase> {};
TEST_P(Loop, DispatchesOrHandsTheLineBack) {
  const LoopCase& c = GetParam();
  kel2::test::ScopedEnv keys("KEL2_KEYS", "    ");
  HylBoard b("main");
  // With the first entry done here, the loop's own output begins at the prompt instead of the
  // system state.
  first_entry();
  kel2::test::ScopedStdin in(c.input);
  kel2::test::CapturedConsole con;
  // Reads lines until one is not the analyser's own or the input ends. That is why most inputs
  // finish with x: it is handed back like any foreign line and ends the loop.
  std::optional<std::string> back = hyl_enter();
  std::string out = con.out();
  // The whole line is compared, leading blanks included: "  f %100 10 0" must come back with its
  // two spaces, since LURK parses it anew.
  EXPECT_EQ(back, c.handed_back) << c.name;
  for (const std::string& part : c.output_has)
    EXPECT_TRUE(has(out, part)) << c.name << ": [" << part << "]\n" << out;
}

// Starts with the prompt that took the command and ends with the next one, so a match also shows
// that nothing else is printed around the menu.
const char kMenu[] =
    "HYLmon> \nT - Tasks                    Q - Queues\nS - Semaphores               R - Resources\n"
    "M - Memory partitions        LM- List monitor\nN - Network buffers          C - Clock / Timers\n"
    "K - Stack Limits             O - Other processor\nI - System Info              OB- Objects info\n"
    "F - Files                    Y - Symbol Table load\nH - Help                     X - Exit\nHYLmon> ";

// In the long-line case "s" and 130 blanks make exactly 131 characters, so the r falls into the
// next read and runs as a command of its own. In the display case the count 10 is hex, 16 bytes or
// four words, and the mark in %b0 adds the base 0x80000000. The bell case expects \a directly
// between two prompts, so no other message may appear.
INSTANTIATE_TEST_SUITE_P(
    Hyl, Loop,
    ::testing::Values(LoopCase{"an empty first line shows the menu", "\nx\n", {kMenu}, "x"},
                      LoopCase{"h and ? show the menu", "h\n?\nres\n", {kMenu}, "res"},
                      LoopCase{"an empty line repeats the last command",
                               "s\n\nx\n",
                               {"HYLmon> ** Semaphore Snapshot **", "HYLmon> ** Semaphore Snapshot **"},
                               "x"},
                      LoopCase{"longer words use their first two letters",
                               "  semaphores\nobjects\nlmx\nx\n",
                               {"** Semaphore Snapshot **", "  1   NODE node2", "** Monitor Snapshot **"},
                               "x"},
                      LoopCase{"L and O with another letter go back", "lx 1\n", {}, "lx 1"},
                      LoopCase{"one-letter commands with a second letter go back", "tw\n", {}, "tw"},
                      LoopCase{"res goes back to LURK", "res\n", {}, "res"},
                      LoopCase{"O with another letter goes back", "ok\n", {}, "ok"},
                      LoopCase{"C, K and F go back whole", "  f %100 10 0\n", {}, "  f %100 10 0"},
                      LoopCase{"SY without a table rings the bell", "sy main\nx\n", {"HYLmon> \aHYLmon> "}, "x"},
                      LoopCase{"D shows 16 bytes a line from the argument",
                               "d %b0 10\nx\n",
                               {"$800000b0 80003754 ffffffff 8000092d 80000760 "},
                               "x"},
                      LoopCase{"U unassembles at the argument", "u %70 1\nx\n", {"80000070"}, "x"},
                      LoopCase{
                          "the end of input leaves with nothing", "t\n", {"** Task Snapshot **"}, std::nullopt},
                      // The rest of a line over 131 characters is the next line.
                      LoopCase{"a long line is read in two",
                               "s" + std::string(130, ' ') + "r\nx\n",
                               {"** Semaphore Snapshot **", "** Resource Snapshot **"},
                               "x"}));

TEST(HylLoop, DIgnoresTheAlternativeDisplay) {
  HylBoard b("main");
  first_entry();
  // Set after the first entry, to a value that would change LURK's own display. The command must
  // show plain words and still leave the setting as it found it, so the value is checked
  // afterwards. The count of hex 20 asks for 32 bytes, hence the two lines.
  altdisplay = 1;
  std::string out = ana({"d %b0 20"});
  EXPECT_EQ(altdisplay, 1);
  EXPECT_TRUE(has(out, "$800000b0 80003754 ffffffff 8000092d 80000760 "));
  EXPECT_TRUE(has(out, "\n$800000c0 80000000 00000000 00000000 00000000 "));
}

TEST(HylTw, XAtTheAnalyserEndsLurkAndResReturnsToItsPrompt) {
  HylBoard b("main");
  // The session in order: tw enters the analyser, s lists the semaphores, and res goes back to
  // LURK, which resets the system. The second tw enters again, the empty line asks for the menu,
  // and x is handed back and ends LURK.
  kel2::test::ScopedStdin in("tw\ns\nres\ntw\n\nx\n");
  kel2::test::CapturedConsole con;
  command_loop();
  const std::string out = con.out();
  EXPECT_TRUE(exitflag);
  // The reset message follows the analyser's prompt directly, so the line typed there was run by
  // LURK without being typed again.
  EXPECT_TRUE(has(out, "HYLmon> Transputer System reset\nLURK> ")) << out;
  // The second TW does not read the system again, and its last command is
  // "?" again: an empty line shows the menu, not the semaphores.
  EXPECT_EQ(out.find("System state="), out.rfind("System state="));
  EXPECT_TRUE(has(out, "LURK> HYLmon> \nT - Tasks")) << out;
}

TEST(HylTw, NothingOnA16BitTarget) {
  HylBoard b("main");
  wordsize = 2;
  kel2::test::CapturedTrace trace;
  // The command must do nothing at all: no text on the console, and an empty trace, meaning that
  // the target was not touched before the word size was looked at.
  std::string out = test::commands({"tw"});
  EXPECT_EQ(out, "");
  EXPECT_EQ(trace.text(), "");
}

TEST(HylTw, TimeoutsGiveCorruptedInformationAndLurksTimeoutLine) {
  HylBoard b("main", {"link=dead"});
  kel2::test::ScopedStdin in("");
  // With a link that does not answer, the reads time out. The exact comparison below shows that
  // the two messages come in this order and that no analyser prompt follows, so a failed entry
  // does not start the loop.
  std::string out = test::commands({"tw"});
  EXPECT_EQ(out, "! Corrupted information !\n !!! Error: Timeout\n");
  // Still set, so the next TW tries the whole entry again.
  EXPECT_TRUE(hyl_firstentry);
}

TEST(HylTw, TheFirstEntryIsRepeatedAfterAFailure) {
  HylBoard b("badsi");
  // The x is there for the analyser that the last tw enters, so that it returns.
  kel2::test::ScopedStdin in("x\n");
  std::string out = test::commands({"tw", "tw"});
  EXPECT_EQ(out.find("! Corrupted information !\n"), 0u) << out;
  // The message is at position 0, and its last occurrence is elsewhere, so it was printed twice:
  // the second tw read the system again instead of going to the prompt.
  EXPECT_NE(out.rfind("! Corrupted information !\n"), 0u) << out;
  // A system written meanwhile is read at the next TW.
  auto sys = sim::make_hyl_system("main", 1);
  std::string error;
  // Replaces the memory of the same board, keeping the analyser's globals as the failures left
  // them. A failed load ends the test, since the checks below would judge the old system.
  ASSERT_TRUE(b.board().hyl().load(0, *sys, "main", 1, error));
  out = test::commands({"tw"});
  EXPECT_TRUE(has(out, "System state=HALTED")) << out;
  EXPECT_TRUE(has(out, "HYLmon> ")) << out;
  EXPECT_FALSE(hyl_firstentry);
}

TEST(HylTw, AHandedBackLineRunsWithAClearedStatus) {
  HylBoard b("main");
  // rw is not an analyser command, so it is handed to LURK, and the x after it is read at LURK's
  // prompt.
  kel2::test::ScopedStdin in("tw\nrw %b4\nx\n");
  kel2::test::CapturedConsole con;
  command_loop();
  // The word appears right after the analyser's prompt and LURK's prompt comes next, so the
  // handed-back line ran once and to its end. The value is the second word that the "d %b0" cases
  // show, at 0x800000b4.
  EXPECT_TRUE(has(con.out(), "HYLmon> $800000b4:  ffffffff\nLURK> ")) << con.out();
  EXPECT_TRUE(exitflag);
}

}  // namespace
}  // namespace kel2::lurk
