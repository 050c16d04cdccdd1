// The persistent board: survives processes, shared by two at once, taken
// over after a crash, refused when its layout is unknown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "board/board.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/state_store.h"
#include "test_support.h"

namespace kel2::sim {
namespace {

class FileStore : public ::testing::Test {
 protected:
  std::unique_ptr<StateStore> open() {
    std::string err;
    auto s = StateStore::open(dir.path(), initialise_board_state, err);
    EXPECT_TRUE(s) << err;
    return s;
  }
  test::TempDir dir;
  test::ScopedEnv env{"KEL2_SIM_DIR", dir.path()};
};

TEST_F(FileStore, BoardPersistsFromOneOpenToTheNext) {
  {
    auto s = open();
    SimBoard b(*s);
    b.outb(QRAM_PROBE_PORT, 0x3C);
    std::string err;
    ASSERT_TRUE(b.options().apply(s->state(), {"mode_line=follows"}, err));
  }
  auto s = open();
  SimBoard b(*s);
  EXPECT_EQ(b.win_read(0xCC306), 0x3C);
  EXPECT_NE(b.show_options().find("mode_line=follows"), std::string::npos);
}

TEST_F(FileStore, UnknownLayoutIsRefusedNamingPowerOn) {
  { open(); }
  int fd = ::open((dir.path() + "/board.state").c_str(), O_RDWR);
  std::uint32_t bad = kLayoutVersion + 100;
  ASSERT_EQ(::pwrite(fd, &bad, sizeof bad, offsetof(StoreHeader, version)), 4);
  ::close(fd);
  std::string err;
  EXPECT_FALSE(StateStore::open(dir.path(), initialise_board_state, err));
  EXPECT_NE(err.find("kel2sim power-on"), std::string::npos) << err;
  // power-on's way out: a new board in its place.
  EXPECT_TRUE(StateStore::recreate(dir.path(), initialise_board_state, err)) << err;
  EXPECT_TRUE(open());
}

// Each way a state file can be foreign is named as it is.
TEST_F(FileStore, AForeignStateSaysWhatIsWrongWithIt) {
  const std::string path = dir.path() + "/board.state";
  struct Case {
    const char* what;
    void (*spoil)(int fd);
    const char* says;
  };
  const Case cases[] = {
      {"another version",
       [](int fd) {
         std::uint32_t v = kLayoutVersion + 1;
         ASSERT_EQ(::pwrite(fd, &v, sizeof v, offsetof(StoreHeader, version)), 4);
       },
       "has layout version"},
      {"the right version, another state size",
       [](int fd) {
         std::uint32_t n = sizeof(BoardState) - 8;
         ASSERT_EQ(::pwrite(fd, &n, sizeof n, offsetof(StoreHeader, state_size)), 4);
       },
       "but the wrong size"},
      {"the right version, a longer file",
       [](int fd) {
         struct stat st;
         ASSERT_EQ(::fstat(fd, &st), 0);
         ASSERT_EQ(::ftruncate(fd, st.st_size + 4096), 0);
       },
       "but the wrong size"},
      {"not a board state at all", [](int fd) { ASSERT_EQ(::pwrite(fd, "JUNKJUNK", 8, 0), 8); },
       "is not a KEL2 board state"},
  };
  for (const Case& c : cases) {
    std::string err;
    ASSERT_TRUE(StateStore::recreate(dir.path(), initialise_board_state, err)) << err;
    int fd = ::open(path.c_str(), O_RDWR);
    c.spoil(fd);
    ::close(fd);
    EXPECT_FALSE(StateStore::open(dir.path(), initialise_board_state, err)) << c.what;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("kel2sim power-on"), std::string::npos) << c.what << ": " << err;
  }
}

TEST_F(FileStore, ProcessDyingWithTheLockIsTakenOver) {
  { open(); }
  pid_t pid = fork();
  if (pid == 0) {
    std::string err;
    auto s = StateStore::open(dir.path(), initialise_board_state, err);
    s->lock();
    _exit(0);  // dies holding the lock
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto s = open();
  SimBoard b(*s);
  {
    StoreLock l(*s);  // would hang without the takeover
    b.outb(QRAM_PROBE_PORT, 1);
  }
  EXPECT_EQ(s->state().bus.live.lock_recoveries, 1u);
}

TEST_F(FileStore, ProgramKilledMidRunLeavesAUsableBoard) {
  { open(); }
  for (int round = 0; round < 5; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      platform_install(make_sim_platform());
      for (unsigned i = 0;; ++i) {
        port_out(QRAM_PROBE_PORT, static_cast<std::uint8_t>(i));
        win_write(0xCC000 + (i & 0xFF), static_cast<std::uint8_t>(i));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto s = open();
    SimBoard b(*s);
    StoreLock l(*s);
    b.win_write(0xCC010, 0xEE);
    EXPECT_EQ(b.win_read(0xCC010), 0xEE);
  }
}

TEST_F(FileStore, TwoProcessesAtOnceLoseNoAccess) {
  { open(); }
  constexpr int kEach = 200000;
  std::uint64_t before;
  {
    auto s = open();
    before = s->state().bus.live.accesses;
  }
  pid_t pids[2];
  for (pid_t& pid : pids) {
    pid = fork();
    if (pid == 0) {
      platform_install(make_sim_platform());
      for (int i = 0; i < kEach; ++i) port_in(FPGA_MODELINE);
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto s = open();
  EXPECT_EQ(s->state().bus.live.accesses - before, 2u * kEach);
  EXPECT_EQ(s->state().bus.live.now_ns, (before + 2u * kEach) * 1000u);
}

TEST_F(FileStore, TwoFirstUsesAtOnceMakeOneBoard) {
  // Both race to create it; both must end up on the same board.
  pid_t pid = fork();
  if (pid == 0) {
    std::string err;
    auto s = StateStore::open(dir.path(), initialise_board_state, err);
    if (!s) _exit(2);
    SimBoard b(*s);
    StoreLock l(*s);
    b.win_write(0xCC001, 0x61);
    _exit(0);
  }
  auto s = open();
  SimBoard b(*s);
  {
    StoreLock l(*s);
    b.win_write(0xCC002, 0x62);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto again = open();
  SimBoard b2(*again);
  EXPECT_EQ(b2.win_read(0xCC001), 0x61);
  EXPECT_EQ(b2.win_read(0xCC002), 0x62);
}

}  // namespace
}  // namespace kel2::sim

namespace kel2::sim {
namespace {

TEST_F(FileStore, HalfMadeStoreOfADeadProcessIsRemoved) {
  // A process that died while making a board leaves its temporary file.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);  // now certainly gone
  std::string stale = dir.path() + "/.board.state." + std::to_string(pid) + ".abcdef";
  std::string alive = dir.path() + "/.board.state." + std::to_string(getpid()) + ".ghijkl";
  for (const std::string& p : {stale, alive}) {
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
  }
  { open(); }
  EXPECT_NE(::access(stale.c_str(), F_OK), 0);
  EXPECT_EQ(::access(alive.c_str(), F_OK), 0);  // its maker may still be at work
}

TEST_F(FileStore, ProblemTellsLayoutFromAccess) {
  std::string err;
  StateStore::Problem problem = StateStore::Problem::none;
  { open(); }
  int fd = ::open((dir.path() + "/board.state").c_str(), O_RDWR);
  std::uint32_t bad = kLayoutVersion + 1;
  ASSERT_EQ(::pwrite(fd, &bad, sizeof bad, offsetof(StoreHeader, version)), 4);
  ::close(fd);
  EXPECT_FALSE(StateStore::open(dir.path(), initialise_board_state, err, &problem));
  EXPECT_EQ(problem, StateStore::Problem::layout);
  ::chmod((dir.path() + "/board.state").c_str(), 0);
  if (::geteuid() != 0) {  // root opens it anyway
    EXPECT_FALSE(StateStore::open(dir.path(), initialise_board_state, err, &problem));
    EXPECT_EQ(problem, StateStore::Problem::access);
  }
}

}  // namespace
}  // namespace kel2::sim
