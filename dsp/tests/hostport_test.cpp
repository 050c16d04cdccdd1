// The host-port protocol against the simulated DSP and its ROM program.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "board/board.h"
#include "dsp/hostport.h"
#include "dsp/lodfile.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

// The DSP started from its ROM, its hello word taken.
void start_rom(sim::ScopedTestBoard& tb) {
  // Holds the hello line back from the test's own output.
  test::CapturedConsole con;
  // A failed ASSERT returns from this helper only; the calling test runs on with the DSP not
  // started.
  ASSERT_EQ(dspstart(), 0);
  (void)tb;
}

// The data writes of a trace ("out 0x345 0x12" ...), one "port=value" each.
std::string host_writes(const std::string& trace) {
  // Picks fixed columns out of each line: in "out 0x345 0x12" the port is at offset 4 and the two
  // value digits are at offset 12, giving "0x345=12 ". Writes to 0x165 and 0x166 and all reads
  // fail the "out 0x34" match and are left out.
  std::string out;
  std::size_t at = 0;
  while ((at = trace.find("out 0x34", at)) != std::string::npos) {
    out += trace.substr(at + 4, 5) + "=" + trace.substr(at + 12, 2) + " ";
    at += 10;
  }
  return out;
}

// HostPort is global state that the transfer routines consult, so it is chosen before each test
// and cleared after it. A test that needs another variant overwrites it in its body.
class HostPortTest : public ::testing::Test {
 protected:
  void SetUp() override { HostPort = kKeltestHostPort; }
  void TearDown() override { HostPort.reset(); }
};

TEST_F(HostPortTest, WordGoesHighByteFirstWithInterruptsMasked) {
  sim::ScopedTestBoard tb;
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 1);
  test::CapturedTrace trace;
  dspwrite(0x123456);
  std::string t = trace.text();
  // One unbroken string is searched for, so any other access between cli and sti, or another byte
  // order, fails the test.
  EXPECT_NE(t.find("cli\nout 0x345 0x12\nout 0x346 0x34\nout 0x347 0x56\nsti\n"), std::string::npos) << t;
}

TEST_F(HostPortTest, KelflashVariantLeavesInterruptsOn) {
  sim::ScopedTestBoard tb;
  HostPort = kKelflashHostPort;
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 1);
  test::CapturedTrace trace;
  dspwrite(0x123456);
  EXPECT_EQ(trace.text().find("cli"), std::string::npos);
}

// Fixes the wire format of the requests: a command byte to 0x341, then words of three bytes each,
// high byte first. The first word holds the memory number (0 X, 1 Y, 2 P) in its top byte and the
// address below it, so P:0100 goes out as 02 01 00. The count follows, then the value for a poke
// or fill. A single peek or poke sends a count of 1.
TEST_F(HostPortTest, RequestsSendTheirWordSequences) {
  struct Case {
    const char* name;
    void (*request)();
    const char* writes;
  };
  const Case cases[] = {
      {"peek P:0100", [] { DSPpeek(2, 0x0100); },
       "0x341=92 0x345=02 0x346=01 0x347=00 0x345=00 0x346=00 0x347=01 "},
      {"fill Y:0010", [] { DSPfill(1, 0x0010, 0x20, 0); },
       "0x341=94 0x345=01 0x346=00 0x347=10 0x345=00 0x346=00 0x347=20 0x345=00 0x346=00 0x347=00 "},
      {"poke X:0005", [] { DSPpoke(0, 0x0005, 0xABCDEF); },
       "0x341=93 0x345=00 0x346=00 0x347=05 0x345=00 0x346=00 0x347=01 0x345=ab 0x346=cd 0x347=ef "},
      {"blkpeek count 0",
       [] {
         std::array<std::uint32_t, 4> buf{};
         DSPblkpeek(0, 0x0200, 0, buf);
       },
       "0x341=92 0x345=00 0x346=02 0x347=00 0x345=00 0x346=00 0x347=00 "},
      {"negative count is sign-extended", [] { DSPfill(0, 0, -1, 7); },
       "0x341=94 0x345=00 0x346=00 0x347=00 0x345=ff 0x346=ff 0x347=ff 0x345=00 0x346=00 0x347=07 "},
  };
  for (const Case& c : cases) {
    // A new board for each case, so no case starts with words or state left by the one before.
    sim::ScopedTestBoard tb;
    start_rom(tb);
    // The capture starts after the ROM start; its port writes would otherwise spoil the exact
    // comparison.
    test::CapturedTrace trace;
    c.request();
    EXPECT_EQ(host_writes(trace.text()), c.writes) << c.name;
  }
}

TEST_F(HostPortTest, BlockPeekOfZeroReadsNothing) {
  sim::ScopedTestBoard tb;
  start_rom(tb);
  test::CapturedTrace trace;
  std::array<std::uint32_t, 2> buf{7, 7};
  DSPblkpeek(2, 0x100, 0, buf);
  // A read of 0x347 is the sign that a data word was fetched. With count 0 the DSP sends none, so
  // waiting for one would end in a timeout.
  EXPECT_EQ(trace.text().find("in 0x347"), std::string::npos);
  EXPECT_EQ(buf[0], 7u);
}

TEST_F(HostPortTest, RomProgramServesReadWriteAndFill) {
  sim::ScopedTestBoard tb;
  start_rom(tb);
  DSPpoke(0, 0x0010, 0xABCDEF);
  EXPECT_EQ(DSPpeek(0, 0x0010), 0xABCDEFu);
  DSPfill(1, 0x0100, 4, 0x123456);
  DSPpoke(2, 0x0300, 0x0AF080);
  std::array<std::uint32_t, 6> buf{};
  // Reads one word before and one after the filled range 0x0100 to 0x0103; the zeros at both ends
  // show that the fill kept to its count.
  DSPblkpeek(1, 0x00FF, 6, buf);
  EXPECT_EQ(buf, (std::array<std::uint32_t, 6>{0, 0x123456, 0x123456, 0x123456, 0x123456, 0}));
  // Looks straight into the simulated memory, so a mistake shared by the write and read requests
  // cannot hide itself.
  EXPECT_EQ(tb.board().dsp().peek(sim::DspSpace::P, 0x0300), 0x0AF080u);
  EXPECT_EQ(tb.board().dsp().peek(sim::DspSpace::Y, 0x0103), 0x123456u);
}

TEST_F(HostPortTest, BlockPeekLongerThanItsBufferStaysInStep) {
  sim::ScopedTestBoard tb;
  start_rom(tb);
  DSPfill(0, 0x0400, 8, 0x000111);
  DSPpoke(0, 0x0500, 0x000222);
  std::array<std::uint32_t, 3> small{};
  // The five surplus words must still be read from the port. If they stayed there, the next peek
  // would return an old 0x111 instead of 0x222.
  DSPblkpeek(0, 0x0400, 8, small);  // eight words come, three are kept
  EXPECT_EQ(small, (std::array<std::uint32_t, 3>{0x111, 0x111, 0x111}));
  EXPECT_EQ(DSPpeek(0, 0x0500), 0x000222u);  // the next request still works
}

// An empty option means a board without faults; line is the whole console output expected and
// result is what dspstart returns.
struct StartCase {
  const char* option;
  const char* line;
  int result;
};

class Dspstart : public ::testing::TestWithParam<StartCase> {};

TEST_P(Dspstart, AnnouncesTheRomProgram) {
  // This suite does not use HostPortTest, so it chooses the variant itself and clears it at the
  // end.
  HostPort = kKelinitHostPort;
  sim::ScopedTestBoard tb;
  if (*GetParam().option) test::set_options(tb, {GetParam().option});
  test::CapturedConsole con;
  test::CapturedTrace trace;
  EXPECT_EQ(dspstart(), GetParam().result);
  EXPECT_EQ(con.out(), GetParam().line);
  std::string t = trace.text();
  // rfind with position 0 tests for a prefix: boot source first, then run, then 200 ms of delay
  // before the first status read.
  EXPECT_EQ(t.rfind("out 0x166 0x01\nout 0x165 0x01\ndelay_us 200000\nin 0x342 ", 0), 0u) << t;
  // The line is 15 characters long, so a search from 16 before the end finds it only as the last
  // line of the trace.
  EXPECT_NE(t.find("out 0x166 0x00\n", t.size() - 16), std::string::npos);  // boot source back at 0
  // The checks above are EXPECTs, which do not return, so this is reached even when one of them
  // fails.
  HostPort.reset();
}

// A start that gets no word prints ffffffff, which no 24-bit word can equal, and returns 1.
INSTANTIATE_TEST_SUITE_P(Dsp, Dspstart,
                         ::testing::Values(StartCase{"", "DSP init from ROM says 056002\n", 0},
                                           StartCase{"dsp=absent", "DSP init from ROM says ffffffff\n", 1},
                                           StartCase{"dsp_fault=silent", "DSP init from ROM says ffffffff\n", 1}));

// With HF3 up and no word waiting, the keltest and kelinit variants stop waiting and read the data
// port, which gives 0. The kelflash variant ignores the flag, runs into its timeout and leaves the
// data port unread.
TEST_F(HostPortTest, HostFlag3AloneEndsTheReadWaitExceptForKelflash) {
  for (auto [variant, expect] : {std::pair{kKeltestHostPort, 0x000000u}, std::pair{kKelinitHostPort, 0x000000u},
                                 std::pair{kKelflashHostPort, kDspTimeout}}) {
    sim::ScopedTestBoard tb;
    test::set_options(tb, {"dsp_fault=silent"});  // a running program that sends nothing
    HostPort = variant;
    port_out(DSP_BOOTSRC, 1);
    port_out(DSP_RUN, 1);
    tb.state().dsp.live.hf23 = 0x10;  // the program raised HF3
    tb.state().dsp.live.tx_full = 1;  // and the PC's word is still pending: no TXDE
    std::uint8_t isr = port_in(HOST_ISR);
    // Confirms the forced state before the call. The mask drops bits 2 and 3; of the other bits
    // only HF3 may be set, so nothing else can end the wait.
    ASSERT_EQ(isr & 0xF3, 0x10) << std::hex << int(isr);
    test::CapturedTrace trace;
    EXPECT_EQ(dspread_t(50), expect);
    std::string t = trace.text();
    bool read_data = t.find("in 0x347") != std::string::npos;
    EXPECT_EQ(read_data, expect != kDspTimeout);
  }
}

TEST_F(HostPortTest, BootstrapSendsEachWordMiddleHighLow) {
  sim::ScopedTestBoard tb;
  test::TempDir dir;
  std::string lod = dir.path() + "/t.lod";
  std::ofstream(lod) << "_DATA P 0000\n123456 0AF080 000040\n_END\n";
  test::CapturedConsole con;
  test::CapturedTrace trace;
  ASSERT_EQ(bootDSP(lod, BootForm::keltest), 0);
  std::string t = trace.text();
  // Unlike dspwrite, the bootstrap sends the middle byte first, and the middle and high bytes
  // twice each. The low byte goes last and once.
  EXPECT_NE(t.find("cli\nout 0x346 0x34\nout 0x346 0x34\nout 0x345 0x12\nout 0x345 0x12\nout 0x347 0x56\nsti\n"),
            std::string::npos);
  // Run is held at 0 for 100 ms with the boot source at 0 before it goes to 1, so a program
  // already running is stopped first.
  EXPECT_EQ(t.rfind("out 0x166 0x00\nout 0x165 0x00\ndelay_ms 100\nout 0x165 0x01\n", 0), 0u) << t.substr(0, 200);
  EXPECT_NE(t.find("out 0x348 0x00\ndelay_ms 1\n"), std::string::npos);
  EXPECT_EQ(tb.board().dsp().peek(sim::DspSpace::P, 0), 0x123456u);
  EXPECT_EQ(tb.board().dsp().peek(sim::DspSpace::P, 2), 0x000040u);
  // The file sets words 0 to 2 only. Word 3 shows the fill value cut to 24 bits.
  EXPECT_EQ(tb.board().dsp().peek(sim::DspSpace::P, 3), 0xFFFFFFu);  // the image's fill
}

TEST_F(HostPortTest, BootstrapVariants) {
  test::TempDir dir;
  std::string lod = dir.path() + "/t.lod";
  // There is no _END record here; the end of the file closes the load just as well.
  std::ofstream(lod) << "_DATA P 0000\n000001\n";
  {
    sim::ScopedTestBoard tb;
    test::CapturedConsole con;
    test::CapturedTrace trace;
    ASSERT_EQ(bootDSP(lod, BootForm::kelflash), 0);
    // HostPort is still the keltest variant, which masks interrupts in dspwrite, so the missing
    // cli comes from the boot form and not from HostPort.
    EXPECT_EQ(trace.text().find("cli"), std::string::npos);
    EXPECT_EQ(trace.text().find("out 0x348"), std::string::npos);
  }
  {
    sim::ScopedTestBoard tb;
    // The startrec form expects its caller to have set boot source and run already, and writes
    // neither port. These two writes come before the capture so that they stay out of the trace.
    port_out(DSP_BOOTSRC, 0);
    port_out(DSP_RUN, 1);  // as STARTREC's reset leaves it
    test::CapturedConsole con;
    test::CapturedTrace trace;
    ASSERT_EQ(bootDSP(lod, BootForm::startrec), 0);
    EXPECT_EQ(trace.text().find("out 0x165"), std::string::npos);
    EXPECT_EQ(trace.text().find("out 0x166"), std::string::npos);
    EXPECT_EQ(con.out(), "Loading DSP file " + lod + "...");
  }
}

TEST_F(HostPortTest, BootstrapIntoAPortNeverReadyNamesTheWord) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"dsp_fault=never_ready"});
  test::TempDir dir;
  std::string lod = dir.path() + "/t.lod";
  std::ofstream(lod) << "_DATA P 0000\n000001\n";
  test::CapturedConsole con;
  // The bootstrap takes the words while the DSP is fresh out of reset; the
  // fault keeps the transmit register full from the first word on.
  EXPECT_EQ(bootDSP(lod, BootForm::keltest), 1);
  // The message ends in the index of the word that could not be sent; with the port full from the
  // start that is word 0.
  EXPECT_NE(con.out().find("#0\n"), std::string::npos) << con.out();
}

// The waits the programs leave unbounded give up after 30 s of board time,
// however many polls that takes: on a bus of 1 ms per access, polling flat
// out for the first 10 ms and then every 100 us, that is some 27 270 polls
// (a wait without the pace would make 30 000, one at a slower pace fewer),
// far from any fixed count.
struct PatienceCase {
  const char* what;
  const char* fault;
  void (*call)();
  const char* message;
};

class Patience : public ::testing::TestWithParam<PatienceCase> {
 protected:
  void TearDown() override { HostPort.reset(); }
};

TEST_P(Patience, GivesUpAfterThirtySecondsOfBoardTime) {
  const PatienceCase& c = GetParam();
  sim::ScopedTestBoard tb;
  // At 1 ms per access board time passes quickly in few polls, which keeps a 30 s wait cheap to
  // simulate.
  test::set_options(tb, {c.fault, "bus_ns=1000000"});
  HostPort = kKelflashHostPort;
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 1);
  delay_ms(300);  // the ROM program is up (or silent)
  test::CapturedConsole con;
  // Time and access count are taken after the start-up, so the differences below belong to the
  // call alone.
  const std::uint64_t t0 = tb.board().now_ns(), a0 = tb.state().bus.live.accesses;
  c.call();
  const std::uint64_t waited_ms = (tb.board().now_ns() - t0) / 1000000;
  EXPECT_GE(waited_ms, 30000u) << c.what;
  // The 5 ms of slack let the last poll overrun the limit by a few accesses.
  EXPECT_LE(waited_ms, 30005u) << c.what;
  const std::uint64_t polls = tb.state().bus.live.accesses - a0;
  // About 10 polls fit in the first 10 ms. The remaining 29 990 ms at 1.1 ms per poll give about
  // 27 264 more, or 27 274 in all, inside these bounds.
  EXPECT_GE(polls, 27'250u) << c.what;
  EXPECT_LE(polls, 27'300u) << c.what;
  EXPECT_EQ(con.err(), c.message) << c.what;
}

// Writes are blocked with never_ready, reads and host commands with silent. A dropped word or byte
// is named in its message by value.
INSTANTIATE_TEST_SUITE_P(
    HostPort, Patience,
    ::testing::Values(PatienceCase{"dspwrite", "dsp_fault=never_ready", [] { dspwrite(0x123456); },
                                   "DSP host port: not ready for a word after 30 s; word 123456 dropped\n"},
                      PatienceCase{"dspwrite8", "dsp_fault=never_ready", [] { dspwrite8(0x5A); },
                                   "DSP host port: not ready for a byte after 30 s; byte 5a dropped\n"},
                      PatienceCase{"dspread", "dsp_fault=silent", [] { EXPECT_EQ(dspread(), kDspTimeout); },
                                   "DSP host port: no word from the DSP after 30 s\n"},
                      PatienceCase{"DSPcommand", "dsp_fault=silent", [] { DSPcommand(kCmdRead); },
                                   "DSP host port: host command sent not taken after 30 s\n"}));

// A request stops at its first failed step: one message, not one per
// word, and a result that says so.
struct FailedRequestCase {
  const char* what;
  int (*call)();  // the request's result
  const char* message;
};

class FailedRequest : public ::testing::TestWithParam<FailedRequestCase> {
 protected:
  void TearDown() override { HostPort.reset(); }
};

TEST_P(FailedRequest, StopsAtTheFirstFailedStep) {
  const FailedRequestCase& c = GetParam();
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"dsp_fault=silent", "bus_ns=1000000"});
  HostPort = kKeltestHostPort;
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 1);
  delay_ms(300);
  test::CapturedConsole con;
  test::CapturedTrace trace;
  // Each case reduces its outcome to 1 for a reported failure, so one check serves requests with
  // different kinds of result.
  EXPECT_EQ(c.call(), 1) << c.what;
  EXPECT_EQ(con.err(), c.message) << c.what;
  // The first byte of a word goes to 0x345, so no write there means that address, count and value
  // were all held back.
  EXPECT_EQ(trace.text().find("out 0x345"), std::string::npos) << c.what;  // no word after the command
}

INSTANTIATE_TEST_SUITE_P(
    HostPort, FailedRequest,
    ::testing::Values(FailedRequestCase{"peek", [] { return DSPpeek(0, 1) == kDspTimeout ? 1 : 0; },
                                        "DSP host port: host command sent not taken after 30 s\n"},
                      FailedRequestCase{"blkpeek",
                                        [] {
                                          std::array<std::uint32_t, 4> buf{5, 5, 5, 5};
                                          const int r = DSPblkpeek(0, 0, 4, buf);
                                          // Passes the result on only if the buffer is untouched;
                                          // a changed buffer gives 0 and fails the test.
                                          return buf == std::array<std::uint32_t, 4>{5, 5, 5, 5} ? r : 0;
                                        },
                                        "DSP host port: host command sent not taken after 30 s\n"},
                      FailedRequestCase{"poke", [] { return DSPpoke(1, 2, 3); },
                                        "DSP host port: host command sent not taken after 30 s\n"},
                      FailedRequestCase{"fill", [] { return DSPfill(2, 2, 3, 4); },
                                        "DSP host port: host command sent not taken after 30 s\n"}));

TEST_F(HostPortTest, RequestsReportSuccess) {
  sim::ScopedTestBoard tb;
  start_rom(tb);
  // The poke at 0x20 and the fill of 0x21 and 0x22 adjoin, so one block peek checks both.
  std::array<std::uint32_t, 3> buf{};
  EXPECT_EQ(DSPpoke(0, 0x20, 0x111111), 0);
  EXPECT_EQ(DSPfill(0, 0x21, 2, 0x222222), 0);
  EXPECT_EQ(DSPblkpeek(0, 0x20, 3, buf), 0);
  EXPECT_EQ(buf, (std::array<std::uint32_t, 3>{0x111111, 0x222222, 0x222222}));
}

// A program that forgot to choose its host-port variant stops at its first
// transfer, and the message names the routine.
struct UnchosenCase {
  const char* routine;
  void (*call)();
};

class UnchosenVariant : public ::testing::TestWithParam<UnchosenCase> {};

TEST_P(UnchosenVariant, AbortsNamingTheRoutine) {
  // In this style the child process runs the test again from its start, so the reset below takes
  // effect there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HostPort.reset();
  const UnchosenCase& c = GetParam();
  EXPECT_DEATH(
      {
        sim::ScopedTestBoard tb;
        c.call();
      },
      std::string("^") + c.routine + ": no host-port variant chosen");
}

// DSPpeek must appear under its own name, so a request has to check for the variant before it
// calls a lower routine that would report itself.
INSTANTIATE_TEST_SUITE_P(HostPort, UnchosenVariant,
                         ::testing::Values(UnchosenCase{"dspwrite", [] { dspwrite(1); }},
                                           UnchosenCase{"dspwrite8", [] { dspwrite8(1); }},
                                           UnchosenCase{"dspwrite_t", [] { dspwrite_t(1, 10); }},
                                           UnchosenCase{"dspIswrite", [] { dspIswrite(10); }},
                                           UnchosenCase{"dspread", [] { dspread(); }},
                                           UnchosenCase{"dspread_t", [] { dspread_t(10); }},
                                           UnchosenCase{"dspIsread", [] { dspIsread(10); }},
                                           UnchosenCase{"DSPcommand", [] { DSPcommand(kCmdRead); }},
                                           UnchosenCase{"DSPpeek", [] { DSPpeek(0, 0); }}));

}  // namespace
}  // namespace kel2
