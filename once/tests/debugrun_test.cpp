// Debug runs on the simulated DSP running OnCEfakeboot's idle program: the
// transfers in order (as the simulated OnCE controller took them), the
// resume words, trace, breakpoints, the key, the failure codes and the
// lock-out mend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/regs.h"
#include "dis56/disasm56.h"
#include "once/debugrun.h"
#include "once/oncecmd.h"
#include "once/onceport.h"
#include "once_fixture.h"
#include "sim/models/dsp_interrupts.h"
#include "sim/programs/preboot.h"

namespace kel2 {
namespace {

using test::OnceBoard;

// The command bytes of the transfers taken since `from`.
std::vector<std::uint32_t> commands(OnceBoard& ob, std::size_t from = 0) {
  std::vector<std::uint32_t> v;
  const auto t = ob.transfers();
  for (std::size_t i = from; i < t.size(); ++i) v.push_back(t[i].command);
  return v;
}

std::uint32_t word_of(OnceBoard& ob, std::uint32_t command, std::size_t from = 0) {
  const auto t = ob.transfers();
  for (std::size_t i = from; i < t.size(); ++i)
    if (t[i].command == command) return t[i].word;
  return 0xDEAD;
}

const std::vector<std::uint32_t> kStopRecord = {0x89, 0x8B, 0x8A, 0x93, 0x91, 0x91, 0x91, 0x91, 0x91};

TEST(DebugRun, BeginReadsTheStopRecordThenTheStatus) {
  OnceBoard ob;
  ob.idle();
  test::CapturedConsole con;
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  std::vector<std::uint32_t> want = kStopRecord;
  want.push_back(0x80);
  EXPECT_EQ(commands(ob), want);
  EXPECT_EQ(con.err(), "Enter OnCE, status=0b\nInside OnCE, status=0c\n");
  // The stop record is the idle loop's: PABD in the loop, PIL the word there.
  const std::uint16_t pabd = static_cast<std::uint16_t>(Oregs.PABDR >> 8);
  EXPECT_GE(pabd, 0x43);
  EXPECT_LE(pabd, 0x45);
  EXPECT_EQ(Oregs.PILR, pabd == 0x45 ? 0x0C0043u : 0u);
  EXPECT_EQ(Oregs.PABFR >> 8, pabd + 1u);
  EXPECT_EQ(Oregs.SCR, 0u);
  // The FIFO reads oldest first: five addresses of the loop, the newest just
  // before PABD.
  const std::uint32_t newest = Oregs.PABfifo[4] >> 8;
  EXPECT_EQ(newest, pabd == 0x43 ? 0x45u : pabd - 1u);
  for (std::uint32_t e : Oregs.PABfifo) {
    EXPECT_GE(e >> 8, 0x43u);
    EXPECT_LE(e >> 8, 0x45u);
  }
  EXPECT_EQ(in_debug_mode, 1);
}

TEST(DebugRun, KpilGivesTheSavedPipelineWhateverTheAddress) {
  Oregs.PILR = 0x0AF080;
  Oregs.PDBR = 0x000123;
  for (std::uint16_t a : {0x0000, 0x0045, 0xFFFF}) {
    EXPECT_EQ(kPIL(a, 0), 0x0AF080u);
    EXPECT_EQ(kPIL(a, 1), 0x000123u);
    EXPECT_EQ(kPIL(a, 7), 0x000123u);
  }
}

TEST(DebugRun, SecondBeginIsRefusedWithThePlainMessage) {
  OnceBoard ob;
  ob.idle();
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  test::CapturedConsole con;
  EXPECT_EQ(begin_debug_run(Oregs, 0), 1);
  EXPECT_EQ(con.err(), "Enter OnCE, status=0c\nOnCE already active\n");
  EXPECT_EQ(in_debug_mode, 1) << "the DSP is still halted under this program";
}

TEST(DebugRun, NoAcknowledgeIsReportedWithThePlainMessage) {
  OnceBoard ob({"once_fault=no_halt"});
  ob.idle();
  test::CapturedConsole con;
  EXPECT_EQ(begin_debug_run(Oregs, 0), 1);
  EXPECT_EQ(con.err(), "Enter OnCE, status=0b\nTimeout on DR ACK\n");
  EXPECT_EQ(in_debug_mode, 0);
}

TEST(DebugRun, EndResumesWithTheSavedWordsOrJumps) {
  struct Case {
    std::uint32_t a;
    const char* message;
  };
  for (const Case& c : {Case{0, "Exit OnCE, status=0b\n"}, Case{0x0123, "Exit OnCE and jump 0123, status=0b\n"}}) {
    OnceBoard ob;
    ob.idle();
    ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
    const std::size_t from = ob.transfers().size();
    const OnCEregs saved = Oregs;
    test::CapturedConsole con;
    ASSERT_EQ(end_debug_go(Oregs, c.a), 0);
    EXPECT_EQ(commands(ob, from), (std::vector<std::uint32_t>{0x00, 0x09, 0x69}));
    EXPECT_EQ(word_of(ob, 0x00, from), 0u);
    EXPECT_EQ(word_of(ob, 0x09, from), c.a ? 0x0AF080u : saved.PILR);
    EXPECT_EQ(word_of(ob, 0x69, from), c.a ? c.a : saved.PDBR);
    EXPECT_EQ(con.err(), c.message);
    EXPECT_EQ(in_debug_mode, 0);
    EXPECT_EQ(ob.core().mode, sim::CoreMode::run);
    if (c.a) {
      EXPECT_EQ(ob.dsp().start_address, 0x0123u) << "the jump started what it found there";
      EXPECT_GE(ob.core().pc, 0x0123) << "the zeros there run as nops";
    }
  }
}

TEST(DebugRun, TraceOfOneInstructionStopsAtTheNext) {
  OnceBoard ob;
  ob.idle();
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  const std::uint32_t pabd = Oregs.PABDR >> 8;
  const std::size_t from = ob.transfers().size();
  ASSERT_EQ(OnCEtrace(Oregs, 1, kTraceResume), 0);
  std::vector<std::uint32_t> want = {0x03, 0x00, 0x80, 0x09, 0x69, 0x80};
  want.insert(want.end(), kStopRecord.begin(), kStopRecord.end());
  EXPECT_EQ(commands(ob, from), want);
  EXPECT_EQ(word_of(ob, 0x03, from), 0u) << "n = 1 writes 0 to the trace counter";
  EXPECT_EQ(word_of(ob, 0x00, from), 0x1000u) << "(SCR | 0x10) << 8: trace on, breakpoints off";
  const std::uint32_t next = pabd == 0x45 ? 0x43 : pabd + 1;
  EXPECT_EQ(Oregs.PABDR >> 8, next);
  EXPECT_EQ(Oregs.SCR, (OSCR_TME | OSCR_TO) << 8);
  EXPECT_EQ(Oregs.PABfifo[4] >> 8, pabd) << "the traced instruction is the newest FIFO entry";
  EXPECT_EQ(in_debug_mode, 1);
}

TEST(DebugRun, TraceAddressZeroJumpsAndOnlyFfffResumes) {
  for (std::uint32_t a : {0x0000u, 0x0123u}) {
    OnceBoard ob;
    ob.idle();
    ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
    const std::size_t from = ob.transfers().size();
    ASSERT_EQ(OnCEtrace(Oregs, 3, a), 0);
    EXPECT_EQ(word_of(ob, 0x09, from), 0x0AF080u);
    EXPECT_EQ(word_of(ob, 0x69, from), a);
    EXPECT_EQ(word_of(ob, 0x03, from), 2u);
    // The jump, then two instructions at the target: at P:0000 the idle
    // program's jmp $0040 and the two-word move there; at 0x123 two nops.
    EXPECT_EQ(Oregs.PABDR >> 8, a == 0 ? 0x42u : a + 2);
  }
}

TEST(DebugRun, TraceThatNeverStopsPrintsTheStatusAndGivesUpTheFlag) {
  OnceBoard ob({"once_fault=no_trace_stop"});
  ob.idle();
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  test::CapturedConsole con;
  EXPECT_EQ(OnCEtrace(Oregs, 1, kTraceResume), 7);
  EXPECT_EQ(con.err(), "Trace stat=3\n");
  EXPECT_EQ(in_debug_mode, 0) << "the DSP runs: the flag goes, so the next run can stop it";
  test::CapturedConsole con2;
  EXPECT_EQ(begin_debug_run(Oregs, 0), 0);
}

TEST(DebugRun, BreakpointRunWritesSettingsInOrderAndRestoresTheStatus) {
  OnceBoard ob;
  ob.idle();
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  bk_lo = bk_hi = 0x44;
  bk_cnt = 2;
  isbk = static_cast<int>(BC_SPACE_P | BC_FETCH);
  const std::size_t from = ob.transfers().size();
  ASSERT_EQ(OnCEbrkgo(Oregs), 0);
  std::vector<std::uint32_t> want = {0x80, 0x01, 0x07, 0x06, 0x00, 0x09, 0x69, 0x80, 0x00};
  want.insert(want.end(), kStopRecord.begin(), kStopRecord.end());
  EXPECT_EQ(commands(ob, from), want);
  const auto t = ob.transfers();
  EXPECT_EQ(t[from + 1].word, 1u);
  EXPECT_EQ(t[from + 2].word, 0x44u);
  EXPECT_EQ(t[from + 3].word, 0x44u);
  EXPECT_EQ(t[from + 4].word, 0xC00u);
  EXPECT_EQ(t[from + 8].word, t[from].word) << "the status read first is written back";
  // The fetch breakpoint at 0x44 halts after that instruction, the second
  // time it is fetched (OMBC 1).
  EXPECT_EQ(Oregs.PABDR >> 8, 0x45u);
  EXPECT_EQ(Oregs.SCR & (OSCR_MBO << 8), OSCR_MBO << 8);
  EXPECT_EQ(ob.core().ombc, 0u);
  EXPECT_EQ(ob.core().cause, sim::HaltCause::fetch_breakpoint);
}

TEST(DebugRun, DebugInstructionStopsADebugGoWithTheNextLatched) {
  OnceBoard ob;
  ob.idle();
  // The idle loop gets a debug instruction at P:0044.
  ob.board().dsp().poke(sim::DspSpace::P, 0x44, 0x000200);
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  ASSERT_EQ(OnCEdebgo(Oregs), 0);
  EXPECT_EQ(Oregs.PABDR >> 8, 0x45u);
  EXPECT_EQ(Oregs.PILR, 0x0C0043u);
  EXPECT_EQ(Oregs.SCR & (OSCR_SWO << 8), OSCR_SWO << 8);
  EXPECT_EQ(Oregs.PABfifo[4] >> 8, 0x44u);
}

TEST(DebugRun, KeyEndsTheWaitAndGivesUpTheFlagOfARunningDsp) {
  test::ScopedEnv keys("KEL2_KEYS", "@5:x");
  OnceBoard ob;
  ob.idle();
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  EXPECT_EQ(OnCEdebgo(Oregs), 12);
  EXPECT_FALSE(key_available()) << "the key was read";
  EXPECT_EQ(ob.core().mode, sim::CoreMode::run);
  EXPECT_EQ(in_debug_mode, 0);
  test::CapturedConsole con;
  EXPECT_EQ(begin_debug_run(Oregs, 0), 0) << "the DSP can be stopped again";
}

TEST(DebugRun, EachRefusedCommandGivesItsCode) {
  struct Case {
    const char* nak;
    int begin, end;
  };
  const Case cases[] = {
      {"once_nak=89", 2, 0}, {"once_nak=8b", 3, 0}, {"once_nak=8a", 4, 0},  {"once_nak=93", 5, 0},
      {"once_nak=91", 6, 0}, {"once_nak=80", 7, 0}, {"once_nak=09", 0, 10}, {"once_nak=69", 0, 11},
  };
  for (const Case& c : cases) {
    OnceBoard ob({c.nak, "once_shift_ns=0"});
    ob.idle();
    test::CapturedConsole con;
    EXPECT_EQ(begin_debug_run(Oregs, 0), c.begin) << c.nak;
    if (c.begin == 0) {
      EXPECT_EQ(end_debug_go(Oregs, 0), c.end) << c.nak;
    }
    EXPECT_EQ(in_debug_mode, 1) << c.nak << ": the DSP stays halted";
  }
}

TEST(DebugRun, StoppedInstructionDisassemblesFromThePipeline) {
  OnceBoard ob;
  ob.idle();
  ob.board().dsp().poke(sim::DspSpace::P, 0x44, 0x000200);
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  ASSERT_EQ(OnCEdebgo(Oregs), 0);
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(disasm56(static_cast<std::uint16_t>(Oregs.PABDR >> 8), kPIL, f), 1);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len), "0045: 0C0043\t\tjmp\t<$43\n");
  free(buf);
}

}  // namespace
}  // namespace kel2

namespace kel2 {
namespace {

using test::OnceBoard;

// Sends a 512-word bootstrap image the way OnCEfakeboot does.
void boot_image(const std::uint32_t* words, std::size_t n) {
  for (std::size_t i = 0; i < 512; ++i) {
    while (!(port_in(HOST_ISR) & 0x02)) {
    }
    const std::uint32_t w = i < n ? words[i] : 0;
    port_out(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    port_out(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    port_out(HOST_TXL, static_cast<std::uint8_t>(w));
  }
}

// HOSTBOOT's preboot program runs as code: halted, it sits in its read
// loop with the words there latched; traced and resumed with them it goes
// on and still answers a block; a jump fed on resume goes elsewhere.
TEST(DebugRun, PrebootHaltsInItsReadLoopAndGoesOnWithItsOwnWords) {
  OnceBoard ob;
  ob.reset_for_bootstrap();
  boot_image(sim::kPrebootProgram.data(), sim::kPrebootProgram.size());
  ob.board().advance_ns(100'000);
  port_in(HOST_ISR);  // the DSP catches up
  ASSERT_EQ(ob.dsp().program, sim::DspProgramId::core);
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  EXPECT_EQ(Oregs.PABDR >> 8, 0x44u) << "its read routine polls HSR";
  EXPECT_EQ(Oregs.PILR, sim::kPrebootProgram[0x44]);
  EXPECT_EQ(Oregs.PDBR, sim::kPrebootProgram[0x45]);
  ASSERT_EQ(OnCEtrace(Oregs, 5, kTraceResume), 0);
  EXPECT_EQ(Oregs.PABDR >> 8, 0x44u) << "five passes of the one-instruction loop";
  EXPECT_EQ(Oregs.SCR & (OSCR_TO << 8), OSCR_TO << 8);
  ASSERT_EQ(end_debug_go(Oregs, 0), 0);
  // It still answers a block: X:0300, one word, its sum back.
  for (std::uint32_t w : {0x000300u, 1u, 0x000042u}) {
    while (!(port_in(HOST_ISR) & 0x02)) {
    }
    port_out(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    port_out(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    port_out(HOST_TXL, static_cast<std::uint8_t>(w));
  }
  ob.board().advance_ns(100'000);
  EXPECT_EQ(port_in(HOST_ISR) & 0x01, 0x01);
  EXPECT_EQ(port_in(HOST_TXL), 0x42);
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  ASSERT_EQ(end_debug_go(Oregs, 0x0300), 0);
  EXPECT_EQ(ob.dsp().program, sim::DspProgramId::core);
  // The word stored at X:0300 (000042) is no instruction: the illegal
  // interrupt leads to the preboot program's error routine, which stops.
  EXPECT_EQ(ob.core().last_vector, sim::kVecIllegal);
  EXPECT_EQ(ob.core().mode, sim::CoreMode::stop);
}

TEST(DebugRun, FlashMonitorHaltedAtResetAnnouncesItselfWhenResumed) {
  OnceBoard ob;
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 0);
  port_out(DSP_RUN, 1);
  ASSERT_EQ(enterOnCE(1), 0);
  EXPECT_EQ(ob.core().cause, sim::HaltCause::reset_request);
  EXPECT_EQ(ob.dsp().program, sim::DspProgramId::core) << "the monitor from flash is code";
  EXPECT_EQ(ob.core().pabd, 0) << "halted before its first instruction";
  ob.board().advance_ns(50'000'000);
  EXPECT_EQ(port_in(HOST_ISR) & 0x01, 0) << "halted: no announcement";
  in_debug_mode = 0;
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  ASSERT_EQ(end_debug_go(Oregs, 0), 0);
  ob.board().advance_ns(50'000'000);
  EXPECT_EQ(port_in(HOST_ISR) & 0x01, 0x01) << "resumed: the monitor says hello";
}

}  // namespace
}  // namespace kel2

namespace kel2 {
namespace {

// OSCR bits 8-15 are read-only: the trace's ((SCR | 0x10) << 8) after a
// breakpoint stop means trace on, breakpoints off.
TEST(DebugRun, StatusRegisterTakesOnlyItsWritableBits) {
  test::OnceBoard ob;
  ob.idle();
  ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
  ASSERT_EQ(OnCEwdat(ONCE_OSCR, 0xFFFF00, 0), 0);
  EXPECT_EQ(OnCErdat(ONCE_OSCR), 0x1F00u);
  ASSERT_EQ(OnCEwdat(ONCE_OSCR, 0, 0), 0);
  bk_lo = bk_hi = 0x44;
  bk_cnt = 1;
  isbk = static_cast<int>(BC_SPACE_P | BC_FETCH);
  ASSERT_EQ(OnCEbrkgo(Oregs), 0);
  ASSERT_EQ(Oregs.SCR, (OSCR_MBO | BC_SPACE_P) << 8);
  ASSERT_EQ(OnCEtrace(Oregs, 2, kTraceResume), 0);
  EXPECT_EQ(Oregs.SCR, (OSCR_TO | OSCR_TME) << 8) << "breakpoints off, only the trace stopped it";
  EXPECT_EQ(Oregs.PABDR >> 8, 0x44u) << "two instructions from 0x45";
}

}  // namespace
}  // namespace kel2

namespace kel2 {
namespace {

// A data breakpoint halts after the instruction following the access; a
// count of 2 lets the first write pass.
TEST(DebugRun, DataBreakpointHaltsAfterTheNextInstruction) {
  struct Case {
    std::uint32_t access;
    std::uint32_t count;
    std::uint32_t lo, hi;
    std::uint32_t pabd;  // where the run stops
  };
  // P:0200 nop; 0201 move x0,X:>$0500; 0203 move X:>$0501,x1; 0205 nop; 0206 jmp <$200
  const Case cases[] = {
      {BC_WRITE, 1, 0x500, 0x500, 0x205},       // after the read that follows the write
      {BC_READ, 1, 0x501, 0x501, 0x206},        // after the nop that follows the read
      {BC_READ, 1, 0x500, 0x501, 0x206},        // the write in the range is not a read
      {BC_READ_WRITE, 1, 0x4FF, 0x502, 0x205},  // the write comes first
      {BC_WRITE, 2, 0x500, 0x500, 0x205},       // second pass round the loop
  };
  for (const Case& c : cases) {
    OnceBoard ob;
    ob.idle();
    const std::uint32_t prog[] = {0x000000, 0x447000, 0x000500, 0x45F000, 0x000501, 0x000000, 0x0C0200};
    for (std::uint16_t i = 0; i < 7; ++i)
      ob.board().dsp().poke(sim::DspSpace::P, static_cast<std::uint16_t>(0x200 + i), prog[i]);
    ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
    ASSERT_EQ(end_debug_go(Oregs, 0x200), 0);
    ASSERT_EQ(begin_debug_run(Oregs, 0), 0);
    // Start the run at the loop's head.
    ASSERT_EQ(OnCEtrace(Oregs, 1, 0x200), 0);
    ASSERT_EQ(Oregs.PABDR >> 8, 0x200u);
    bk_lo = c.lo;
    bk_hi = c.hi;
    bk_cnt = c.count;
    isbk = static_cast<int>(BC_SPACE_X | c.access);
    const std::uint64_t before = ob.core().instructions;
    ASSERT_EQ(OnCEbrkgo(Oregs), 0);
    EXPECT_EQ(Oregs.PABDR >> 8, c.pabd) << c.access << " " << c.count;
    EXPECT_EQ(Oregs.SCR & (OSCR_MBO << 8), OSCR_MBO << 8);
    EXPECT_EQ(ob.core().cause, sim::HaltCause::data_breakpoint);
    if (c.count == 2) {
      EXPECT_GT(ob.core().instructions - before, 6u) << "once round the loop first";
    }
  }
}

}  // namespace
}  // namespace kel2
