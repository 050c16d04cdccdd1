// Tests of HOSTBOOT's routines on the in-memory simulated board: the board
// check, the word transfers and their time-outs, the bootstrap, the error
// codes of a block transfer, and records split to fit the buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/board.h"
#include "board/trace.h"
#include "programs/hostboot/hostboot.h"
#include "sim/models/dsp_host.h"
#include "sim/programs/preboot.h"
#include "sim/sim_platform.h"

namespace kel2::hostboot {
namespace {

using sim::DspFault;
using sim::DspProgramId;
using sim::DspSpace;

// An in-memory board with a trace of every platform operation.
class TracedBoard {
 public:
  TracedBoard() {
    trace_ = open_memstream(&buf_, &size_);
    platform_install(make_tracing_platform(platform_install(nullptr), trace_));
    DSPBUF = std::make_unique<RecordBuffer>();
    HasP = 0;
    AdrP = 0;
  }
  ~TracedBoard() {
    stop();
    std::free(buf_);
  }
  sim::SimBoard& board() { return tb_.board(); }
  sim::DspHostState& dsp() { return tb_.state().dsp; }
  // The trace so far (ends the tracing).
  std::string trace() {
    stop();
    return std::string(buf_, size_);
  }
  void clear() {
    std::fflush(trace_);
    offset_ = size_;
  }
  std::string since_clear() {
    std::fflush(trace_);
    return std::string(buf_ + offset_, size_ - offset_);
  }

 private:
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    // A plain platform on the same board replaces the tracing one, which
    // closes the stream as it goes.
    platform_install(sim::make_sim_platform(tb_.board()));
  }
  sim::ScopedTestBoard tb_;
  std::FILE* trace_ = nullptr;
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  std::size_t offset_ = 0;
  bool stopped_ = false;
};

// Console output of a scope, discarded.
struct Quiet {
  Quiet() : f(std::fopen("/dev/null", "w")) { con_redirect(f, f); }
  ~Quiet() {
    con_redirect(nullptr, nullptr);
    std::fclose(f);
  }
  std::FILE* f;
};

TEST(BoardCheck, SequenceAndResult) {
  struct Case {
    const char* mode_line;
    int present;
    const char* trace;
  };
  const Case cases[] = {
      {"inverted", 1, "out 0x164 0x00\nin 0x168 0x01\nout 0x164 0x01\nin 0x168 0x00\nout 0x164 0x00\n"},
      {"follows", 0, "out 0x164 0x00\nin 0x168 0x00\n"},
      {"fixed1", 0, "out 0x164 0x00\nin 0x168 0x01\nout 0x164 0x01\nin 0x168 0x01\nout 0x164 0x00\n"},
      {"fixed0", 0, "out 0x164 0x00\nin 0x168 0x00\n"},
  };
  for (const Case& c : cases) {
    TracedBoard tb;
    std::string err;
    ASSERT_TRUE(tb.board().options().apply(tb.board().state(), {std::string("mode_line=") + c.mode_line}, err));
    EXPECT_EQ(KEL2present(), c.present) << c.mode_line;
    EXPECT_EQ(tb.trace(), c.trace) << c.mode_line;
  }
  TracedBoard tb;
  tb.board().state().bus.opt.card = sim::Fitted::absent;  // every port reads 0xFF
  EXPECT_EQ(KEL2present(), 0);
}

TEST(Transfers, WriteOrderAndTimeOuts) {
  TracedBoard tb;
  port_out(DSP_RUN, 1);  // bootstrap running: the port takes words
  tb.clear();
  EXPECT_EQ(dspwrite(0x123456), 0);
  EXPECT_EQ(tb.since_clear(), "in 0x342 0x06\nout 0x345 0x12\nout 0x346 0x34\nout 0x347 0x56\n");

  tb.dsp().opt.fault = DspFault::never_ready;
  tb.clear();
  EXPECT_EQ(dspwrite(0x654321), -1);
  std::string t = tb.since_clear();
  std::string poll = "in 0x342 0x";
  std::size_t polls = 0;
  for (std::size_t p = 0; (p = t.find(poll, p)) != std::string::npos; p += poll.size()) ++polls;
  EXPECT_EQ(polls, 10000u);
  EXPECT_EQ(t.find("out"), std::string::npos);

  tb.clear();
  EXPECT_EQ(dspread(), -1);  // nothing to read
  t = tb.since_clear();
  EXPECT_EQ(t.find("0x345"), std::string::npos);
}

TEST(Bootstrap, SequenceAndPrebootRunningAsCode) {
  TracedBoard tb;
  ASSERT_EQ(bootDSP(kPreboot), 0);
  std::string t = tb.trace();
  EXPECT_EQ(t.substr(0, t.find("in 0x342")),
            "out 0x166 0x00\nout 0x162 0x00\nout 0x163 0x00\nout 0x165 0x00\ndelay_ms 100\nout 0x165 0x01\n");
  EXPECT_EQ(port_in(HOST_ISR) & 0x02, 0x02);  // lets the DSP catch up
  EXPECT_EQ(tb.dsp().live.program, DspProgramId::core);
  for (int i = 0; i < 10; ++i) port_in(HOST_ISR);  // its initialisation takes a few microseconds
  EXPECT_EQ(tb.dsp().live.core.pc, 0x44) << "the preboot program polls for its first command";
  for (std::uint16_t a = 0; a < 158; ++a)
    ASSERT_EQ(tb.board().dsp().peek(DspSpace::P, a), sim::kPrebootProgram[a]);
  for (std::uint16_t a = 158; a < 512; ++a) ASSERT_EQ(tb.board().dsp().peek(DspSpace::P, a), 0u);
}

TEST(Bootstrap, AnotherImageRunsOnTheCore) {
  TracedBoard tb;
  std::array<std::uint8_t, 6> image = {0x0A, 0xF0, 0x80, 0x00, 0x00, 0x40};
  ASSERT_EQ(bootDSP(image), 0);
  port_in(HOST_ISR);
  EXPECT_EQ(tb.dsp().live.program, DspProgramId::core);
  // jmp $0040, then the zero words there run as nops.
  EXPECT_GT(tb.dsp().live.core.pc, 0x40);
  EXPECT_EQ(tb.dsp().live.core.mode, sim::CoreMode::run);
}

TEST(Bootstrap, NeverReadyPortStopsAtWordZero) {
  TracedBoard tb;
  tb.dsp().opt.fault = DspFault::never_ready;
  char* out = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&out, &size);
  con_redirect(f, f);
  EXPECT_EQ(bootDSP(kPreboot), 1);
  con_redirect(nullptr, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(out, size), "#0\n");
  std::free(out);
}

// xmit56's result for each way the transfer can fail.
TEST(Xmit56, ErrorCodes) {
  struct Case {
    const char* name;
    bool preboot;      // booted with the preboot program (else an unknown image)
    int words_before;  // words written to an unknown image beforehand
    DspFault fault;
    int code;
  };
  const Case cases[] = {
      {"checked", true, 0, DspFault::none, 0},
      {"header not taken", true, 0, DspFault::never_ready, 1},
      {"count not taken", false, 1, DspFault::none, 2},
      {"word not taken", false, 0, DspFault::none, 3},
      {"no checksum", true, 0, DspFault::no_cksum, 4},
      {"wrong checksum", true, 0, DspFault::bad_cksum, 5},
      // The error routine stops the program at the header: the port's two
      // buffers take the count and one word, then nothing more.
      {"error routine at the header", true, 0, DspFault::preboot_error, 3},
  };
  for (const Case& c : cases) {
    TracedBoard tb;
    Quiet q;
    std::array<std::uint8_t, 3> other = {1, 2, 3};
    ASSERT_EQ(bootDSP(c.preboot ? std::span<const std::uint8_t>(kPreboot) : std::span<const std::uint8_t>(other)),
              0);
    for (int i = 0; i < c.words_before; ++i) ASSERT_EQ(dspwrite(0), 0);
    tb.dsp().opt.fault = c.fault;
    (*DSPBUF)[0] = 0x800000;
    (*DSPBUF)[1] = 0x900001;
    EXPECT_EQ(xmit56('x', 0x0010, 2), c.code) << c.name;
  }
}

TEST(Xmit56, SpacesAndStart) {
  TracedBoard tb;
  Quiet q;
  ASSERT_EQ(bootDSP(kPreboot), 0);
  (*DSPBUF)[0] = 0xABCDEF;
  EXPECT_EQ(xmit56('y', 0x0020, 1), 0);
  EXPECT_EQ(HasP, 0);
  EXPECT_EQ(xmit56('L', 0x0030, 1), 0);  // nothing sent
  EXPECT_EQ(xmit56('p', 0x0400, 0), 0);  // nothing sent, not the start
  EXPECT_EQ(HasP, 0);
  EXPECT_EQ(xmit56('p', 0x0500, 1), 0);
  EXPECT_EQ(xmit56('P', 0x0300, 1), 0);
  EXPECT_EQ(HasP, 1);
  EXPECT_EQ(AdrP, 0x0500);
  auto& dsp = tb.board().dsp();
  EXPECT_EQ(dsp.peek(DspSpace::Y, 0x20), 0xABCDEFu);
  EXPECT_EQ(dsp.peek(DspSpace::X, 0x30), 0u);
  EXPECT_EQ(dsp.peek(DspSpace::P, 0x500), 0xABCDEFu);  // P records land in X, shared from 0x200 up
  EXPECT_EQ(tb.dsp().live.words_out, 3u);
}

class LoadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("hostboot_test_" + std::to_string(::getpid()) + ".lod"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string path_;
};

TEST_F(LoadFile, OverlongRecordsGoInParts) {
  std::string text = "_DATA X 1000";
  for (unsigned i = 0; i < 20000; ++i) {
    char w[8];
    std::snprintf(w, sizeof w, " %06x", i * 7);
    text += w;
  }
  text += "\n_BLOCKDATA Y FFF0 FFFF 123456\n_END\n";
  write(text);
  TracedBoard tb;
  Quiet q;
  ASSERT_EQ(bootDSP(kPreboot), 0);
  ASSERT_EQ(loadDSP(path_), 0);
  port_in(HOST_ISR);
  EXPECT_EQ(tb.dsp().live.words_out, 2u + 5u);  // 15000 + 5000; 4 x 15000 + 5535
  auto& dsp = tb.board().dsp();
  for (unsigned i = 0; i < 20000; ++i)
    ASSERT_EQ(dsp.peek(DspSpace::X, static_cast<std::uint16_t>(0x1000 + i)), i * 7);
  // The fill wraps at the top of Y memory: FFF0..FFFF, then 0000..FFEE.
  EXPECT_EQ(dsp.peek(DspSpace::Y, 0xFFF0), 0x123456u);
  EXPECT_EQ(dsp.peek(DspSpace::Y, 0x0000), 0x123456u);
  EXPECT_EQ(dsp.peek(DspSpace::Y, 0xFFEE), 0x123456u);
  EXPECT_EQ(dsp.peek(DspSpace::Y, 0xFFEF), 0u);
}

// The record buffer holds 15000 words: a record of that many is one block,
// one word more makes two.
TEST_F(LoadFile, TheRecordBufferHolds15000Words) {
  for (auto [words, blocks] : {std::pair{15000u, 1u}, std::pair{15001u, 2u}}) {
    std::string text = "_DATA X 0000";
    for (unsigned i = 0; i < words; ++i) text += " 000001";
    write(text + "\n_END\n");
    TracedBoard tb;
    Quiet q;
    ASSERT_EQ(bootDSP(kPreboot), 0);
    ASSERT_EQ(loadDSP(path_), 0);
    port_in(HOST_ISR);
    EXPECT_EQ(tb.dsp().live.words_out, blocks) << words << " words";
  }
}

TEST_F(LoadFile, EmptyRecordsAreNotSent) {
  write("_DATA P 0040\n_BLOCKDATA X 0 0 5\n_DATA P 0200 1\n");
  TracedBoard tb;
  Quiet q;
  ASSERT_EQ(bootDSP(kPreboot), 0);
  ASSERT_EQ(loadDSP(path_), 0);
  EXPECT_EQ(AdrP, 0x0200);
  port_in(HOST_ISR);
  EXPECT_EQ(tb.dsp().live.words_out, 1u);
}

TEST(LodName, ExtensionAlwaysLod) {
  EXPECT_EQ(lod_name("prog"), "prog.lod");
  EXPECT_EQ(lod_name("prog.abc"), "prog.lod");
  EXPECT_EQ(lod_name("prog."), "prog.lod");
  EXPECT_EQ(lod_name("a.b.c"), "a.b.lod");
  EXPECT_EQ(lod_name("C:\\dir.x\\prog"), "C:\\dir.x\\prog.lod");
  EXPECT_EQ(lod_name("..\\up\\prog.LOD"), "..\\up\\prog.lod");
}

}  // namespace
}  // namespace kel2::hostboot
