// KELTEST's OnCE test and views on the simulated board: the memory view's
// grammar and output against the board's memories, the register listing
// against the core, every code of testOnCE with its console lines and log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dsp/hostport.h"
#include "dsp/lodfile.h"
#include "once/keltest_once.h"
#include "once/onceplain.h"
#include "once_fixture.h"
#include "sim/models/dsp_host.h"

namespace kel2 {
namespace {

using sim::DspSpace;
using test::OnceBoard;
using test::ScopedStdin;

// A file that cannot be opened comes back as an empty string, so a missing log shows up as a
// failed comparison. Binary mode keeps the bytes as they were written.
std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The dump lines DSPOview must print for n words from a, from the board.
std::string dump_text(OnceBoard& ob, DspSpace s, std::uint32_t a, std::uint32_t n) {
  std::string out;
  char w[16];
  for (std::uint32_t k = 0; k < n; ++k) {
    // Rows count from the start address, not from a multiple of 8: a dump from 0x21 would be
    // labelled 0021:, then 0029:. The label wraps at 16 bits, as the address given to peek does.
    if (k % 8 == 0) {
      std::snprintf(w, sizeof w, "%04x:", (a + k) & 0xFFFF);
      out += w;
    }
    std::snprintf(w, sizeof w, " %06x", ob.board().dsp().peek(s, static_cast<std::uint16_t>(a + k)));
    out += w;
    // The newline follows the eighth word of a row, so a count such as 3 leaves the line open and
    // the next prompt lands right behind the last word; 64 words end with a newline.
    if (k % 8 == 7) out += "\n";
  }
  return out;
}

std::string word_line(OnceBoard& ob, DspSpace s, std::uint32_t a) {
  char w[16];
  std::snprintf(w, sizeof w, "%06x\n", ob.board().dsp().peek(s, static_cast<std::uint16_t>(a)));
  return w;
}

// X and Y get different bases and steps, so a read from the wrong space or a neighbouring address
// gives a wrong value: X:0010 holds 0x100030 and Y:0010 holds 0x200050. The 0x400 words cover two
// dumps of 512 words in a row. P memory is left alone, since it holds the idle program.
void fill_pattern(OnceBoard& ob) {
  for (std::uint32_t a = 0; a < 0x400; ++a) {
    ob.board().dsp().poke(DspSpace::X, static_cast<std::uint16_t>(a), 0x100000 + a * 3);
    ob.board().dsp().poke(DspSpace::Y, static_cast<std::uint16_t>(a), 0x200000 + a * 5);
  }
}

const std::string kHelp =
    "<I>nput s:addr       <O>utput s:addr val\n"
    "<D>ump s:addr n      <F>ill s:addr val n\n";

TEST(KeltestOnce, MemoryViewCommands) {
  OnceBoard ob;
  ob.halt_idle();
  fill_pattern(ob);
  struct Case {
    const char* what;
    std::string input;
    // A callable, so the board's memory is read when the case is compared, not when the table is
    // built.
    std::function<std::string()> expect;  // after the first prompt
  };
  // A valid command padded to 128 characters, and to 127.
  const std::string long_line = "i y:20" + std::string(122, ' ');
  // The two lines name different addresses, so the output tells which one was taken: the
  // 128-character line for Y:0020 gives ERR, and the 127-character line (6 + 121) still reads
  // Y:0021. The single ERR also shows that no tail of the refused line is run as another command.
  const std::string longest_line = "i y:21" + std::string(121, ' ');
  const Case cases[] = {
      {"dump x:100, then the next 64", "d x:100\nd\nq\n",
       [&] { return dump_text(ob, DspSpace::X, 0x100, 64) + ">" + dump_text(ob, DspSpace::X, 0x140, 64) + ">"; }},
      {"one Y word, then the next", "i y:20\ni\nq\n",
       [&] { return word_line(ob, DspSpace::Y, 0x20) + ">" + word_line(ob, DspSpace::Y, 0x21) + ">"; }},
      {"three words leave the line open", "d p:0 3\nq\n", [&] { return dump_text(ob, DspSpace::P, 0, 3) + ">"; }},
      {"malformed commands", "d q:10\nd p10\ni x:zz\nd x:\ni p\nq\n",
       [&] { return std::string("ERR\n>ERR\n>ERR\n>ERR\n>ERR\n>"); }},
      {"output, fill, empty and unknown lines give the help", "o p:10 5\nf x:0 1 2\n\nz\nq\n",
       [&] { return kHelp + ">" + kHelp + ">" + kHelp + ">" + kHelp + ">"; }},
      {"a count of 0 reads nothing", "d p:0 0\nq\n", [&] { return std::string(">"); }},
      {"at most 512 words, then on from 0x200", "D X:0 800\nd\nQ\n",
       [&] { return dump_text(ob, DspSpace::X, 0, 512) + ">" + dump_text(ob, DspSpace::X, 0x200, 512) + ">"; }},
      {"upper case, blanks, a bad count", "  I  Y:3f\n d y:10 zz\nq\n",
       [&] { return word_line(ob, DspSpace::Y, 0x3F) + ">" + dump_text(ob, DspSpace::Y, 0x10, 64) + ">"; }},
      {"a hex count", "d y:8 a\nq\n", [&] { return dump_text(ob, DspSpace::Y, 8, 10) + ">"; }},
      {"defaults start at P:0000 with 64 words", "d\ni\nq\n",
       [&] { return dump_text(ob, DspSpace::P, 0, 64) + ">" + word_line(ob, DspSpace::P, 0x40) + ">"; }},
      {"a line of 128 characters is refused", long_line + "\n" + longest_line + "\nq\n",
       [&] { return "ERR\n>" + word_line(ob, DspSpace::Y, 0x21) + ">"; }},
      {"the end of the input leaves the view", "i x:5\n", [&] { return word_line(ob, DspSpace::X, 5) + ">"; }},
  };
  // The cases share one board, but each makes its own DSPOview call. The case with bare commands
  // expects P:0000 and 64 words although earlier cases moved elsewhere, so space, address and
  // count must start afresh on each call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedStdin in(c.input);
    test::CapturedConsole con;
    EXPECT_EQ(DSPOview(), 0);
    // The leading prompt is added here; after that each command line but the quitting one is
    // answered and followed by another prompt. Counts are hex, so 800 asks for 2048 words and is
    // cut to 512, and that cut count is what the next bare d uses.
    EXPECT_EQ(con.out(), ">" + c.expect());
    EXPECT_EQ(con.err(), "");
  }
}

constexpr std::uint32_t kMovepM0 = 0x08E03C;

TEST(KeltestOnce, BlockReadTransfersM0AndLimits) {
  OnceBoard ob;
  ob.halt_idle();
  fill_pattern(ob);
  // A value that is easy to spot: it must turn up in the log where r0 is read and again in the
  // last transfer, where r0 is put back.
  ob.core().r[0] = 0x0099;
  const std::uint32_t before = ob.board().state().once.live.log_count;
  ASSERT_EQ(getmblock(kSpaceY, 0x10, 2), 2);
  // Two words cost 2 transfers each. The other 8 read m0, read r0, load r0 with the start address
  // and restore r0. As m0 already reads 0xFFFF, nothing is spent on changing it.
  EXPECT_EQ(ob.board().state().once.live.log_count - before, 12u);
  const auto log = ob.transfers();
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expect = {
      {0x49, kMovepM0}, {0x88, 0xFFFF},   {0x49, 0x08D03C}, {0x88, 0x0099},   {0x09, 0x60F400}, {0x49, 0x10},
      {0x49, 0x08D8FC}, {0x88, 0x200050}, {0x5F, 0},        {0x88, 0x200055}, {0x09, 0x60F400}, {0x49, 0x0099}};
  // The log also holds transfers from before this call, so the expected entries are lined up with
  // its end. The words read follow from the Y pattern: 0x200000 + 0x10 * 5 = 0x200050, then
  // 0x200055.
  for (std::size_t i = 0; i < expect.size(); ++i) {
    const auto& e = log[log.size() - expect.size() + i];
    EXPECT_EQ(std::make_pair(e.command, e.word), expect[i]) << i;
  }
  EXPECT_EQ(DSPBUF[0], ob.board().dsp().peek(DspSpace::Y, 0x10));
  EXPECT_EQ(DSPBUF[1], ob.board().dsp().peek(DspSpace::Y, 0x11));

  // Modulo m0 in the program: still eight consecutive words, m0 restored.
  ob.core().m[0] = 3;
  // With m0 = 3, r0 would step through a four-word buffer and return from 0x23 to 0x20. The read
  // has to use linear addressing for the fourth word to come from 0x24.
  ASSERT_EQ(getmblock(kSpaceX, 0x21, 8), 8);
  for (std::uint16_t k = 0; k < 8; ++k) EXPECT_EQ(DSPBUF[k], ob.board().dsp().peek(DspSpace::X, 0x21 + k)) << k;
  EXPECT_EQ(ob.core().m[0], 3);
  EXPECT_EQ(ob.core().r[0], 0x0099);

  // A count of 0 must return before the first transfer, so the log counter stands still. Larger
  // counts are clamped to 512, and the return value is the clamped count.
  const std::uint32_t mark = ob.board().state().once.live.log_count;
  EXPECT_EQ(getmblock(kSpaceP, 0, 0), 0);
  EXPECT_EQ(ob.board().state().once.live.log_count, mark);
  EXPECT_EQ(getmblock(kSpaceX, 0, 511), 511);
  EXPECT_EQ(getmblock(kSpaceX, 0, 512), 512);
  EXPECT_EQ(getmblock(kSpaceX, 0, 5000), 512);
  EXPECT_EQ(DSPBUF[511], ob.board().dsp().peek(DspSpace::X, 511));
}

TEST(KeltestOnce, FailedBlockReadsStoreMinusOne) {
  OnceBoard ob({"once_nak=88"});
  ob.halt_idle();
  ob.core().m[0] = 3;
  // Cleared first, so that the -1 words below can come from this call alone. The call still
  // returns the full count: a caller sees the failure in the words, where 0xFFFFFFFF cannot be
  // mistaken for a 24-bit value.
  DSPBUF[0] = DSPBUF[1] = DSPBUF[2] = 0;
  ASSERT_EQ(getmblock(kSpaceX, 0x10, 3), 3);
  EXPECT_EQ(DSPBUF[0], 0xFFFFFFFFu);
  EXPECT_EQ(DSPBUF[2], 0xFFFFFFFFu);
  EXPECT_EQ(ob.core().m[0], 3) << "a failed m0 read leaves m0 alone";
}

TEST(KeltestOnce, RegisterListingAgainstTheCore) {
  OnceBoard ob;
  ob.halt_idle();
  auto& c = ob.core();
  c.d.x0 = 0x000010;
  c.d.x1 = 0x000011;
  c.d.y0 = 0x000020;
  c.d.y1 = 0x000021;
  // As a 56-bit accumulator this is ff:800000:000000, so A2 must show the sign extension, while b
  // is positive and has 00 on top.
  c.d.a = -(std::int64_t{1} << 47);
  c.d.b = 0x00'0B0B0B'0C0C0C;
  // The leading digit tells R, N and M apart and the last one gives the index, so a swapped pair
  // shows in the listing.
  for (std::size_t i = 0; i < 8; ++i) {
    c.r[i] = static_cast<std::uint16_t>(0x1000 + i);
    c.n[i] = static_cast<std::uint16_t>(0x2000 + i);
    c.m[i] = static_cast<std::uint16_t>(0x3000 + i);
  }
  c.d.sr = 0x0300;
  c.omr = 0x02;
  c.la = 0x4444;
  c.lc = 0x5555;
  char buf[512];
  std::string expect = std::string(67, '-') + "\n";
  std::snprintf(buf, sizeof buf, "   X1:X0=   %06x:%06x\t   Y1:Y0=   %06x:%06x\n", c.d.x1, c.d.x0, c.d.y1, c.d.y0);
  expect += buf;
  expect += "A2:A1:A0=ff:800000:000000\tB2:B1:B0=00:0b0b0b:0c0c0c\n";
  for (std::size_t i = 0; i < 4; ++i) {
    std::snprintf(buf, sizeof buf, "   R%zu=%04x  N%zu=%04x  M%zu=%04x\t   R%zu=%04x  N%zu=%04x  M%zu=%04x\n", i,
                  c.r[i], i, c.n[i], i, c.m[i], i + 4, c.r[i + 4], i + 4, c.n[i + 4], i + 4, c.m[i + 4]);
    expect += buf;
  }
  std::snprintf(buf, sizeof buf, "SR=%04x  OMR=%04x  SP=%04x   LA=%04x  LC=%04x\n", c.d.sr, c.omr, c.sp, c.la,
                c.lc);
  expect += buf;
  expect += std::string(67, '-') + "\n";
  test::CapturedConsole con;
  // The expected text is finished before this call, so a register that the listing itself disturbs
  // before printing it would differ.
  showallreg();
  EXPECT_EQ(con.out(), expect);
}

// A failed read yields 0xFFFFFFFF, and the listing narrows it in some fields only: R, N and M show
// 16 bits, A2 and B2 show 8, and the rest print all eight digits.
TEST(KeltestOnce, RegisterListingWithEveryReadFailing) {
  OnceBoard ob({"once_nak=88"});
  ob.halt_idle();
  test::CapturedConsole con;
  showallreg();
  std::string expect = std::string(67, '-') + "\n";
  expect += "   X1:X0=   ffffffff:ffffffff\t   Y1:Y0=   ffffffff:ffffffff\n";
  expect += "A2:A1:A0=ff:ffffffff:ffffffff\tB2:B1:B0=ff:ffffffff:ffffffff\n";
  for (int i = 0; i < 4; ++i) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "   R%d=ffff  N%d=ffff  M%d=ffff\t   R%d=ffff  N%d=ffff  M%d=ffff\n", i, i, i,
                  i + 4, i + 4, i + 4);
    expect += buf;
  }
  expect += "SR=ffffffff  OMR=ffffffff  SP=ffffffff   LA=ffffffff  LC=ffffffff\n";
  expect += std::string(67, '-') + "\n";
  EXPECT_EQ(con.out(), expect);
}

// The OnCE test on a DSP already halted (as KELTEST's host-port watch finds
// it): every line from the core's own stop state, the log holding them all
// but the view's prompts, the DSP running afterwards.
TEST(KeltestOnce, TestOnCEShowsTheStopStateAndLetsTheDspGo) {
  test::ScopedWorkDir wd;
  OnceBoard ob;
  ob.halt_idle();
  // halt_idle has set this flag, and with it set enterOnCE would answer -1 instead of entering.
  in_debug_mode = 0;
  // Copied now because testOnCE lets the DSP run on, after which the core no longer holds the stop
  // state.
  const sim::DspCoreState stop = ob.core();
  ScopedStdin in("i p:44\nq\n");
  test::CapturedConsole con;
  test::CapturedTrace trace;
  ASSERT_EQ(testOnCE(1), 0);
  char buf[256];
  std::string lines = "DSP status = 0c\nEntered OnCE debug mode, status=0c\n";
  std::snprintf(buf, sizeof buf, "\nPDB=%06x  PIL=%06x\nFIFO:", stop.opdbr, stop.opilr);
  lines += buf;
  for (int i = 0; i < 5; ++i) {
    // The FIFO is a ring read from fifo_next on: with fifo_next = 3 the order is 3, 4, 0, 1, 2.
    // Each address sits in the upper 16 bits of a 24-bit word, so 0x0044 prints as 004400.
    std::snprintf(buf, sizeof buf, " %06x", static_cast<unsigned>(stop.fifo[(stop.fifo_next + i) % 5]) << 8);
    lines += buf;
  }
  lines += "\n";
  const std::string out = con.out();
  ASSERT_EQ(out.substr(0, lines.size()), lines);
  const std::string view = ">" + word_line(ob, DspSpace::P, 0x44) + ">";
  const std::size_t at = out.find(view);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at + view.size()), "\nDSP status = 0b\n");
  EXPECT_EQ(ob.core().mode, sim::CoreMode::run);
  EXPECT_EQ(in_debug_mode, 0);
  EXPECT_EQ(Olog, 0);
  EXPECT_FALSE(flog);
  // The log: every Lprint line, no prompt.
  std::string log = out;
  log.erase(at, 1);                 // the first prompt
  log.erase(log.find('>', at), 1);  // the second
  EXPECT_EQ(read_file("once56.log"), log);
  const std::string t = trace.text();
  EXPECT_EQ(t.substr(t.size() - 15), "out 0x348 0x00\n");
  // A second run enters and leaves again, and the log grows.
  ScopedStdin in2("q\n");
  ob.board().advance_ns(100'000);
  EXPECT_EQ(testOnCE(1), 0);
  EXPECT_EQ(test::count_lines(read_file("once56.log"), "Entered OnCE debug mode"), 2);
  EXPECT_EQ(in_debug_mode, 0);
}

TEST(KeltestOnce, TestOnCEFailureCodes) {
  struct Case {
    const char* option;
    int code;
    const char* console_end;  // the last console line
    bool halted;              // the DSP stays halted
  };
  // The codes rise with the progress of the test: 1 is a failed entry, 2 and 3 come before
  // anything follows the entry line, and 7 and 8 come after the view's last prompt. A stuck shift
  // gives 2 and not 1, because entering shifts no byte. A null console_end leaves the console
  // unchecked.
  const Case cases[] = {
      {"once_fault=no_halt", 1, "Timeout on DR ACK\n", false},
      {"once_nak=89", 2, "Entered OnCE debug mode, status=0c\n", true},
      {"once_nak=8b", 3, "Entered OnCE debug mode, status=0c\n", true},
      {"once_nak=8a", 4, nullptr, true},
      {"once_nak=93", 5, nullptr, true},
      {"once_nak=91", 6, nullptr, true},
      {"once_nak=09", 7, ">", true},
      {"once_nak=69", 8, ">", true},
      {"once_fault=no_data_ack", 7, ">", true},
      {"once_fault=shift_stuck", 2, "Entered OnCE debug mode, status=0c\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    test::ScopedWorkDir wd;
    OnceBoard ob({c.option});
    ob.idle();
    ScopedStdin in("q\n");
    test::CapturedConsole con;
    std::string t;
    {
      test::CapturedTrace trace;
      EXPECT_EQ(testOnCE(1), c.code);
      t = trace.text();
    }
    const std::string out = con.out();
    if (c.console_end) {
      const std::string end = c.console_end;
      // The min keeps the start from going below zero when the output is shorter than the expected
      // ending; the comparison then fails normally.
      EXPECT_EQ(out.substr(out.size() - std::min(out.size(), end.size())), end);
    }
    EXPECT_EQ(t.substr(t.size() - 15), "out 0x348 0x00\n") << "the request line released";
    EXPECT_EQ(Olog, 0);
    EXPECT_FALSE(flog);
    const std::string log = read_file("once56.log");
    // The time-out message goes to the console and not to the log.
    if (c.code == 1) {
      EXPECT_EQ(log, "DSP status = 0b\n") << "only the first status line";
    } else {
      EXPECT_EQ(log.substr(0, out.find('\n') + 1), "DSP status = 0b\n");
    }
    EXPECT_EQ(ob.core().mode == sim::CoreMode::debug, c.halted);
    EXPECT_EQ(in_debug_mode, c.halted ? 1 : 0);
    // After a failure past the entry, the DSP stays halted and in_debug_mode stays 1, so another
    // testOnCE is refused with code 1. Its first line, the status, is skipped here.
    if (c.halted) {
      test::CapturedConsole con2;
      EXPECT_EQ(testOnCE(0), 1);
      const std::string again = con2.out();
      EXPECT_EQ(again.substr(again.find('\n') + 1), "OnCE already active\n");
    }
  }
}

TEST(KeltestOnce, DebugDisplayHookRunsTheLoggedTest) {
  test::ScopedWorkDir wd;
  OnceBoard ob;
  ob.idle();
  ScopedStdin in("q\n");
  test::CapturedConsole con;
  dsp_debug_display = keltest_once_display;
  dsp_debug_display();
  // The hook is a global, so it is cleared to keep later tests from calling it.
  dsp_debug_display = nullptr;
  EXPECT_EQ(con.out().substr(0, 16), "DSP status = 0b\n");
  const std::string log = read_file("once56.log");
  EXPECT_EQ(test::count_lines(log, "Entered OnCE debug mode"), 1);
  // One status line comes before the entry and one after the release. The entry line also has a
  // status but starts with other words, so it is not counted.
  EXPECT_EQ(test::count_lines(log, "DSP status = 0b"), 2);
  EXPECT_EQ(ob.core().mode, sim::CoreMode::run);
}

}  // namespace
}  // namespace kel2
