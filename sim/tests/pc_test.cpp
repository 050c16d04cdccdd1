// The simulated PC: its interrupt controllers, vectors, memory and the
// delivery of interrupts into the running program, driven through the
// platform operations as programs use them.
#include <gtest/gtest.h>

#include <string>

#include "board/platform.h"
#include "sim/models/pc.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2::sim {
namespace {

int g_calls = 0;
bool g_flag_seen_on = false;
std::uint8_t g_isr_seen = 0;

// An IRQ 9 handler as the programs write one: it reads the controller and
// sends both EOIs.
void eoi_handler() {
  ++g_calls;
  g_isr_seen = port_in(0xA0);  // OCW3 left at IRR by default: read ISR below
  port_out(0x20, 0x20);
  port_out(0xA0, 0x20);
}

// A handler that never ends its interrupt.
void silent_handler() { ++g_calls; }

struct PcFixture : ::testing::Test {
  ScopedTestBoard tb;
  Pc& pc() { return tb.board().pc(); }
  void SetUp() override { g_calls = 0, g_flag_seen_on = false, g_isr_seen = 0; }
  FarPtr image(std::uint16_t off) {
    FarPtr p;
    EXPECT_TRUE(psp(p));
    return FarPtr{p.seg, off};
  }
};

TEST_F(PcFixture, PowerOnLeavesTheMasksAndVectorsAsABiosDoes) {
  EXPECT_EQ(port_in(0x21), 0xB8);
  EXPECT_EQ(port_in(0xA1), 0xBE);  // IRQ 9 and 10 masked, RTC and disk open
  test::CapturedTrace t;
  FarPtr v;
  ASSERT_TRUE(getvect(0x71, v));
  ASSERT_TRUE(getvect(0x72, v));
  EXPECT_EQ(t.text(), "getvect 71 f000:e987\ngetvect 72 f000:e98f\n");
  FarPtr p;
  ASSERT_TRUE(psp(p));
  EXPECT_EQ(p, (FarPtr{kFirstPspSeg, 0}));
  std::uint8_t b = 0;
  ASSERT_TRUE(peekb(p, b));
  EXPECT_EQ(b, 0xCD);  // the PSP starts with INT 20h
}

TEST_F(PcFixture, VectorsAreTheFirstKilobyteOfMemory) {
  test::CapturedTrace t;
  ASSERT_TRUE(setvect(0x71, FarPtr{0x1000, 0x0200}));
  std::uint8_t bytes[4];
  for (unsigned i = 0; i < 4; ++i) ASSERT_TRUE(peekb(FarPtr{0, static_cast<std::uint16_t>(0x1C4 + i)}, bytes[i]));
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes[3], 0x10);
  ASSERT_TRUE(pokeb(FarPtr{0x1000, 0x0101}, 0x32));
  EXPECT_EQ(t.text(),
            "setvect 71 1000:0200\npeek 0000:01c4 0x00\npeek 0000:01c5 0x02\npeek 0000:01c6 0x00\n"
            "peek 0000:01c7 0x10\npoke 1000:0101 0x32\n");
}

TEST_F(PcFixture, CmosIndexReadsBackWithTheNmiBit) {
  port_out(0x70, 0x8F);
  EXPECT_EQ(port_in(0x70), 0x8F);
  port_out(0x71, 0x5A);
  port_out(0x70, 0x0F);
  EXPECT_EQ(port_in(0x71), 0x5A);  // same CMOS byte, NMI back on
}

// Which request the CPU takes, from the controllers' registers.
TEST_F(PcFixture, FixedPriorityMaskingAndInService) {
  struct Case {
    const char* what;
    std::uint8_t master_imr, slave_imr, master_isr, slave_isr;
    std::vector<int> raised;
    int taken;
  };
  const Case cases[] = {
      {"IRQ 9 masked", 0xB8, 0xBE, 0, 0, {9}, -1},
      {"IRQ 9 open", 0xB8, 0xBC, 0, 0, {9}, 9},
      {"9 before 10", 0xB8, 0xB8, 0, 0, {10, 9}, 9},
      {"cascade masked", 0xBC, 0xB8, 0, 0, {9}, -1},
      {"master IRQ 1 before the slave", 0xB8, 0xB8, 0, 0, {9, 1}, 1},
      {"9 in service blocks 10", 0xB8, 0xB8, 0x04, 0x02, {10}, -1},
      // Fully nested mode without the special form: the master's IRQ 2 in
      // service holds back every slave request, even a higher one.
      {"10 in service holds 9 back", 0xB8, 0xB8, 0x04, 0x04, {9}, -1},
      {"master IRQ 1 in service blocks the slave", 0xB8, 0xB8, 0x02, 0, {9}, -1},
      {"master IRQ 3 in service lets the slave", 0xB0, 0xB8, 0x08, 0, {9}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tb.board().power_on();
    auto& l = tb.state().pc.live;
    l.pic[0].imr = c.master_imr, l.pic[1].imr = c.slave_imr;
    l.pic[0].isr = c.master_isr, l.pic[1].isr = c.slave_isr;
    for (int irq : c.raised) pc().pulse(irq);
    EXPECT_EQ(pc().pending(), c.taken);
  }
}

TEST_F(PcFixture, ALineHeldHighRequestsOnce) {
  tb.state().pc.live.pic[1].imr = 0xB8;
  pc().set_line(10, 1);
  ASSERT_EQ(pc().pending(), 10);
  pc().acknowledge(10);
  pc().bios_eoi(10);
  pc().set_line(10, 1);  // still high: no new edge
  EXPECT_EQ(pc().pending(), -1);
  pc().set_line(10, 0);
  pc().set_line(10, 1);
  EXPECT_EQ(pc().pending(), 10);
}

TEST_F(PcFixture, NonSpecificEoiEndsTheHighestInService) {
  auto& s = tb.state().pc.live.pic[1];
  s.isr = 0x06;
  port_out(0xA0, 0x20);
  EXPECT_EQ(s.isr, 0x04);
  port_out(0xA0, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(port_in(0xA0), 0x04);
  port_out(0xA0, 0x0A);
  pc().pulse(10);
  EXPECT_EQ(port_in(0xA0), 0x04);  // IRR: IRQ 10 requested (masked)
}

TEST_F(PcFixture, InitialisationSetsTheVectorBase) {
  port_out(0xA0, 0x11);  // ICW1 with ICW4
  port_out(0xA1, 0x78);
  port_out(0xA1, 0x02);
  port_out(0xA1, 0x01);
  EXPECT_EQ(port_in(0xA1), 0x00);  // mask cleared by ICW1
  EXPECT_EQ(pc().vector_of(9), 0x79);
}

TEST_F(PcFixture, BiosDefaultSendsTheEois) {
  struct Case {
    int irq;
    const char* taken;
  };
  for (const Case& c : {Case{8, "int 70\n"}, Case{9, "int 71\n"}, Case{10, "int 72\n"}, Case{1, "int 09\n"}}) {
    SCOPED_TRACE(c.irq);
    port_out(0xA1, 0xB8);
    pc().pulse(c.irq);
    test::CapturedTrace t;
    port_in(0x21);
    EXPECT_EQ(t.text(), std::string("in 0x21 0xb8\n") + c.taken + "iret\n");
    EXPECT_EQ(tb.state().pc.live.pic[0].isr, 0);
    EXPECT_EQ(tb.state().pc.live.pic[1].isr, 0);
  }
}

Pc* g_pc = nullptr;
int g_nested_seen = 0;
void raising_handler() {
  ++g_calls;
  g_pc->pulse(10);
  port_in(0x21);  // the flag is off: IRQ 10 must wait for the return
  g_nested_seen = g_calls;
  port_out(0x20, 0x20);
  port_out(0xA0, 0x20);
}
void plain_handler() {
  ++g_calls;
  port_out(0x20, 0x20);
  port_out(0xA0, 0x20);
}

TEST_F(PcFixture, ARequestDuringAHandlerWaitsForItsReturn) {
  g_pc = &pc();
  FarPtr h9 = image(0x200), h10 = image(0x240);
  ASSERT_TRUE(bind_handler(h9, raising_handler));
  ASSERT_TRUE(bind_handler(h10, plain_handler));
  ASSERT_TRUE(setvect(0x71, h9));
  ASSERT_TRUE(setvect(0x72, h10));
  port_out(0xA1, 0xB8);
  pc().pulse(9);
  test::CapturedTrace t;
  port_in(0x21);
  EXPECT_EQ(g_nested_seen, 1);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(t.text(),
            "in 0x21 0xb8\nint 71\nin 0x21 0xb8\nout 0x20 0x20\nout 0xa0 0x20\niret\n"
            "int 72\nout 0x20 0x20\nout 0xa0 0x20\niret\n");
}

TEST_F(PcFixture, BoundHandlerRunsWithTheFlagOffAndReturns) {
  FarPtr entry = image(0x200);
  ASSERT_TRUE(bind_handler(entry, eoi_handler));
  ASSERT_TRUE(setvect(0x71, entry));
  port_out(0xA1, 0xBC);
  irq_off();
  pc().pulse(9);
  test::CapturedTrace t;
  port_in(0x21);
  EXPECT_EQ(g_calls, 0);  // the flag is off: nothing is taken
  irq_on();
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(t.text(), "in 0x21 0xb8\nsti\nint 71\nin 0xa0 0x00\nout 0x20 0x20\nout 0xa0 0x20\niret\n");
  EXPECT_EQ(tb.state().pc.live.pic[1].isr, 0);
}

TEST_F(PcFixture, AHandlerThatSendsNoEoiBlocksTheNext) {
  FarPtr entry = image(0x300);
  ASSERT_TRUE(bind_handler(entry, silent_handler));
  ASSERT_TRUE(setvect(0x71, entry));
  port_out(0xA1, 0xBC);
  pc().pulse(9);
  port_in(0x21);
  pc().pulse(9);
  port_in(0x21);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(tb.state().pc.live.pic[1].isr, 0x02);
  EXPECT_EQ(tb.state().pc.live.pic[1].irr, 0x02);
}

TEST_F(PcFixture, BindingOutsideTheImageIsRefused) {
  test::CapturedConsole con;
  EXPECT_FALSE(bind_handler(FarPtr{0x9000, 0}, eoi_handler));
  EXPECT_NE(con.err().find("bind_handler: 9000:0000"), std::string::npos);
}

// A program that ended with its handler installed leaves the vector
// pointing into freed memory: the next interrupt is taken, never ended.
TEST(PcRuns, VectorIntoAnEndedProgramStaysInServiceUntilPowerOn) {
  test::TempDir dir;
  std::string error;
  auto store = StateStore::open(dir.path(), initialise_board_state, error);
  ASSERT_TRUE(store) << error;
  SimBoard board(*store);
  {
    auto first = make_sim_platform(board);
    FarPtr p;
    ASSERT_TRUE(first->psp(p));
    ASSERT_TRUE(first->bind_handler(FarPtr{p.seg, 0x200}, eoi_handler));
    ASSERT_TRUE(first->setvect(0x71, FarPtr{p.seg, 0x200}));
    first->outb(0xA1, 0xBC);
  }  // ends without restoring the vector
  g_calls = 0;
  auto second = make_sim_platform(board);
  auto old = platform_install(std::move(second));
  {
    StoreLock l(*store);
    std::string st = board.status();
    EXPECT_NE(st.find("pc: vector 71 1000:0200 freed memory"), std::string::npos) << st;
  }
  board.pc().pulse(9);
  {
    test::CapturedTrace t;
    port_in(0x21);
    board.pc().pulse(9);
    port_in(0x21);
    EXPECT_EQ(t.text(), "in 0x21 0xb8\nint 71\nin 0x21 0xb8\n");
  }
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(board.state().pc.live.pic[1].isr, 0x02);
  EXPECT_EQ(board.state().pc.live.never_ended, 1u);
  board.power_on();
  EXPECT_EQ(board.state().pc.live.pic[1].isr, 0x00);
  platform_install(std::move(old));
}

// keep ends the program and leaves its image: the next program's PSP lies
// above it.
TEST(PcRuns, KeepStaysResidentAndEndsTheProgram) {
  test::TempDir dir;
  auto open_board = [&](std::unique_ptr<StateStore>& store) {
    std::string error;
    store = StateStore::open(dir.path(), initialise_board_state, error);
    return std::make_unique<SimBoard>(*store);
  };
  EXPECT_EXIT(
      {
        std::unique_ptr<StateStore> store;
        auto board = open_board(store);
        platform_install(make_sim_platform(*board));
        keep(0x2F, 3);
      },
      ::testing::ExitedWithCode(3), "");
  std::unique_ptr<StateStore> store;
  auto board = open_board(store);
  auto p = make_sim_platform(*board);
  FarPtr next;
  ASSERT_TRUE(p->psp(next));
  EXPECT_EQ(next.seg, kFirstPspSeg + 0x2F);
  const PcRun& kept = board->pc().run(0);
  EXPECT_EQ(kept.resident, 1u);
  EXPECT_EQ(kept.psp_seg, kFirstPspSeg);
  EXPECT_EQ(kept.paragraphs, 0x2F);
}

TEST(PcRuns, EachRunGetsItsPspAboveResidentImages) {
  auto store = StateStore::in_memory(initialise_board_state);
  SimBoard board(*store);
  Pc& pc = board.pc();
  int a = pc.start_run(::getpid());
  pc.end_run(a, true, 0x2F);  // kept resident
  int b = pc.start_run(::getpid());
  EXPECT_EQ(pc.run(a).psp_seg, kFirstPspSeg);
  EXPECT_EQ(pc.run(b).psp_seg, kFirstPspSeg + 0x2F);
  pc.end_run(b, false, 0);
  int c = pc.start_run(::getpid());
  EXPECT_EQ(pc.run(c).psp_seg, kFirstPspSeg + 0x2F);  // b's memory is free again
  int slot = -1;
  bool in_image = false;
  std::uint32_t entry = std::uint32_t{kFirstPspSeg} * 16 + 0x105;
  EXPECT_EQ(pc.owner(entry, slot, &in_image), PcOwner::freed);  // in the image, but no handler
  EXPECT_TRUE(in_image);
  EXPECT_TRUE(pc.add_handler(a, entry));
  EXPECT_FALSE(pc.add_handler(a, entry + 0x2F * 16));  // beyond the kept paragraphs
  EXPECT_EQ(pc.owner(entry, slot), PcOwner::run);
  EXPECT_EQ(slot, a);
  EXPECT_EQ(pc.owner(0xFE987, slot), PcOwner::bios);
}

}  // namespace
}  // namespace kel2::sim
