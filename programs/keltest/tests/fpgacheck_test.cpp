// fpgatest on the in-memory board, with the capture logic of the board
// design and real interrupt delivery through the simulated PC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/platform.h"
#include "capture/captelem.h"
#include "dsp/hostport.h"
#include "once/keltest_once.h"
#include "programs/keltest/dsptest.h"
#include "programs/keltest/fpgacheck.h"
#include "sim/models/fpga.h"
#include "sim/models/pc.h"
#include "sim/sim_board.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

// Member order matters: drive_c must exist before c takes its path, and the board is built first
// and destroyed last. The directory stays empty, so the DSP capture test inside fpgatest finds no
// captest.lod; Dsptest5 points the variable at real board files instead.
struct FpgaTest : ::testing::Test {
  sim::ScopedTestBoard tb;
  test::ScopedWorkDir cwd;
  test::TempDir drive_c;
  test::ScopedEnv c{"KEL2_DRIVE_C", drive_c.path()};
  test::CapturedConsole con;

  // keltest_main does not run here, so the globals it would prepare are set by hand. OnCEonerr is
  // 0 so that the expected boot failure of captest does not open the OnCE display.
  void SetUp() override {
    // The board design runs, as after KELINIT configured it.
    auto& f = tb.state().fpga.live;
    f.phase = sim::FpgaPhase::done;
    f.kel2_design = 1;
    // These two bytes are what 0x178 and 0x179 return while no captured element waits;
    // WatchedPortGroupsAndChannels relies on them.
    f.version = {0x4b, 0x32};
    HostPort = kKeltestHostPort;
    ASSERT_TRUE(captbuf_alloc());
    iscapt = 1;
    OnCEonerr = 0;
    isirq = 0;
  }
  // The globals outlive the fixture, so a value left behind would leak into the next test in the
  // same process.
  void TearDown() override {
    iscapt = 0;
    OnCEonerr = 1;
  }
  void set(const std::vector<std::string>& a) { test::set_options(tb, a); }
  // Reads from the current directory, which cwd makes a scratch one. A file that cannot be opened
  // gives an empty vector, so callers check the size before indexing.
  std::vector<std::uint8_t> file() {
    std::ifstream in("fpgacapt.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Returns the whole lines that contain word anywhere, without their newline. A last line lacking
  // a newline still counts: end becomes the text size, and at then passes it and ends the loop.
  static std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.find(word) != std::string::npos) out.push_back(line);
      at = end + 1;
    }
    return out;
  }
};

// The element the design makes for pass i of the capture loop.
CaptElem expected_elem(int i, bool en) {
  // The loop works in groups of eight passes: four writes to offsets 4 to 7 of channel 1, then
  // four reads of the same offsets. Pass 1 gives q=0, a write of 1 at offset 4; pass 5 gives q=4,
  // a read at offset 4 recorded as 0xFF; pass 9 writes 9 at offset 4 again.
  unsigned q = static_cast<unsigned>(i - 1) & 7u;
  bool read = q >= 4;
  return capt_elem(read ? 0xFF : static_cast<std::uint8_t>(i), capt_event(4 + (q & 3u), 1, read, false, en));
}

TEST_F(FpgaTest, HealthyCaptureInBothModesAndTheFile) {
  // The result is 0 although captest cannot be booted from the empty drive: that failure is only
  // printed, as MissingCaptestIsABootError checks.
  EXPECT_EQ(fpgatest(), 0);
  std::string out = con.out();
  EXPECT_NE(out.find("4095 data captured in I/O mode\n4095 data captured in IRQ mode\n"), std::string::npos)
      << out;
  std::vector<std::uint8_t> f = file();
  ASSERT_EQ(f.size(), 2u * (4095 + 4095));
  for (int i = 1; i <= 4095; ++i) {
    CaptElem io = expected_elem(i, false), irq = expected_elem(i, true);
    // Each element takes two bytes, data then event, and the IRQ elements follow all 4095 I/O
    // ones. For i=4095, a is 8188 and b is 16378, the last element of the 16380-byte file.
    std::size_t a = 2u * static_cast<std::size_t>(i - 1), b = a + 2u * 4095;
    ASSERT_EQ(f[a], io.db) << i;
    ASSERT_EQ(f[a + 1], io.eb.a) << i;
    ASSERT_EQ(f[b], irq.db) << i;
    ASSERT_EQ(f[b + 1], irq.eb.a) << i;
  }
  // Every interrupt was ended; the masks and vector are back.
  const auto& pc = tb.state().pc.live;
  // An in-service bit still set in the slave controller would mean a handler left without its
  // end-of-interrupt, which blocks later interrupts of the same or lower priority.
  EXPECT_EQ(pc.pic[1].isr, 0);
  EXPECT_EQ(pc.pic[1].imr, 0xBE);
  EXPECT_EQ(tb.board().pc().vector(0x71), 0xF000E987u);
  EXPECT_EQ(tb.board().pc().vector(0x72), 0xF000E98Fu);
}

// The watched groups, at their edges and just outside them.
TEST_F(FpgaTest, WatchedPortGroupsAndChannels) {
  struct Case {
    std::uint16_t port;
    bool watched;
    unsigned ch;
  };
  const Case cases[] = {{0x3B8, true, 1},  {0x3BF, true, 1},  {0x278, true, 2},  {0x27F, true, 2},
                        {0x100, true, 3},  {0x107, true, 3},  {0x3B7, false, 0}, {0x3C0, false, 0},
                        {0x277, false, 0}, {0x280, false, 0}, {0x0FF, false, 0}, {0x108, false, 0}};
  // 0x80 starts capturing without interrupts, so the element can be polled below; the interrupt
  // mode writes 0x81.
  port_out(0x178, 0x80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    port_out(c.port, 0x5A);
    // Data is read before the event byte, the same order the interrupt handler uses. Reading both
    // also empties the queue: the unwatched cases follow watched ones and must find nothing
    // waiting.
    std::uint8_t db = port_in(0x178), eb = port_in(0x179);
    if (c.watched) {
      EXPECT_EQ(db, 0x5A);
      EXPECT_EQ(eb, capt_event(c.port & 7u, c.ch, false));
    } else {
      EXPECT_EQ(db, 0x4B);  // nothing waits: the version bytes
      EXPECT_EQ(eb, 0x32 & ~EB_EN);
    }
  }
}

TEST_F(FpgaTest, IrqModeEndsAsTheFaultsSay) {
  struct Case {
    std::vector<std::string> faults;
    int captured;
    bool err_last;
  };
  // The error index counts from zero and the flagged element is still stored before capture stops,
  // so capt_err=0 leaves 1 element and capt_err=9 leaves 10. A dead interrupt line leaves none,
  // and the test must still end.
  const Case cases[] = {
      {{"capt_err=off", "capt_irq9=ok"}, 4095, false},
      {{"capt_err=0"}, 1, true},
      {{"capt_err=9"}, 10, true},
      {{"capt_err=off", "capt_irq9=dead"}, 0, false},
  };
  for (const Case& c : cases) {
    std::string faults;
    for (auto& f : c.faults) faults += f + " ";
    SCOPED_TRACE(faults);
    set(c.faults);
    test::CapturedConsole here;
    fpgatest();
    // The leading newline, which ends the I/O line before it, anchors the number: without it, a
    // search for "0 data captured" would also match "10 data captured".
    EXPECT_NE(here.out().find("\n" + std::to_string(c.captured) + " data captured in IRQ mode\n"),
              std::string::npos)
        << here.out();
    EXPECT_NE(here.out().find("4095 data captured in I/O mode\n"), std::string::npos);
    std::vector<std::uint8_t> f = file();
    ASSERT_EQ(f.size(), 2u * (4095 + static_cast<std::size_t>(c.captured)));
    // With nothing captured in IRQ mode, the last byte of the file belongs to the I/O part and
    // says nothing about the interrupt run. Otherwise it is the event byte of the last interrupt
    // element.
    if (c.captured > 0) {
      EXPECT_EQ((f.back() & EB_ERR) != 0, c.err_last);
    }
    EXPECT_EQ(tb.state().pc.live.pic[1].isr, 0);
  }
}

// The vector is installed before its line is unmasked, and masked again before the old vector
// returns, so no interrupt can reach the wrong handler. On the slave mask, 0xbe to 0xbc clears bit
// 1 for IRQ 9 (vector 71) and 0xbe to 0xba clears bit 2 for IRQ 10 (vector 72).
TEST_F(FpgaTest, SlaveMaskAndVectorAreSetAndRestoredInOrder) {
  test::CapturedTrace t;
  fpgatest();
  std::string tr = t.text();
  std::vector<std::string> steps = {"getvect 71 f000:e987\n",
                                    "setvect 71 1000:0200\n",
                                    "in 0xa1 0xbe\n",
                                    "out 0xa1 0xbc\n",
                                    "out 0x178 0x81\n",
                                    "int 71\n",
                                    "in 0x178 0x01\n",
                                    "in 0x179 0x2c\n",
                                    "out 0x20 0x20\n",
                                    "out 0xa0 0x20\n",
                                    "iret\n",
                                    "out 0x178 0x00\n",
                                    "out 0xa1 0xbe\n",
                                    "setvect 71 f000:e987\n",
                                    "getvect 72 f000:e98f\n",
                                    "setvect 72 1000:0240\n",
                                    "out 0xa1 0xba\n",
                                    "int 72\n",
                                    "out 0x152 0x00\n",
                                    "out 0x153 0x00\n",
                                    "out 0xa1 0xbe\n",
                                    "setvect 72 f000:e98f\n"};
  std::size_t at = 0;
  for (const std::string& s : steps) {
    // Searching onward from the previous match checks the order while allowing other port traffic
    // in between. It also makes a repeated step, such as the second "out 0xa1 0xbe", need its own
    // occurrence.
    std::size_t next = tr.find(s, at);
    ASSERT_NE(next, std::string::npos) << "missing after offset " << at << ": " << s;
    at = next + s.size();
  }
}

// Drives the IQ9 handler directly, because fpgatest stops at 4095 elements and never fills the
// buffer.
TEST_F(FpgaTest, InterruptsBeyondTheBufferAreAcknowledgedAndStoreNothing) {
  FarPtr p;
  ASSERT_TRUE(psp(p));
  FarPtr entry{p.seg, kIQ9Entry};
  ASSERT_TRUE(bind_handler(entry, IQ9));
  ASSERT_TRUE(setvect(0x71, entry));
  port_out(0xA1, 0xBC);
  // The handler's pointer, flag and counter must be ready before 0x81 enables interrupts, since
  // the next watched access already raises one.
  Cptr = CAPTBUF.get();
  CaptOn = 1;
  Captured = 0;
  port_out(0x178, 0x81);
  std::uint64_t ended = tb.state().pc.live.ended;
  // One write more than the 4096 elements the buffer holds. The last interrupt must leave pointer
  // and count alone yet still be acknowledged.
  for (int i = 0; i < 4097; ++i) port_out(0x3BC, static_cast<std::uint8_t>(i));
  EXPECT_EQ(Captured, 4096);
  EXPECT_EQ(CaptOn, 0);
  EXPECT_EQ(Cptr, CAPTBUF.get() + 4096);
  EXPECT_EQ(tb.state().pc.live.ended - ended, 4097u);  // every one acknowledged
  EXPECT_EQ(tb.state().pc.live.pic[1].isr, 0);
  // The last slot must hold write 4095, data 0xFF; had write 4096 overwritten it, the data would
  // be 0x00.
  EXPECT_EQ(CAPTBUF[4095].db, 4095 & 0xFF);
}

TEST_F(FpgaTest, WithoutIscaptNoFileAndNoCaptureLines) {
  iscapt = 0;
  fpgatest();
  EXPECT_FALSE(std::filesystem::exists("fpgacapt.bin"));
  EXPECT_EQ(con.out().find("data captured"), std::string::npos);
  // The printer port line shows that the rest of the test still ran.
  EXPECT_NE(con.out().find("K278 at i="), std::string::npos);
}

TEST_F(FpgaTest, UncreatableFileIsReportedOnceAndBothStepsRun) {
  // A directory with the file's name makes creating the file fail, on any platform and without
  // changing permissions.
  std::filesystem::create_directory("fpgacapt.bin");
  fpgatest();
  std::string err = con.err();
  EXPECT_EQ(lines_with(err, "Cannot create fpgacapt.bin"), std::vector<std::string>{"Cannot create fpgacapt.bin"});
  EXPECT_NE(con.out().find("4095 data captured in I/O mode\n4095 data captured in IRQ mode\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory("fpgacapt.bin"));
}

TEST_F(FpgaTest, PrinterPortHandshake) {
  struct Case {
    const char* fault;
    const char* line;
  };
  // The number printed is the pass at which the handshake loop ended: all 256 when healthy,
  // otherwise one more than the zero-based fault index, so capt_k278=5 gives 6.
  const Case cases[] = {
      {"capt_k278=ok", "K278 at i=256"}, {"capt_k278=5", "K278 at i=6"}, {"capt_k278=0", "K278 at i=1"}};
  iscapt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    set({c.fault});
    test::CapturedConsole here;
    fpgatest();
    EXPECT_EQ(lines_with(here.out(), "K278"), std::vector<std::string>{c.line});
  }
}

TEST_F(FpgaTest, LinkInterruptLines) {
  struct Case {
    const char* fault;
    std::vector<std::string> lines;
  };
  // With a working line the first number alternates between 0 and 1. With a dead one it stays 0,
  // and the second number stays 02 from the second line on.
  const Case cases[] = {
      {"capt_irq10=ok",
       {"Link interrupt OUT 0 00", "Link interrupt OUT 1 00", "Link interrupt OUT 0 02",
        "Link interrupt OUT 1 00"}},
      {"capt_irq10=dead",
       {"Link interrupt OUT 0 00", "Link interrupt OUT 0 02", "Link interrupt OUT 0 02",
        "Link interrupt OUT 0 02"}},
  };
  iscapt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    set({c.fault});
    test::CapturedConsole here;
    fpgatest();
    EXPECT_EQ(lines_with(here.out(), "Link interrupt"), c.lines);
    // Checked for both cases: the slave mask must be restored and the adapter's output interrupt
    // disabled even when no interrupt ever arrived.
    EXPECT_EQ(tb.state().pc.live.pic[1].imr, 0xBE);
    EXPECT_EQ(tb.state().c012.live.out_ie, 0);
  }
}

// A backend that owns no vector (as the hw backend): the phases that need
// one are skipped after its message, without touching mask or FPGA.
class NoVectors final : public test::PlatformRef {
 public:
  using test::PlatformRef::PlatformRef;
  bool getvect(int n, FarPtr&) override {
    con_eprintf("no vectors: getvect %02x\n", n);
    return false;
  }
};

TEST_F(FpgaTest, RefusedVectorsSkipTheirPhases) {
  // Installing null hands back ownership of the current platform. NoVectors only refers to it, so
  // inner must stay alive until it is reinstalled below. Keep the checks in between as EXPECT: a
  // failing ASSERT would return before the platform is put back.
  auto inner = platform_install(nullptr);
  platform_install(std::make_unique<NoVectors>(*inner));
  {
    test::CapturedTrace t;
    fpgatest();
    std::string tr = t.text();
    EXPECT_EQ(tr.find("in 0xa1 "), std::string::npos);
    EXPECT_EQ(tr.find("out 0xa1 "), std::string::npos);
    EXPECT_EQ(tr.find("out 0x178 0x81"), std::string::npos);
    EXPECT_EQ(tr.find("out 0x178 0x02"), std::string::npos);
  }
  platform_install(std::move(inner));
  EXPECT_NE(con.err().find("no vectors: getvect 71\n"), std::string::npos);
  EXPECT_NE(con.err().find("no vectors: getvect 72\n"), std::string::npos);
  EXPECT_NE(con.out().find("4095 data captured in I/O mode\n"), std::string::npos);
  EXPECT_EQ(con.out().find("IRQ mode"), std::string::npos);
  EXPECT_EQ(con.out().find("Link interrupt"), std::string::npos);
  // Only the I/O half is in the file, 8190 bytes.
  EXPECT_EQ(file().size(), 2u * 4095);
}

TEST_F(FpgaTest, MissingCaptestIsABootError) {
  iscapt = 0;
  fpgatest();
  EXPECT_NE(con.out().find("Error booting DSP: c:\\kel2\\lod\\captest.lod\n\a\nError in DSP capture test\n"),
            std::string::npos)
      << con.out();
}

}  // namespace
}  // namespace kel2

namespace kel2 {
namespace {

// The loader's progress line that bootDSP prints before the test's own.
const std::string kLoaded = "Loading DSP file c:\\kel2\\lod\\captest.lod...Ok\n";

int g_once_calls = 0;
// Counts calls and returns 0, so tests can tell whether the display was requested without running
// the real OnCE test.
int once_display_stand_in(int) { return ++g_once_calls, 0; }

// Runs DSPtest5 with the real captest program. boardfiles is constructed after the base members,
// so its KEL2_DRIVE_C replaces the empty directory of FpgaTest.
struct Dsptest5 : FpgaTest {
  test::ScopedEnv boardfiles{"KEL2_DRIVE_C", std::string(KEL2_BINARY_DIR) + "/boardfiles"};
  void SetUp() override {
    // The base runs first because it sets up the board and the capture globals; the QRAM window
    // and display hook are added on top and undone in reverse order.
    FpgaTest::SetUp();
    QRAM = FarPtr{0xCC00, 0};
    g_once_calls = 0;
    OnCE_display = once_display_stand_in;
  }
  void TearDown() override {
    QRAM = FarPtr{};
    OnCE_display = testOnCE;
    FpgaTest::TearDown();
  }
};

// What captest leaves in the shared RAM for 48 bytes written four times
// each to 0x3BC: the first 128 elements, then the count modulo 256.
std::string expected_dump() {
  std::string s;
  char b[8];
  for (int m = 0; m < 128; ++m) {
    // Each byte fills four elements, so m/4 runs from 00 to 1f over the 128 shown. Offset 4 on
    // channel 1 is port 0x3BC. The count line covers all 48 * 4 = 192 elements and reads c0.
    std::snprintf(b, sizeof b, "%02x%02x ", m / 4, capt_event(4, 1, false));
    s += b;
  }
  std::snprintf(b, sizeof b, "\n%02x\n", (48 * 4) % 256);
  return s + b;
}

TEST_F(Dsptest5, PassesAndShowsTheSharedRam) {
  EXPECT_EQ(DSPtest5(), 0);
  EXPECT_EQ(con.out(), kLoaded + "Test 425553:\n" + expected_dump());
  // Capture must be switched off again when the test ends.
  EXPECT_EQ(tb.state().fpga.live.control, 0);
}

TEST_F(Dsptest5, WithoutIscaptOrWindowNoDump) {
  struct Case {
    int capt;
    FarPtr window;
  };
  // Either condition alone suppresses the dump: capture steps off with a valid window, or capture
  // steps on with a null window. The test itself passes both times.
  for (const Case& c : {Case{0, FarPtr{0xCC00, 0}}, Case{1, FarPtr{}}}) {
    iscapt = c.capt;
    QRAM = c.window;
    test::CapturedConsole here;
    test::CapturedTrace t;
    EXPECT_EQ(DSPtest5(), 0);
    EXPECT_EQ(here.out(), kLoaded + "Test 425553:\n");
    EXPECT_EQ(t.text().find("rd "), std::string::npos);  // never reads 0000:0000
  }
}

TEST_F(Dsptest5, FaultsOfCaptest) {
  struct Case {
    const char* fault;
    int once_on_error;
    std::string out_starts;
    int once_calls;
  };
  // Two kinds of failure: a wrong result prints 425554 instead of 425553 and rings the bell, while
  // a program that stalls or stays silent ends in a time-out. In both, the display is called once
  // if OnCEonerr is set and otherwise not at all.
  const Case cases[] = {
      {"dspprog_fault=captest:wrong", 0, "Test 425554:\n\a\n", 0},
      {"dspprog_fault=captest:wrong", 1, "Test 425554:\n\a\n", 1},
      {"dspprog_fault=captest:stall:0", 0, "DSP init timeout, HF=", 0},
      {"dspprog_fault=captest:silent", 1, "DSP init timeout, HF=", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " OnCEonerr=" + std::to_string(c.once_on_error));
    set({c.fault});
    OnCEonerr = c.once_on_error;
    g_once_calls = 0;
    test::CapturedConsole here;
    test::CapturedTrace t;
    EXPECT_EQ(DSPtest5(), 1);
    std::string out = here.out();
    // An ASSERT, because the substr below would throw if the output were shorter than kLoaded.
    ASSERT_EQ(out.substr(0, kLoaded.size()), kLoaded);
    out = out.substr(kLoaded.size());
    EXPECT_EQ(out.substr(0, c.out_starts.size()), c.out_starts) << out;
    EXPECT_EQ(g_once_calls, c.once_calls);
    if (c.out_starts.starts_with("DSP init")) {
      // The eight host registers only without the OnCE display, then the DSP held.
      std::size_t nl = out.find('\n');
      EXPECT_EQ(out.size() - nl - 1, c.once_on_error ? 0u : 8u * 3u + 1u) << out;
      std::string tr = t.text();
      EXPECT_NE(tr.rfind("out 0x165 0x00\n"), std::string::npos);
      if (!c.once_on_error) {
        // Starts at the last read of 0x340, so that earlier reads of that port cannot be taken for
        // the start of the dump; the other seven registers must follow in ascending order.
        std::size_t at = tr.rfind("in 0x340 ");
        ASSERT_NE(at, std::string::npos);
        for (int p = 0x341; p <= 0x347; ++p) {
          char want[16];
          std::snprintf(want, sizeof want, "in 0x%x ", p);
          std::size_t next = tr.find(want, at);
          ASSERT_NE(next, std::string::npos) << want;
          at = next;
        }
      }
    }
  }
}

// captest entering OnCE debug mode: at once, the first wait sees it; with
// @2 only the second start does.
TEST_F(Dsptest5, DebugFaultFromTheKthStart) {
  set({"dspprog_fault=captest:debug:0@2"});
  EXPECT_EQ(DSPtest5(), 0);
  EXPECT_FALSE(tb.board().dsp().in_debug());
  test::CapturedConsole here;
  test::CapturedTrace t;
  EXPECT_EQ(DSPtest5(), 1);
  // The first wait watches the OnCE status: it sees the acknowledge, rings
  // the bell and ends as a time-out.
  EXPECT_EQ(here.out().substr(0, kLoaded.size() + 23), kLoaded + "\a\nDSP init timeout, HF=") << here.out();
  EXPECT_NE(t.text().find("in 0x348 0x0c\n"), std::string::npos);
}

// With OnCEonerr the time-out goes into the real OnCE test, which stops the
// silent program and shows its state (no operator input: the view ends).
TEST_F(Dsptest5, TimeoutShowsTheOnceDisplay) {
  OnCE_display = testOnCE;
  OnCEonerr = 1;
  set({"dspprog_fault=captest:silent"});
  EXPECT_EQ(DSPtest5(), 1);
  std::string out = con.out();
  std::size_t t = out.find("DSP init timeout, HF=");
  ASSERT_NE(t, std::string::npos) << out;
  // Searching from the time-out message onward keeps dashes printed earlier from satisfying the
  // check.
  EXPECT_NE(out.find("-----", t), std::string::npos) << out;  // the register listing between dlines
  EXPECT_TRUE(std::filesystem::exists("once56.log"));
}

TEST_F(Dsptest5, FpgatestReportsAFailedCaptureTest) {
  iscapt = 0;
  set({"dspprog_fault=captest:wrong"});
  fpgatest();
  EXPECT_NE(con.out().find("Test 425554:\n\a\nError in DSP capture test\n"), std::string::npos) << con.out();
  set({"dspprog_fault=off"});
  // A fresh console, since con still holds the first run's error line. The second run must be free
  // of it, which shows the failure does not carry over between runs.
  test::CapturedConsole here;
  fpgatest();
  EXPECT_EQ(here.out().find("Error in DSP capture test"), std::string::npos);
}

}  // namespace
}  // namespace kel2
