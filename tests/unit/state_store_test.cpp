// The persistent board: survives processes, shared by two at once, taken
// over after a crash, refused when its layout is unknown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

// ---- The lock: its owner found gone, stopped, or no owner at all ----------

// A child that takes the lock and then waits, stopped, or spins: it holds
// the lock of the store in `dir` until it is killed.
pid_t holder_child(const std::string& dir, bool stop) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string err;
    auto s = StateStore::open(dir, initialise_board_state, err);
    if (!s) _exit(2);
    s->lock();
    if (stop) raise(SIGSTOP);
    for (;;) pause();
  }
  return pid;
}

// Waits (at most 5 s) until someone holds the lock of the store in `dir`.
void wait_locked(const std::string& dir) {
  int fd = ::open((dir + "/board.state").c_str(), O_RDONLY);
  std::uint64_t w = 0;
  for (int i = 0; i < 5000 && w == 0; ++i) {
    if (::pread(fd, &w, sizeof w, offsetof(StoreHeader, lock)) != 8) w = 0;
    if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
  ASSERT_NE(w, 0u) << "the child never took the lock";
}

void end_child(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST_F(FileStore, StoppedHolderIsNamedAndTheWaitEnds) {
  auto s = open();
  pid_t pid = holder_child(dir.path(), true);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);  // stopped, holding the lock
  ASSERT_TRUE(WIFSTOPPED(status));
  StateStore::Holder h;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(s->try_lock_for(200, &h));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_EQ(h.pid, pid);
  EXPECT_TRUE(h.stopped);
  // lock() says so in one line and ends the program.
  StateStore::set_lock_patience_ms(200);
  EXPECT_EXIT(s->lock(), ::testing::ExitedWithCode(1),
              ": the board is held by process " + std::to_string(pid) +
                  ", which is stopped: resume it \\(fg, or kill -CONT " + std::to_string(pid) + "\\)");
  StateStore::set_lock_patience_ms(3000);
  // Once it is gone, the lock is taken over and counted.
  const auto before = s->state().bus.live.lock_recoveries;
  end_child(pid);
  s->lock();
  EXPECT_EQ(s->state().bus.live.lock_recoveries, before + 1);
  s->unlock();
}

TEST_F(FileStore, LiveHolderThatKeepsTheLockIsNamedAfterThePatience) {
  auto s = open();
  pid_t pid = holder_child(dir.path(), false);
  wait_locked(dir.path());
  StateStore::Holder h;
  EXPECT_FALSE(s->try_lock_for(150, &h));
  EXPECT_EQ(h.pid, pid);
  EXPECT_FALSE(h.stopped);
  StateStore::set_lock_patience_ms(150);
  EXPECT_EXIT(s->lock(), ::testing::ExitedWithCode(1),
              ": the board has been held for 1 s by process " + std::to_string(pid));
  StateStore::set_lock_patience_ms(3000);
  end_child(pid);
}

// A holder that died and was not yet reaped by its parent (a zombie) is gone.
TEST_F(FileStore, ZombieHolderIsTakenOver) {
  auto s = open();
  pid_t pid = fork();
  if (pid == 0) {
    std::string err;
    auto c = StateStore::open(dir.path(), initialise_board_state, err);
    c->lock();
    _exit(0);
  }
  wait_locked(dir.path());
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // dead, not reaped
  const auto before = s->state().bus.live.lock_recoveries;
  EXPECT_TRUE(s->try_lock_for(1000));
  EXPECT_EQ(s->state().bus.live.lock_recoveries, before + 1);
  s->unlock();
  int status = 0;
  waitpid(pid, &status, 0);
}

// A copy of board.state made while a program held the lock names a live
// process that never held the copy's lock: it is taken over at once.
TEST_F(FileStore, CopyMadeWhileTheLockWasHeldIsUsable) {
  { open(); }
  pid_t pid = holder_child(dir.path(), false);
  wait_locked(dir.path());
  test::TempDir copy;
  ASSERT_EQ(std::system(("cp " + dir.path() + "/board.state " + copy.path() + "/board.state").c_str()), 0);
  std::string err;
  auto c = StateStore::open(copy.path(), initialise_board_state, err);
  ASSERT_TRUE(c) << err;
  const auto before = c->state().bus.live.lock_recoveries;
  StateStore::Holder h;
  EXPECT_TRUE(c->try_lock_for(1000, &h));  // would be refused if the live holder counted
  EXPECT_EQ(c->state().bus.live.lock_recoveries, before + 1);
  c->unlock();
  // The original is still held by its live owner.
  auto s = open();
  EXPECT_FALSE(s->try_lock_for(100, &h));
  EXPECT_EQ(h.pid, pid);
  end_child(pid);
}

// Whatever the lock word holds, taking the lock neither hangs nor aborts:
// no process id, a process id beyond any, an id of a live process that
// started at another time.
TEST_F(FileStore, GarbageLockWordIsTakenOver) {
  { open(); }
  const std::uint64_t words[] = {
      0xFFFFFFFFFFFFFFFFull,                                                     // negative id
      0x00000000DEADBEEFull,                                                     // id 0
      0x7FFFFFF0DEADBEEFull,                                                     // beyond the kernel's ids
      std::uint64_t{static_cast<std::uint32_t>(getppid())} << 32 | 0x12345678u,  // live, other start time
  };
  for (std::uint64_t w : words) {
    int fd = ::open((dir.path() + "/board.state").c_str(), O_RDWR);
    ASSERT_EQ(::pwrite(fd, &w, sizeof w, offsetof(StoreHeader, lock)), 8);
    ::close(fd);
    auto s = open();
    const auto before = s->state().bus.live.lock_recoveries;
    EXPECT_TRUE(s->try_lock_for(2000)) << std::hex << w;
    EXPECT_EQ(s->state().bus.live.lock_recoveries, before + 1) << std::hex << w;
    s->unlock();
  }
}

// A process id now used by a process that maps the board but started at
// another time than the lock word says: the owner it names is gone.
TEST_F(FileStore, ReusedProcessIdIsNoOwner) {
  { open(); }
  pid_t pid = holder_child(dir.path(), false);  // maps the board, holds the lock
  wait_locked(dir.path());
  int fd = ::open((dir.path() + "/board.state").c_str(), O_RDWR);
  std::uint64_t w = 0;
  ASSERT_EQ(::pread(fd, &w, sizeof w, offsetof(StoreHeader, lock)), 8);
  ASSERT_EQ(w >> 32, static_cast<std::uint64_t>(pid));
  w ^= 1;  // the same process id with another start time
  ASSERT_EQ(::pwrite(fd, &w, sizeof w, offsetof(StoreHeader, lock)), 8);
  ::close(fd);
  auto s = open();
  EXPECT_TRUE(s->try_lock_for(1000));
  s->unlock();
  end_child(pid);
}

// kel2sim power-on does not wait for a stopped holder: it puts a new board
// with the same options in place, which every program can then use.
TEST_F(FileStore, PowerOnReplacesAWedgedBoard) {
  {
    auto s = open();
    SimBoard b(*s);
    std::string err;
    StoreLock l(*s);
    ASSERT_TRUE(b.options().apply(s->state(), {"mode_line=follows"}, err)) << err;
  }
  pid_t pid = holder_child(dir.path(), true);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  const std::string tool = std::string(KEL2_BINARY_DIR) + "/bin/kel2sim";
  const std::string out = dir.path() + "/out.txt";
  ASSERT_EQ(std::system(("KEL2_SIM_DIR=" + dir.path() + " " + tool + " power-on >" + out + " 2>&1").c_str()), 0);
  std::ifstream f(out);
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line, "kel2sim: the board was held by process " + std::to_string(pid) + "; made a new board in " +
                      dir.path());
  auto s = open();
  StateStore::Holder h;
  EXPECT_TRUE(s->try_lock_for(100, &h));  // free at once
  s->unlock();
  SimBoard b(*s);
  EXPECT_NE(b.show_options().find("mode_line=follows"), std::string::npos);
  end_child(pid);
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
