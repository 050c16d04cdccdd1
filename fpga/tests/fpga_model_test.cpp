// The simulated FPGA, driven through its ports: clearing, the shifter's
// ready bit, the stream check, start-up, the PROM, the configured design's
// registers and the board options.
#include <string>
#include <vector>

#include "fpga/tests/fpga_test_board.h"
#include "sim/design/intel_hex.h"

namespace fpgatest {
namespace {

using kel2::port_in;
using kel2::port_out;
using kel2::sim::StreamError;

// Bit positions in the stream (first bit clocked = 0).
constexpr std::size_t kFirstFrame = ff::kLeadOnes + 4 + ff::kLengthBits + 4;
constexpr std::size_t frame_at(unsigned f) { return kFirstFrame + std::size_t{f} * ff::kFrameBits; }

void set_bit(std::vector<std::uint8_t>& s, std::size_t pos, unsigned bit) {
  std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (pos % 8));
  s[pos / 8] = static_cast<std::uint8_t>(bit ? s[pos / 8] | mask : s[pos / 8] & ~mask);
}
void flip_bit(std::vector<std::uint8_t>& s, std::size_t pos) {
  s[pos / 8] ^= static_cast<std::uint8_t>(0x80u >> (pos % 8));
}

class FpgaModel : public FpgaBoard {
 protected:
  int init() { return port_in(kel2::FPGA_INIT) & 1; }
  int done() { return port_in(kel2::FPGA_DONE) & 1; }
  void pulse() {
    port_out(kel2::FPGA_PROGRAM, 1);
    port_out(kel2::FPGA_PROGRAM, 0);
  }
  // PC mode, PROGRAM pulse, clearing over.
  void clear_for_pc() {
    kel2::fpgamodePC();
    pulse();
    kel2::delay_us(100);
    ASSERT_EQ(init(), 1);
  }
  // Sends one byte in PROM order once the shifter is free.
  void send(std::uint8_t b) {
    for (int i = 0; i < 100 && !(port_in(kel2::FPGA_DATA) & 0x80); ++i) {
    }
    port_out(kel2::FPGA_DATA, b);
  }
  // Sends stream bytes (bitstream-file order) until INIT/ERR drops; returns
  // the index of the byte after which it dropped, or the size.
  std::size_t send_stream(const std::vector<std::uint8_t>& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      send(kel2::INV[s[i]]);
      if (!init()) return i;
    }
    return s.size();
  }
};

TEST_F(FpgaModel, PowerOnClearsThenWaitsForTheStream) {
  tb_.board().power_on();
  EXPECT_EQ(init(), 0);
  kel2::delay_us(100);
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(done(), 0);
  EXPECT_EQ(port_in(kel2::FPGA_DATA), 0xFF) << "shifter free, nothing configured";
  EXPECT_EQ(port_in(kel2::FPGA_STATUS), 0xFF);
}

TEST_F(FpgaModel, ProgramHeldKeepsInitLowAndClearsTheDesign) {
  clear_for_pc();
  send_stream(design_stream());
  send(0xFF);
  ASSERT_EQ(done(), 1);
  port_out(kel2::FPGA_PROGRAM, 1);
  EXPECT_EQ(done(), 0);
  kel2::delay_ms(500);
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(port_in(kel2::FPGA_STATUS), 0xFF);
  port_out(kel2::FPGA_PROGRAM, 0);
  kel2::delay_us(98);
  EXPECT_EQ(init(), 0) << "still clearing";
  kel2::delay_us(2);
  EXPECT_EQ(init(), 1);
}

TEST_F(FpgaModel, ReadyBitTakesTheShiftTime) {
  set({"fpga_shift_ns=10000"});
  clear_for_pc();
  port_out(kel2::FPGA_DATA, 0xFF);            // at t
  EXPECT_EQ(port_in(kel2::FPGA_DATA), 0x7F);  // t + 1 us
  kel2::delay_us(7);
  EXPECT_EQ(port_in(kel2::FPGA_DATA), 0x7F);  // t + 9 us
  EXPECT_EQ(port_in(kel2::FPGA_DATA), 0xFF);  // t + 10 us
}

TEST_F(FpgaModel, WritingOverAWaitingByteCorruptsTheStream) {
  set({"fpga_shift_ns=10000"});
  clear_for_pc();
  port_out(kel2::FPGA_DATA, 0xFF);
  port_out(kel2::FPGA_DATA, 0xFF);  // waits in the holding register
  EXPECT_EQ(init(), 1);
  port_out(kel2::FPGA_DATA, 0xFF);  // over it
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(fpga().live.stream.error, StreamError::overrun);
}

TEST_F(FpgaModel, DoneNeedsTheStartupClocks) {
  clear_for_pc();
  std::vector<std::uint8_t> s = design_stream();
  ASSERT_EQ(send_stream(s), s.size());
  EXPECT_EQ(done(), 0);
  EXPECT_EQ(fpga().live.stream.stage, kel2::sim::StreamStage::startup);
  send(0xFF);
  EXPECT_EQ(done(), 1);
  EXPECT_EQ(init(), 1);
}

struct Corruption {
  const char* name;
  std::size_t pos;  // bit changed
  int value;        // bit value, or -1 to flip it
  StreamError error;
  std::size_t found_at;  // bit at which the part sees it
};

const Corruption kCorruptions[] = {
    {"preamble 0000", 10, 0, StreamError::preamble, 11},
    {"leading zero before the preamble", 3, 0, StreamError::preamble, 6},
    {"length count of another part", 35, -1, StreamError::length_count, 35},
    {"dummy bit", 37, 0, StreamError::dummy, 39},
    {"frame start bit", frame_at(0), 1, StreamError::frame_start, frame_at(0)},
    {"data bit of frame 3", frame_at(3) + 1 + 100, -1, StreamError::frame_check, frame_at(3) + 1 + 256 + 3},
    {"check bit of frame 199", frame_at(199) + 1 + 256, -1, StreamError::frame_check, frame_at(199) + 1 + 256 + 3},
    {"stop bit of frame 7", frame_at(7) + 1 + 256 + 4, 0, StreamError::frame_stop, frame_at(7) + 263},
    {"postamble", frame_at(200) + 7, 0, StreamError::postamble, frame_at(200) + 7},
};

TEST_F(FpgaModel, CorruptStreamDropsInitWhereThePartSeesIt) {
  for (const Corruption& c : kCorruptions) {
    std::vector<std::uint8_t> s = design_stream();
    if (c.value < 0) flip_bit(s, c.pos);
    else set_bit(s, c.pos, static_cast<unsigned>(c.value));
    clear_for_pc();
    EXPECT_EQ(send_stream(s), c.found_at / 8) << c.name;
    EXPECT_EQ(fpga().live.stream.error, c.error) << c.name;
    send(0xFF);
    EXPECT_EQ(init(), 0) << c.name << ": INIT/ERR stays low";
    EXPECT_EQ(done(), 0) << c.name;
  }
}

TEST_F(FpgaModel, ConfiguredDesignAnswersItsRegisters) {
  clear_for_pc();
  send_stream(design_stream());
  send(0xFF);
  ASSERT_EQ(done(), 1);
  EXPECT_EQ(port_in(kel2::FPGA_DATA), 0x21);
  EXPECT_EQ(port_in(kel2::FPGA_STATUS), 0x04);
  port_out(kel2::FPGA_DATA, 0x01);
  EXPECT_EQ(port_in(kel2::FPGA_STATUS), 0x24);
  port_out(kel2::FPGA_DATA, 0xA0);  // capture into the DSP: kept for the capture logic
  EXPECT_EQ(tb_.board().fpga().control_register(), 0xA0);
  EXPECT_EQ(port_in(kel2::FPGA_STATUS), 0x04);
  EXPECT_EQ(done(), 1) << "writes after configuration are register writes";
  // A new board object over the same state (another program) finds it so.
  kel2::sim::SimBoard again(tb_.board().store());
  EXPECT_EQ(again.inb(kel2::FPGA_DATA), 0x21);
  EXPECT_EQ(again.fpga().control_register(), 0xA0);
}

TEST_F(FpgaModel, AnotherDesignConfiguresButDoesNotAnswer) {
  ff::Design other = ff::kel2x_design();
  other.seed = 12345;
  std::vector<std::uint8_t> s = ff::build_stream(other);
  // Not the board's marker.
  std::vector<std::uint8_t> data = ff::frame_data(other);
  ASSERT_EQ(data[0], 'K');
  for (std::size_t bit = 0; bit < 8; ++bit) flip_bit(s, frame_at(0) + 1 + bit);
  // Refresh frame 0's check for the changed byte.
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < ff::kFrameDataBits; ++i) {
    std::size_t p = frame_at(0) + 1 + i;
    crc = ff::crc4_step(crc, (s[p / 8] >> (7 - p % 8)) & 1u);
  }
  for (unsigned i = 0; i < 4; ++i) set_bit(s, frame_at(0) + 1 + 256 + i, (crc >> (3 - i)) & 1u);
  clear_for_pc();
  ASSERT_EQ(send_stream(s), s.size());
  send(0xFF);
  EXPECT_EQ(done(), 1);
  EXPECT_EQ(port_in(kel2::FPGA_DATA), 0xFF);
  EXPECT_EQ(kel2::fpgaloopback(), 2);
  EXPECT_NE(tb_.board().status().find("unknown design"), std::string::npos);
}

TEST_F(FpgaModel, ModeIsSampledWhenClearingEnds) {
  set({"fpga_prom=design"});
  kel2::fpgamodePC();
  pulse();
  kel2::fpgamodePROM();  // before clearing ends: the part takes the PROM
  kel2::delay_us(100);
  port_out(kel2::FPGA_DATA, 0x00);  // the PC's bytes go nowhere
  EXPECT_EQ(init(), 1);             // 3 us after clearing ended
  // The stream and the start-up clocks at 1 MHz: DONE 52856 us after clearing.
  static_assert(ff::kStreamBytes * 8 + ff::kStartupClocks == 52856);
  kel2::delay_us(52856 - 3 - 2);
  EXPECT_EQ(done(), 0);  // at 52855 us
  EXPECT_EQ(done(), 1);  // at 52856 us
  EXPECT_EQ(port_in(kel2::FPGA_DATA), 0x21);
}

TEST_F(FpgaModel, PowerOnInPromModeLoadsThePROM) {
  set({"mode_line=follows", "fpga_prom=design"});  // 0x164 = 0 after power-on: from the PROM
  tb_.board().power_on();
  kel2::delay_ms(60);
  EXPECT_EQ(done(), 1);
  EXPECT_NE(tb_.board().status().find("configured from the PROM with the board design, version 21:04"),
            std::string::npos)
      << tb_.board().status();
}

TEST_F(FpgaModel, PromFromAFile) {
  std::string mcs = board_file("kel2x.mcs");
  set({"fpga_prom=" + mcs});
  std::vector<std::uint8_t> want = ff::to_prom_order(design_stream());
  ASSERT_EQ(fpga().opt.prom_size, want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), fpga().opt.prom.begin()));
  EXPECT_EQ(fpga().opt.prom[want.size()], 0xFF);
  EXPECT_NE(tb_.board().show_options().find("fpga_prom=/"), std::string::npos);

  std::string e;
  std::string bad = write_file("bad.mcs", {':', '0', '0', '\n'});
  EXPECT_FALSE(tb_.board().options().apply(tb_.state(), {"fpga_prom=" + bad}, e));
  EXPECT_NE(e.find("is not a PROM file"), std::string::npos) << e;
  EXPECT_FALSE(tb_.board().options().apply(tb_.state(), {"fpga_prom=" + dir_ + "/none.mcs"}, e));
  EXPECT_NE(e.find("cannot read"), std::string::npos) << e;
  EXPECT_EQ(fpga().opt.prom_size, want.size()) << "a refused file changes nothing";
  set({"fpga_prom=empty"});
  EXPECT_EQ(fpga().opt.prom_size, 0u);
}

TEST_F(FpgaModel, InitDropOption) {
  std::string e;
  EXPECT_TRUE(tb_.board().options().apply(tb_.state(), {"fpga_init_drop=0x10"}, e));
  EXPECT_EQ(fpga().opt.init_drop_at, 16u);
  EXPECT_TRUE(tb_.board().options().apply(tb_.state(), {"fpga_init_drop=7"}, e));
  EXPECT_EQ(fpga().opt.init_drop_at, 7u);
  EXPECT_FALSE(tb_.board().options().apply(tb_.state(), {"fpga_init_drop=ten"}, e));
  EXPECT_TRUE(tb_.board().options().apply(tb_.state(), {"fpga_init_drop=off"}, e));
  EXPECT_EQ(fpga().opt.init_drop_at, kel2::sim::kFpgaNoByte);
}

TEST_F(FpgaModel, TwoBoardsAreIndependent) {
  clear_for_pc();
  send_stream(design_stream());
  send(0xFF);
  ASSERT_EQ(done(), 1);
  kel2::sim::ScopedTestBoard other;
  EXPECT_EQ(kel2::port_in(kel2::FPGA_DONE) & 1, 0);
}

}  // namespace
}  // namespace fpgatest
