// The port interface at 0x300-0x307 and KELTEST's DSP test programs, driven
// through the ports: the latches and their status bits, the reset by FPGA
// control bit 3, the QRAM probe mirror, m401test's answers and faults, the
// memory tests' reports on the simulated memories, the IVR fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/regs.h"
#include "dsp/lodfile.h"
#include "sim/models/dsp_host.h"
#include "sim/programs/captest.h"
#include "sim/programs/test_programs.h"
#include "sim/sim_platform.h"
#include "sim/tests/host_bootstrap.h"

namespace kel2::sim {
namespace {

class Ports : public ::testing::Test {
 protected:
  SimBoard& b() { return tb_.board(); }
  void design() {
    auto& f = tb_.state().fpga.live;
    f.phase = FpgaPhase::done;
    f.kel2_design = 1;
  }
  void set(const std::string& assignment) {
    std::string err;
    ASSERT_TRUE(b().options().apply(tb_.state(), {assignment}, err)) << err;
  }
  // Boots the shipped program of that code (its .lod from the build's
  // board files) through the host bootstrap, all 512 words.
  void start(std::uint32_t code) {
    const char* name = code == kM401testCode ? "M401TEST" : code == kMemtest1Code ? "MEMTEST1" : "MEMTEST2";
    DspImage image{};
    ASSERT_EQ(load56(std::string(KEL2_BINARY_DIR "/boardfiles/KEL2/LOD/") + name + ".LOD", image, LoadOk::omit),
              0);
    host_boot(b(), image);
  }
  // The next word from the DSP, or -1 when none comes within 200000 polls
  // (the memory tests take some 40 ms before their first).
  std::int64_t word() {
    for (int i = 0; i < 200000; ++i)
      if (b().inb(HOST_ISR) & 0x01) {
        std::uint32_t h = b().inb(HOST_TXH), m = b().inb(HOST_TXM), l = b().inb(HOST_TXL);
        return h << 16 | m << 8 | l;
      }
    return -1;
  }
  std::vector<std::int64_t> words(int n) {
    std::vector<std::int64_t> v;
    for (int i = 0; i < n; ++i) v.push_back(word());
    return v;
  }
  // Polls pair j's status until bit 7 clears (a byte to read); -1 when not.
  int answer(int j) {
    const auto st = static_cast<std::uint16_t>(DSPIO_FIRST + 2 * j + 1);
    for (int i = 0; i < 1000; ++i)
      if (!(b().inb(st) & 0x80)) return b().inb(static_cast<std::uint16_t>(st - 1));
    return -1;
  }
  ScopedTestBoard tb_;
};

TEST_F(Ports, WithoutTheDesignThePortsReadFfAndWritesVanish) {
  for (std::uint16_t p = DSPIO_FIRST; p <= DSPIO_LAST; ++p) EXPECT_EQ(b().inb(p), 0xFF) << p;
  b().outb(0x300, 0x12);
  design();
  EXPECT_EQ(b().inb(0x301), 0x80);  // the write before did not land
}

TEST_F(Ports, TheLatchTowardTheDspFillsAndLosesBytesWhileFull) {
  design();
  EXPECT_EQ(b().inb(0x303), 0x80);  // empty both ways
  b().outb(0x302, 0x11);
  EXPECT_EQ(b().inb(0x303), 0xC0);  // cannot take a byte, none to read
  b().outb(0x303, 0x22);            // lost: the latch is full
  EXPECT_EQ(tb_.state().keltest.ports.live.lost, 1u);
  EXPECT_EQ(tb_.state().keltest.ports.live.pair[1].to_dsp, 0x11);
  EXPECT_EQ(b().inb(0x301), 0x80);  // the other pairs are their own
}

TEST_F(Ports, M401testAnswersDataInvertedAndCommandsWithTheAcknowledge) {
  design();
  start(kM401testCode);
  EXPECT_EQ(words(4), (std::vector<std::int64_t>{kM401Version, 0xF00000, 0x000000, 0xF00000}));
  for (int j = 0; j < 4; ++j) {
    const auto p = static_cast<std::uint16_t>(DSPIO_FIRST + 2 * j);
    b().outb(p, static_cast<std::uint8_t>(0x35 + j));
    EXPECT_EQ(answer(j), static_cast<std::uint8_t>(~(0x35 + j))) << j;
    EXPECT_EQ(b().inb(static_cast<std::uint16_t>(p + 1)), 0x80);  // taken: empty again
    b().outb(static_cast<std::uint16_t>(p + 1), 0x3F);
    EXPECT_EQ(answer(j), 0xFE) << j;
  }
}

TEST_F(Ports, EachM401FaultHitsItsPairOnly) {
  struct Case {
    const char* fault;
    int data_answer, command_answer;  // on pair 2; -1 = none
    std::uint8_t status_after;        // pair 2's status after the data byte
  };
  const Case cases[] = {
      {"m401_fault=2:notake", -1, -1, 0xC0},
      {"m401_fault=2:noanswer", -1, -1, 0x80},
      {"m401_fault=2:baddata", 0x5A, 0xFE, 0x80},
      {"m401_fault=2:noack", 0xA5, 0xFF, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    set(c.fault);
    design();
    start(kM401testCode);
    words(4);
    b().outb(0x300, 0x5A);
    EXPECT_EQ(answer(0), 0xA5);  // pair 0 unharmed
    b().outb(0x304, 0x5A);
    EXPECT_EQ(answer(2), c.data_answer);
    EXPECT_EQ(b().inb(0x305), c.status_after);
    b().outb(0x305, 0x01);
    if (c.command_answer >= 0) {
      EXPECT_EQ(answer(2), c.command_answer);
    }
    b().outb(FPGA_DATA, 0x08);  // clears the latches for the next case
    b().outb(FPGA_DATA, 0x00);
  }
}

TEST_F(Ports, ControlBit3HoldsTheInterfaceInReset) {
  design();
  b().outb(0x300, 0x77);
  b().outb(FPGA_DATA, 0x08);
  EXPECT_EQ(b().inb(0x301), 0x80);
  EXPECT_EQ(b().inb(0x300), 0x00);
  b().outb(0x300, 0x66);  // vanishes while held
  b().outb(FPGA_DATA, 0x00);
  EXPECT_EQ(b().inb(0x301), 0x80);  // the byte before the reset is gone too
}

TEST_F(Ports, Port306IsMirroredIntoTheQramWithOrWithoutTheDesign) {
  b().outb(QRAM_PROBE_PORT, 0x5A);
  EXPECT_EQ(b().qram().local_read(QRAM_PROBE_OFFSET), 0x5A);
  design();
  b().outb(QRAM_PROBE_PORT, 0xA5);
  EXPECT_EQ(b().qram().local_read(QRAM_PROBE_OFFSET), 0xA5);
  EXPECT_EQ(b().inb(0x307), 0xC0);  // and it is pair 3's data port
  set("qram_probe=dead");
  b().outb(QRAM_PROBE_PORT, 0x11);
  EXPECT_EQ(b().qram().local_read(QRAM_PROBE_OFFSET), 0xA5);
}

TEST_F(Ports, MemtestsReportADeadWordInItsAreaAndTheFlashId) {
  for (auto [code, stuck, area] :
       {std::tuple{kMemtest1Code, "dsp_ram_stuck=x:0010", 0}, std::tuple{kMemtest2Code, "dsp_ram_stuck=y:0080", 1},
        std::tuple{kMemtest1Code, "dsp_ram_stuck=p:8000", 2},
        std::tuple{kMemtest2Code, "dsp_ram_stuck=y:3fff", 3}}) {
    SCOPED_TRACE(stuck);
    set(stuck);
    start(code);
    std::vector<std::int64_t> w = words(11);
    for (int a = 0; a < 4; ++a) {
      EXPECT_EQ(w[2 * a], a == area ? 1 : 0) << a;
      const std::int64_t first = tb_.state().dsp.opt.ram_stuck & 0xFFFF;
      EXPECT_EQ(w[2 * a + 1], a == area ? first : 0) << a;
    }
    EXPECT_EQ(std::vector<std::int64_t>(w.begin() + 8, w.end()), (std::vector<std::int64_t>{0x01, 0x20, 0x00}));
  }
  set("dsp_ram_stuck=off");
  start(kMemtest2Code);
  EXPECT_EQ(words(8), std::vector<std::int64_t>(8, 0));
  EXPECT_EQ(b().dsp().peek(DspSpace::Y, 0x3FFF), ~0x3FFFu & 0xFFFFFF);  // what the test left
}

TEST_F(Ports, AStuckIvrBitReadsZero) {
  b().outb(DSP_RUN, 1);
  set("dsp_ivr_stuck=2");
  b().outb(HOST_IVR, 0xFF);
  EXPECT_EQ(b().inb(HOST_IVR), 0xFB);
  set("dsp_ivr_stuck=off");
  EXPECT_EQ(b().inb(HOST_IVR), 0xFF);
}

TEST_F(Ports, BadFaultValuesAreRefused) {
  for (const char* bad : {"dsp_ivr_stuck=8", "dsp_ivr_stuck=x", "dsp_ram_stuck=z:10", "dsp_ram_stuck=x:10000",
                          "dsp_ram_stuck=x10", "m401_fault=4:notake", "m401_fault=1:slow", "m401_fault=1",
                          "dsp_codec=broken", "dspprog_fault=boot:wrong@0", "dspprog_fault=adtest:stall"}) {
    std::string err;
    EXPECT_FALSE(b().options().apply(tb_.state(), {bad}, err)) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

}  // namespace
}  // namespace kel2::sim
