// The trace line format and the simulated clock behind the platform.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

// Two programs' traces in one file: the buffered lines go out in writes of
// whole lines, so every line arrives intact and each stream's in its order.
TEST(TraceFile, TwoStreamsOnOneFileNeverTearALine) {
  test::ScopedWorkDir wd;
  std::string error;
  std::FILE* a = open_trace_file("trace", error);
  std::FILE* b = open_trace_file("trace", error);
  ASSERT_TRUE(a && b) << error;
  const int kLines = 20000;  // many times the buffer, with lines of every length
  for (int i = 0; i < kLines; ++i) {
    std::fprintf(a, "a %d %.*s\n", i, i % 97, std::string(96, 'x').c_str());
    if (i % 3 == 0) std::fprintf(b, "b %d %.*s\n", i, i % 53, std::string(52, 'y').c_str());
  }
  std::fclose(a);
  std::fclose(b);
  std::ifstream in("trace");
  int next_a = 0, next_b = 0;
  for (std::string line; std::getline(in, line);) {
    char who = 0;
    int n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%c %d", &who, &n), 2) << line;
    std::size_t tail = who == 'a' ? static_cast<std::size_t>(n % 97) : static_cast<std::size_t>(n % 53);
    ASSERT_EQ(line,
              std::string(1, who) + " " + std::to_string(n) + " " + std::string(tail, who == 'a' ? 'x' : 'y'));
    ASSERT_EQ(n, who == 'a' ? next_a : next_b) << line;
    if (who == 'a') ++next_a;
    else next_b += 3;
  }
  EXPECT_EQ(next_a, kLines);
  EXPECT_EQ(next_b, (kLines + 2) / 3 * 3);
}

// What a program traced before a pause (a delay of milliseconds) is in the
// file while it pauses.
TEST(TraceFile, ADelayOfMillisecondsPutsTheLinesInTheFile) {
  test::ScopedWorkDir wd;
  sim::ScopedTestBoard tb;
  std::string error;
  std::FILE* f = open_trace_file("trace", error);
  ASSERT_TRUE(f) << error;
  auto inner = platform_install(nullptr);
  platform_install(make_tracing_platform(std::make_unique<test::PlatformRef>(*inner), f));
  port_out(0x164, 0x01);
  auto size = [] { return std::filesystem::file_size("trace"); };
  EXPECT_EQ(size(), 0u);  // gathered in the buffer
  delay_ms(1);
  EXPECT_EQ(size(), std::string("out 0x164 0x01\ndelay_ms 1\n").size());
  platform_install(std::move(inner));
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
