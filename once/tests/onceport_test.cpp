// The OnCE port routines on the simulated board, port byte by port byte:
// sequences, poll limits, masking, the bounded shift wait and the idle boot.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "board/regs.h"
#include "once/onceplain.h"
#include "once/onceport.h"
#include "once_fixture.h"

namespace kel2 {
namespace {

using test::count_lines;
using test::OnceBoard;
using test::without_in_values;

TEST(OncePort, EnterWithResetWritesRequestResetPulseThenReleases) {
  OnceBoard ob;
  ob.idle();
  test::CapturedTrace trace;
  ASSERT_EQ(enterOnCE(1), 0);
  const std::string t = trace.text();
  // The request has to be up before the reset pulse, so that the DSP comes out of reset straight
  // into the halt. The comparison stops at the first status read, since the number of polls
  // depends on timing.
  EXPECT_EQ(t.substr(0, t.find("in 0x348")), "out 0x348 0x01\nout 0x165 0x00\ndelay_ms 1\nout 0x165 0x01\n");
  // Searching from size - 2 steps over the final newline and finds the start of the last line.
  EXPECT_EQ(t.substr(t.rfind('\n', t.size() - 2) + 1), "out 0x348 0x00\n");
  EXPECT_EQ(in_debug_mode, 1);
  // The DSP halted before its first instruction after the reset: the
  // bootstrap at P:0000.
  EXPECT_EQ(ob.core().pabd, 0);
  EXPECT_EQ(ob.core().cause, sim::HaltCause::reset_request);
}

TEST(OncePort, EnterOnAHaltedDspAssertsNoRequest) {
  OnceBoard ob;
  ob.idle();
  ASSERT_EQ(enterOnCE(0), 0);
  // With the flag cleared the second call reaches the ports. One status read then shows the DSP
  // halted, so 0x01 is never written and just the release remains.
  in_debug_mode = 0;
  test::CapturedTrace trace;
  ASSERT_EQ(enterOnCE(0), 0);
  EXPECT_EQ(without_in_values(trace.text()), "in 0x348\nout 0x348 0x00\n");
}

// While in_debug_mode is set, either form of the call returns -1 at once, which a caller can tell
// from the time-out result 1.
TEST(OncePort, SecondEnterTouchesNoPort) {
  OnceBoard ob;
  ob.idle();
  ASSERT_EQ(enterOnCE(0), 0);
  test::CapturedTrace trace;
  EXPECT_EQ(enterOnCE(0), -1);
  EXPECT_EQ(enterOnCE(1), -1);
  EXPECT_EQ(trace.text(), "");
}

// With no acknowledge ever, each wait ends after exactly its limit of
// status reads (shifts take no time here, so each shift is one read).
TEST(OncePort, AcknowledgeLimitsAreCountedInStatusReads) {
  struct Case {
    const char* name;
    std::function<std::uint32_t()> call;
    std::uint32_t result;
    long status_reads;
  };
  // Each count is the reads spent on shifts plus the limit of the acknowledge wait. OnCEwr24 with
  // acknowledge takes 3 + 20000, and without it just 3 and succeeds. ONCErdat and OnCErdat stop at
  // 1 + limit: the command byte goes unanswered, so the data bytes are never started.
  const Case cases[] = {
      {"OnCEwr8", [] { return static_cast<std::uint32_t>(OnCEwr8(0x80)); }, 1, 1 + 20000},
      {"OnCEwr24 ack", [] { return static_cast<std::uint32_t>(OnCEwr24(0x123456, 1)); }, 1, 3 + 20000},
      {"OnCEwr24 no ack", [] { return static_cast<std::uint32_t>(OnCEwr24(0x123456, 0)); }, 0, 3},
      {"OnCErd24 ack", [] { return OnCErd24(1); }, kOnceTimeout, 3 + 20000},
      {"ONCErdat", [] { return ONCErdat(0x09, 0); }, kOnceTimeout, 1 + 20000},
      {"ONCEwdat", [] { return static_cast<std::uint32_t>(ONCEwdat(0x09, 0, 0)); }, 1, 1 + 20000},
      {"send_command", [] { return static_cast<std::uint32_t>(send_command(0x89)); }, 1, 1 + 65535},
      {"send_data24 ack", [] { return static_cast<std::uint32_t>(send_data24(0x123456, 1)); }, 1, 3 + 20000},
      {"send_data24 no ack", [] { return static_cast<std::uint32_t>(send_data24(0x123456, 0)); }, 0, 3},
      {"get_data24 ack", [] { return get_data24(1); }, kOnceTimeout, 3 + 20000},
      {"get_data24 no ack", [] { return get_data24(0); }, 0, 3},
      {"OnCErdat", [] { return OnCErdat(0x09); }, kOnceTimeout, 1 + 65535},
      {"OnCEwdat", [] { return static_cast<std::uint32_t>(OnCEwdat(0x09, 0, 1)); }, 1, 1 + 65535},
      {"enterOnCE", [] { return static_cast<std::uint32_t>(enterOnCE(0)); }, 1, 1 + 34464},
  };
  for (const Case& c : cases) {
    OnceBoard ob({"once_fault=no_ack", "once_shift_ns=0"});
    // The DSP is left running here: with no acknowledge, the entry in halt_idle would time out,
    // which is the result the enterOnCE case expects.
    ob.idle();
    test::CapturedTrace trace;
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(count_lines(trace.text(), "in 0x348 "), c.status_reads) << c.name;
    EXPECT_EQ(in_debug_mode, 0) << c.name;
  }
}

TEST(OncePort, EnterTimeOutStillReleasesTheRequest) {
  OnceBoard ob({"once_fault=no_halt"});
  ob.idle();
  test::CapturedTrace trace;
  EXPECT_EQ(enterOnCE(1), 1);
  // One read fewer than enterOnCE(0) needs in the table above, because an entry with reset does
  // not look at the status before raising the request.
  EXPECT_EQ(count_lines(trace.text(), "in 0x348 "), 34464);
  const std::string t = trace.text();
  EXPECT_EQ(t.substr(t.rfind('\n', t.size() - 2) + 1), "out 0x348 0x00\n");
  EXPECT_EQ(in_debug_mode, 0);
  EXPECT_EQ(ob.core().mode, sim::CoreMode::run) << "the request never halted the DSP";
}

TEST(OncePort, MaskedTransfersMaskOnlyTheShiftsAndReleaseTheRequestLast) {
  OnceBoard ob({"once_shift_ns=0"});
  ob.halt_idle();
  test::CapturedTrace trace;
  // The top byte 0xFF is dropped and 12, 34, 56 go out in that order. Interrupts go off once the
  // first byte is loaded and come back after the last shift. The request line is released between
  // loading the last byte and writing 0x34a for it.
  ASSERT_EQ(send_data24(0xFF123456, 0), 0);
  EXPECT_EQ(without_in_values(trace.text()),
            "out 0x349 0x12\ncli\nout 0x34a 0x12\nin 0x348\n"
            "out 0x349 0x34\nout 0x34a 0x34\nin 0x348\n"
            "out 0x349 0x56\nout 0x348 0x00\nout 0x34a 0x00\nin 0x348\nsti\n");
}

TEST(OncePort, MaskedCommandAndReadSequences) {
  OnceBoard ob({"once_shift_ns=0"});
  ob.halt_idle();
  // The word that a read of register 0x09 returns, with three different bytes so that a wrong
  // order shows.
  ob.core().opdbr = 0x123456;
  test::CapturedTrace trace;
  OnCErdat(0x88);  // 0x88 is sent as it is
  const std::string t = without_in_values(trace.text());
  EXPECT_EQ(t.substr(0, t.find("in 0x348")), "out 0x349 0x88\ncli\nout 0x34a 0x88\n");
  test::CapturedTrace trace2;
  EXPECT_EQ(OnCErdat(0x09), 0x123456u) << "bytes 12 34 56 arrive most significant first";
  const std::string t2 = without_in_values(trace2.text());
  // The first sti closes the masked command byte. The status reads that follow it wait for the
  // acknowledge and vary in number, so the comparison starts at the next write to 0x349. From
  // there each byte is a 0x00 sent, a shift awaited and a byte read back.
  const std::string read_part = t2.substr(t2.find("sti\n") + 4);
  EXPECT_EQ(read_part.substr(read_part.find("out 0x349")),
            "out 0x349 0x00\ncli\nout 0x34a 0x00\nin 0x348\nin 0x349\n"
            "out 0x349 0x00\nout 0x34a 0x00\nin 0x348\nin 0x349\n"
            "out 0x349 0x00\nout 0x348 0x00\nout 0x34a 0x00\nin 0x348\nin 0x349\nsti\n");
}

TEST(OncePort, PlainRoutinesMaskNothingAndDropHighBits) {
  OnceBoard ob({"once_shift_ns=0"});
  ob.halt_idle();
  ob.core().opdbr = 0x123456;
  {
    test::CapturedTrace trace;
    // 0x29 is cut to its low five bits, 0x09, and goes out with bit 7 set as 0x89, the byte
    // expected below.
    EXPECT_EQ(ONCErdat(0x29, 1), 0x123456u) << "register 0x29 masks to 0x09";
    const std::string t = without_in_values(trace.text());
    EXPECT_EQ(t.substr(0, t.find("in 0x348")), "out 0x349 0x89\nout 0x34a 0x00\n");
    EXPECT_EQ(t.find("cli"), std::string::npos);
  }
  {
    test::CapturedTrace trace;
    // The top byte 0xAB is dropped. Unlike send_data24, this routine writes 0x00 to 0x34a for each
    // byte and leaves the request line alone.
    EXPECT_EQ(OnCEwr24(0xAB654321, 0), 0);
    EXPECT_EQ(without_in_values(trace.text()),
              "out 0x349 0x65\nout 0x34a 0x00\nin 0x348\nout 0x349 0x43\nout 0x34a 0x00\nin 0x348\n"
              "out 0x349 0x21\nout 0x34a 0x00\nin 0x348\n");
  }
}

// The mend: a shift engine that never finishes ends every transfer after
// 10000 polls with a message and the routine's time-out value; the masked
// routines turn interrupts back on.
TEST(OncePort, StuckShiftEndsEachTransferAfterItsBound) {
  struct Case {
    const char* name;
    std::function<std::uint32_t()> call;
    std::uint32_t result;
  };
  // Going without an acknowledge does not skip the shift wait: OnCEwr24(…, 0) returned 0 in the
  // table with no acknowledge but has to return 1 here.
  const Case cases[] = {
      {"OnCEwr8", [] { return static_cast<std::uint32_t>(OnCEwr8(0x80)); }, 1},
      {"OnCEwr24 no ack", [] { return static_cast<std::uint32_t>(OnCEwr24(0x1, 0)); }, 1},
      {"OnCErd24 no ack", [] { return OnCErd24(0); }, kOnceTimeout},
      {"ONCErdat", [] { return ONCErdat(0x09, 0); }, kOnceTimeout},
      {"ONCEwdat", [] { return static_cast<std::uint32_t>(ONCEwdat(0x09, 0, 0)); }, 1},
      {"send_command", [] { return static_cast<std::uint32_t>(send_command(0x89)); }, 1},
      {"send_data24 no ack", [] { return static_cast<std::uint32_t>(send_data24(0x1, 0)); }, 1},
      {"get_data24 no ack", [] { return get_data24(0); }, kOnceTimeout},
      {"OnCErdat", [] { return OnCErdat(0x09); }, kOnceTimeout},
      {"OnCEwdat", [] { return static_cast<std::uint32_t>(OnCEwdat(0x09, 0, 0)); }, 1},
  };
  for (const Case& c : cases) {
    OnceBoard ob({"once_fault=shift_stuck"});
    // Entering debug mode polls the status but shifts nothing, so the halt works even with the
    // shift engine stuck.
    ob.halt_idle();
    test::CapturedConsole con;
    test::CapturedTrace trace;
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(con.err(), "OnCE port: shift not done after 10000 polls\n") << c.name;
    // 10000 reads and one message mean that a transfer gives up at its first stuck byte; three
    // bytes waited out in turn would take 30000.
    EXPECT_EQ(count_lines(trace.text(), "in 0x348 "), 10000) << c.name;
    // For the plain routines both counts are 0; for the masked ones, equal counts mean the
    // time-out path also reaches its sti.
    EXPECT_EQ(count_lines(trace.text(), "cli"), count_lines(trace.text(), "sti")) << c.name;
  }
}

// The same accessors are read in three states: running gives mode 3 and no request, halted gives
// mode 0 with the request bit, and holding the DSP in reset gives mode 1 and clears the request
// bit again.
TEST(OncePort, StatusAccessors) {
  OnceBoard ob;
  ob.idle();
  EXPECT_EQ(OnCEreq(), 0);
  EXPECT_EQ(OnCErunmode(), 3);
  ASSERT_EQ(enterOnCE(0), 0);
  EXPECT_EQ(OnCEreq(), 1);
  EXPECT_EQ(OnCErunmode(), 0);
  port_out(DSP_RUN, 0);
  EXPECT_EQ(OnCErunmode(), 1);
  EXPECT_EQ(OnCEreq(), 0);
}

TEST(OncePort, FakebootSendsFiveWritesPerWordAndTheCoreRunsTheIdleLoop) {
  OnceBoard ob;
  ob.reset_for_bootstrap();
  test::CapturedTrace trace;
  ASSERT_EQ(OnCEfakeboot(), 0);
  const std::string t = trace.text();
  const long writes = count_lines(t, "out 0x345 ") + count_lines(t, "out 0x346 ") + count_lines(t, "out 0x347 ");
  // Each of the 512 words takes two writes to 0x346, two to 0x345 and a single one to 0x347, which
  // comes last; the sequence below shows this for one word.
  EXPECT_EQ(writes, 512 * 5);
  EXPECT_NE(t.find("out 0x346 0xf0\nout 0x346 0xf0\nout 0x345 0x0a\nout 0x345 0x0a\nout 0x347 0x80\n"),
            std::string::npos);
  ob.board().advance_ns(1'000'000);
  port_in(ONCE_STATUS);
  EXPECT_EQ(ob.dsp().program, sim::DspProgramId::core);
  // The core is caught at an arbitrary moment of its loop, so a range of addresses is accepted
  // instead of one.
  EXPECT_GE(ob.core().pc, 0x43);
  EXPECT_LE(ob.core().pc, 0x45);
  EXPECT_EQ(ob.board().dsp().peek(sim::DspSpace::X, 0xFFFD), 0x1F000Au) << "PLL control set";
  EXPECT_EQ(ob.core().d.x0, 0x1F000Au);
}

TEST(OncePort, FakebootStopsAtTheFirstWordNotTaken) {
  OnceBoard ob({"dsp_fault=never_ready"});
  ob.reset_for_bootstrap();
  test::CapturedConsole con;
  test::CapturedTrace trace;
  EXPECT_EQ(OnCEfakeboot(), 1);
  EXPECT_EQ(con.err(), "boot:#0\n");
  // The whole poll budget goes on word 0, whose index the message gives. The prefix in the next
  // check matches writes to all ports from 0x340 to 0x34f, so it proves that no part of a word was
  // sent.
  EXPECT_EQ(count_lines(trace.text(), "in 0x342 "), 10000);
  EXPECT_EQ(count_lines(trace.text(), "out 0x34"), 0);
}

}  // namespace
}  // namespace kel2
