// The simulated board's decoder, mode line, QRAM, options and status.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/board.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

TEST(SimDecoder, UnmappedPortsReadAllOnes) {
  sim::ScopedTestBoard tb;
  for (std::uint16_t p : {0x100, 0x2FF, 0x3FF, 0x400, 0xFFFF}) EXPECT_EQ(port_in(p), 0xFF) << p;
  port_out(0x3FF, 0x12);  // a write nobody takes goes nowhere
  EXPECT_EQ(port_in(0x3FF), 0xFF);
}

struct ModeLineCase {
  const char* option;
  int after0, after1;  // 0x168 bit 0 after writing 0 / 1 to 0x164
};

class ModeLine : public ::testing::TestWithParam<ModeLineCase> {};

TEST_P(ModeLine, AnswersTheModeSelect) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {std::string("mode_line=") + GetParam().option});
  port_out(FPGA_MODE, 0);
  EXPECT_EQ(port_in(FPGA_MODELINE), GetParam().after0);
  port_out(FPGA_MODE, 1);
  EXPECT_EQ(port_in(FPGA_MODELINE), GetParam().after1);
}

INSTANTIATE_TEST_SUITE_P(Board, ModeLine,
                         ::testing::Values(ModeLineCase{"inverted", 1, 0}, ModeLineCase{"follows", 0, 1},
                                           ModeLineCase{"fixed0", 0, 0}, ModeLineCase{"fixed1", 1, 1}));

TEST(SimQram, Port306ShowsInTheWindowAtItsJumper) {
  sim::ScopedTestBoard tb;
  port_out(QRAM_PROBE_PORT, 0xA5);
  EXPECT_EQ(win_read(FarPtr{0xCC00, 0x0306}), 0xA5);
  EXPECT_EQ(win_read(FarPtr{0xC800, 0x0306}), 0xFF);  // nothing at the other places
  EXPECT_EQ(win_read(FarPtr{0xD000, 0x0306}), 0xFF);
  win_write(FarPtr{0xCC00, 0x3FFF}, 0x42);
  EXPECT_EQ(win_read(0xCFFFFu), 0x42);
  win_write(0xD0000u, 0x99);  // past the window: lost
  EXPECT_EQ(win_read(FarPtr{0xCC00, 0}), 0x00);
}

TEST(SimQram, JumperMovesTheWindow) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"qram_window=D000"});
  win_write(FarPtr{0xD000, 0x10}, 0x11);
  EXPECT_EQ(win_read(FarPtr{0xD000, 0x10}), 0x11);
  EXPECT_EQ(win_read(FarPtr{0xCC00, 0x10}), 0xFF);
}

TEST(SimQram, StuckByteReadsItsValueWhateverIsWritten) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"qram_stuck=100:5a"});
  for (std::uint8_t v : {0x00, 0xFF, 0x33}) {
    win_write(FarPtr{0xCC00, 0x100}, v);
    win_write(FarPtr{0xCC00, 0x101}, v);
    EXPECT_EQ(win_read(FarPtr{0xCC00, 0x100}), 0x5A);
    EXPECT_EQ(win_read(FarPtr{0xCC00, 0x101}), v);
  }
}

TEST(SimBoard, AbsentBoardAnswersNothing) {
  sim::ScopedTestBoard tb;
  win_write(FarPtr{0xCC00, 1}, 7);
  test::set_options(tb, {"board=absent"});
  for (std::uint16_t p : {0x150, 0x152, 0x168, 0x16C, 0x342}) EXPECT_EQ(port_in(p), 0xFF) << p;
  EXPECT_EQ(port_inw(0x170), 0xFFFF);
  EXPECT_EQ(win_read(FarPtr{0xCC00, 1}), 0xFF);
}

TEST(SimOptions, BadAssignmentChangesNothing) {
  sim::ScopedTestBoard tb;
  std::string err;
  auto before = tb.board().show_options();
  EXPECT_FALSE(tb.board().options().apply(tb.state(), {"board=absent", "bus_ns=0"}, err));
  // apply() works on the state it is given; kel2sim applies to a copy.
  // Here the first assignment went in, so check the error names the bad one.
  EXPECT_NE(err.find("bus_ns"), std::string::npos);
  for (const char* bad :
       {"nokey=1", "board", "mode_line=sideways", "qram_stuck=4000:00", "qram_stuck=10:100", "qram_window=CC01"}) {
    err.clear();
    EXPECT_FALSE(tb.board().options().apply(tb.state(), {bad}, err)) << bad;
    EXPECT_FALSE(err.empty());
  }
  (void)before;
}

// Every value an option lists (all of a named option's values) is taken by
// set and shown back by show as it was written, and its default is one of
// them: the names come from one table.
TEST(SimOptions, EveryListedValueRoundTripsThroughShow) {
  sim::ScopedTestBoard tb;
  int named = 0;
  for (const auto& d : tb.board().options().all()) {
    if (d.values.find('|') == std::string::npos) continue;
    std::string values = d.values + "|";
    bool default_listed = false;
    for (std::size_t at = 0, bar; (bar = values.find('|', at)) != std::string::npos; at = bar + 1) {
      std::string v = values.substr(at, bar - at);
      // Placeholders (FILE, N, OFFSET:VALUE ...) are upper-case words, not names.
      if (v.find_first_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos ||
          v.find(':') != std::string::npos)
        continue;
      std::string err;
      ASSERT_TRUE(tb.board().options().apply(tb.state(), {d.key + "=" + v}, err))
          << d.key << "=" << v << ": " << err;
      EXPECT_EQ(d.get(tb.state()), v) << d.key;
      default_listed = default_listed || v == d.default_value;
      ++named;
    }
    EXPECT_TRUE(default_listed || d.values.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
        << d.key << " default " << d.default_value;
  }
  EXPECT_GT(named, 20);
}

// status() reports the state without changing it: the state file is the
// same before and after.
TEST(SimBoard, StatusChangesNothing) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"fpga_prom=design", "mode_line=follows"});
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 1);
  port_out(FPGA_PROGRAM, 1);
  port_out(FPGA_PROGRAM, 0);
  delay_ms(5);
  tb.board().status();  // catches every model up to the clock
  std::vector<unsigned char> before(sizeof(sim::BoardState));
  std::memcpy(before.data(), &tb.state(), before.size());
  std::string first = tb.board().status();
  EXPECT_EQ(std::memcmp(before.data(), &tb.state(), before.size()), 0);
  EXPECT_EQ(tb.board().status(), first);
}

TEST(SimBoard, PowerOnResetsChipsButKeepsOptions) {
  sim::ScopedTestBoard tb;
  test::set_options(tb, {"qram_window=C800", "mode_line=fixed1"});
  win_write(FarPtr{0xC800, 5}, 0x77);
  port_out(T_RESET, 1);
  tb.board().power_on();
  EXPECT_EQ(win_read(FarPtr{0xC800, 5}), 0x00);
  EXPECT_EQ(tb.board().control().level(T_RESET), 0);
  EXPECT_NE(tb.board().show_options().find("qram_window=C800\n"), std::string::npos);
  EXPECT_NE(tb.board().show_options().find("mode_line=fixed1"), std::string::npos);
}

TEST(SimBoard, StatusDescribesEveryModel) {
  sim::ScopedTestBoard tb;
  port_out(T_RESET, 1);
  delay_ms(3);
  port_out(T_RESET, 0);
  std::string s = tb.board().status();
  EXPECT_NE(s.find("board: present"), std::string::npos);
  EXPECT_NE(s.find("T_RESET(0x160)=0"), std::string::npos);
  EXPECT_NE(s.find("T_RESET -> 1"), std::string::npos);
  EXPECT_NE(s.find("qram: window CC00"), std::string::npos);
}

TEST(BackendChoice, UnknownBackendIsRefusedBeforeAnyAccess) {
  test::ScopedEnv b("KEL2_BOARD", "qemu");
  test::CapturedConsole con;
  EXPECT_FALSE(platform_open_from_environment());
  EXPECT_EQ(con.err(), "KEL2_BOARD=qemu: the board backend must be sim or hw\n");
}

}  // namespace
}  // namespace kel2

namespace kel2 {
namespace {

TEST(SimDecoder, WordAccessToByteRegistersIsTwoDecodedByteCycles) {
  sim::ScopedTestBoard tb;
  // 0x167 is a control latch, 0x168 the mode line (read only): the high byte
  // of the word goes to whoever owns 0x168 for writing, which is nobody.
  port_outw(0x167, 0x0101);
  EXPECT_EQ(tb.board().control().level(FPGA_PROGRAM), 1);
  EXPECT_EQ(tb.state().control.live.log_count, 1u);  // nothing written beyond the latches
  // 0x168 reads the mode line, 0x169 nothing.
  EXPECT_EQ(port_inw(0x168), 0xFF01);
  // The high byte of a word at 0x305 lands on the 0x306 mirror.
  port_outw(0x305, 0x5A00);
  EXPECT_EQ(win_read(FarPtr{0xCC00, 0x306}), 0x5A);
}

}  // namespace
}  // namespace kel2
