// The keyboard on a real terminal: raw, without echo, restored at exit.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "board/platform.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

TEST(Terminal, KeysArriveOneByOneWithoutEchoAndTheModeIsRestored) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("KEL2_KEYS");
    int a = 0, b = 0;
    {
      sim::ScopedTestBoard tb;
      bool k = key_available();  // the terminal is raw from here on
      if (write(STDOUT_FILENO, "R", 1) != 1) _exit(3);
      while (!k) k = key_available();
      a = read_key();
      b = read_key();  // blocks until the second key comes
    }  // the keyboard goes with the board and gives the terminal back
    _exit(a == 'x' && b == 'y' ? 0 : 1);
  }
  // Type only once the child says its terminal is raw.
  std::string seen;
  for (int i = 0; i < 1000 && seen.find('R') == std::string::npos; ++i) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(master, &ready);
    timeval wait{0, 10000};
    if (select(master + 1, &ready, nullptr, nullptr, &wait) > 0) {
      char c;
      if (read(master, &c, 1) == 1) seen.push_back(c);
    }
  }
  ASSERT_NE(seen.find('R'), std::string::npos) << "the child never got its terminal ready";
  ASSERT_EQ(write(master, "x", 1), 1);
  usleep(50000);
  ASSERT_EQ(write(master, "y", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  // Nothing typed was echoed back by the terminal.
  std::string echoed;
  char buf[64];
  fd_set set;
  FD_ZERO(&set);
  FD_SET(master, &set);
  timeval tv{0, 0};
  while (select(master + 1, &set, nullptr, nullptr, &tv) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    echoed.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(echoed.find('x'), std::string::npos) << echoed;
  close(master);
}

}  // namespace
}  // namespace kel2
