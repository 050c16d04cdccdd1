// The keyboard on a real terminal: raw, without echo, restored at exit.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "board/keyboard.h"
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
    std::string line;
    {
      sim::ScopedTestBoard tb;
      bool k = key_available();  // the terminal is raw from here on
      if (write(STDOUT_FILENO, "R", 1) != 1) _exit(3);
      while (!k) k = key_available();
      a = read_key();
      b = read_key();            // blocks until the second key comes
      keyboard_line_mode(true);  // what line_input does first; then the line may come
      if (write(STDOUT_FILENO, "L", 1) != 1) _exit(3);
      line_input(line);  // in the terminal's own line mode: editing works
    }                    // the keyboard goes with the board and gives the terminal back
    // Enter comes as CR (0x0d) and the DEL key as Backspace (0x08), as on DOS.
    _exit(a == 'x' && b == 0x0d ? (line == "hllo" ? 0 : 2) : 1);
  }
  // Type only once the child says it is ready for it.
  std::string seen;
  auto wait_for = [&](char marker) {
    for (int i = 0; i < 1000 && seen.find(marker) == std::string::npos; ++i) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(master, &ready);
      timeval wait{0, 10000};
      if (select(master + 1, &ready, nullptr, nullptr, &wait) > 0) {
        char c;
        if (read(master, &c, 1) == 1) seen.push_back(c);
      }
    }
    return seen.find(marker) != std::string::npos;
  };
  ASSERT_TRUE(wait_for('R')) << "the child never got its terminal ready";
  ASSERT_EQ(write(master, "x", 1), 1);
  usleep(50000);
  ASSERT_EQ(write(master, "\r", 1), 1);
  ASSERT_TRUE(wait_for('L'));
  seen.clear();
  ASSERT_EQ(write(master, "he\x7fllo\r", 7), 7);
  // A child stuck at its terminal is a failure, not a hung test run.
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 1000 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) usleep(10000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the child hung at its terminal";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  // Keys were not echoed; the line was (the terminal's line mode).
  std::string echoed = seen;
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
  EXPECT_NE(echoed.find("llo"), std::string::npos) << echoed;
  close(master);
}

}  // namespace
}  // namespace kel2
