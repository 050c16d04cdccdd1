// The trace line format and the simulated clock behind the platform.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <filesystem>

#include "board/board.h"
#include "board/trace.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

TEST(Trace, OneLinePerOperationInTheFixedFormat) {
  test::ScopedEnv keys("KEL2_KEYS", "o");
  sim::ScopedTestBoard tb;
  test::CapturedTrace trace;
  port_out(0x164, 0x01);
  port_in(0x168);
  port_outw(0x178, 0x0008);
  port_inw(0x170);
  win_write(FarPtr{0xCC00, 0x0306}, 0x55);
  win_read(0xCC306u);
  delay_ms(100);
  delay_us(10);
  irq_off();
  irq_on();
  key_available();
  read_key();
  EXPECT_EQ(trace.text(),
            "out 0x164 0x01\nin 0x168 0x00\noutw 0x178 0x0008\ninw 0x170 0xffff\n"
            "wr cc00:0306 0x55\nrd cc00:0306 0x55\ndelay_ms 100\ndelay_us 10\ncli\nsti\n"
            "kbhit 1\ngetch 0x6f\n");
}

// A trace file that cannot take its lines (here past a file size limit)
// says so once; the program goes on.
[[noreturn]] void trace_past_the_size_limit() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{64, 64};
  ::setrlimit(RLIMIT_FSIZE, &lim);
  std::string error;
  std::FILE* f = open_trace_file("trace", error);
  if (!f) std::_Exit(2);
  for (int i = 0; i < 20; ++i) std::fprintf(f, "out 0x164 0x%02x\n", i);
  std::fclose(f);
  std::_Exit(0);
}

TEST(TraceFile, FirstWriteErrorIsReportedOnce) {
  test::ScopedWorkDir wd;
  EXPECT_EXIT(trace_past_the_size_limit(), ::testing::ExitedWithCode(0),
              "^KEL2_TRACE: cannot write trace: File too large\n$");
}

TEST(TraceFile, ANamedPipeOrDirectoryIsRefusedWithoutBlocking) {
  test::ScopedWorkDir wd;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("dir");
  for (const char* name : {"fifo", "dir"}) {
    std::string error;
    EXPECT_EQ(open_trace_file(name, error), nullptr) << name;
    EXPECT_EQ(error, "not a regular file") << name;
  }
}

TEST(SimClock, AccessesCostBusTimeAndDelaysAdvanceIt) {
  sim::ScopedTestBoard tb;
  std::uint64_t t0 = platform().now_us();
  for (int i = 0; i < 1000; ++i) port_in(0x168);
  EXPECT_EQ(platform().now_us() - t0, 1000u);  // 1 us each
  delay_ms(250);
  EXPECT_EQ(platform().now_us() - t0, 251000u);
  delay_us(7);
  EXPECT_EQ(platform().now_us() - t0, 251007u);
}

TEST(SimClock, RealtimeDelaysAlsoTakeRealTime) {
  test::ScopedEnv rt("KEL2_SIM_REALTIME", "1");
  sim::ScopedTestBoard tb;
  auto t0 = std::chrono::steady_clock::now();
  delay_ms(30);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  EXPECT_EQ(tb.state().bus.live.now_ns, 30'000'000u);  // and the board's clock moved the same
}

TEST(Console, StderrLinesKeepTheirPlaceAmongStdoutLines) {
  // Both streams go to one file: the order must be the program's.
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  con_redirect(f, f);
  con_printf("one\n");
  con_eprintf("two\n");
  con_printf("three\n");
  con_redirect(nullptr, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len), "one\ntwo\nthree\n");
  free(buf);
}

}  // namespace
}  // namespace kel2
