// The three ways to the configured board design: the bitstream file, the
// table BITTAB built from the PROM file, and the PROM holding the PROM file,
// each on a fresh board, all give the same design and version.
#include <string>

#include "fpga/fpgabits.h"
#include "fpga/tests/fpga_test_board.h"

namespace fpgatest {
namespace {

struct Configured {
  std::uint32_t design_crc;
  bool kel2;
  std::uint8_t v178, v179;
  int loopback;
  friend bool operator==(const Configured&, const Configured&) = default;
};

class RoundTrip : public FpgaBoard {
 protected:
  Configured result() {
    const auto& l = fpga().live;
    EXPECT_EQ(kel2::port_in(kel2::FPGA_DONE) & 1, 1);
    Configured c{l.design_crc, l.kel2_design != 0, 0, 0, kel2::fpgaloopback()};
    kel2::fpgamodePC();
    c.v179 = kel2::port_in(kel2::FPGA_STATUS);
    c.v178 = kel2::port_in(kel2::FPGA_DATA);
    return c;
  }
};

Configured board_design() {
  std::vector<std::uint8_t> data = ff::frame_data(ff::kel2x_design());
  return Configured{ff::crc32_update(0, data), true, 0x21, 0x04, 0};
}

TEST_F(RoundTrip, FromTheBitstreamFile) {
  kel2::fpgamodePC();
  ASSERT_EQ(kel2::fpgaconfPC(board_file("kel2x.bit").c_str()), 0) << out();
  EXPECT_EQ(result(), board_design());
}

TEST_F(RoundTrip, FromTheBuiltInTable) {
  // The table is the PROM file's content: the stream in PROM order.
  std::vector<std::uint8_t> prom = ff::to_prom_order(design_stream());
  ASSERT_EQ(kel2::FPGABITS_size, prom.size());
  EXPECT_TRUE(std::equal(prom.begin(), prom.end(), kel2::FPGABITS));
  EXPECT_EQ(kel2::FPGABITS[0], 0xFF);
  kel2::fpgamodePC();
  ASSERT_EQ(kel2::fpgaconfTAB(), 0) << out();
  EXPECT_EQ(result(), board_design());
}

TEST_F(RoundTrip, FromThePROMHoldingThePromFile) {
  set({"fpga_prom=" + board_file("kel2x.mcs")});
  kel2::fpgamodePROM();
  ASSERT_EQ(kel2::fpgaconfPROM(), 0) << out();
  EXPECT_EQ(result(), board_design());
}

TEST_F(RoundTrip, FromTheBoardTestProgramsLoaders) {
  setenv("KEL2_DRIVE_C", (std::string(KEL2_BINARY_DIR) + "/boardfiles").c_str(), 1);
  kel2::fpgamodePC();
  ASSERT_EQ(kel2::keltest::fpgaconfPC(), 0) << out();
  unsetenv("KEL2_DRIVE_C");
  EXPECT_EQ(result(), board_design());
  set({"fpga_prom=design"});
  kel2::fpgamodePROM();
  ASSERT_EQ(kel2::keltest::fpgaconfPROM(), 0) << out();
  EXPECT_EQ(result(), board_design());
}

}  // namespace
}  // namespace fpgatest
