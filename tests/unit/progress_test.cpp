// Progress dots: buffered to a pipe, flushed on a terminal at most about
// ten times a second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "board/platform.h"

namespace kel2 {
namespace {

// Bytes waiting to be read on fd (nothing blocks).
std::string drain(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return got;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(Progress, ToAPipeTheDotsWaitForTheBuffer) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::FILE* w = ::fdopen(fds[1], "w");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(std::setvbuf(w, nullptr, _IOFBF, 4096), 0);
  con_redirect(w, stderr);
  for (int i = 0; i < 4000; ++i) con_progress('.');
  EXPECT_EQ(drain(fds[0]), "");  // nothing written yet: no write per dot
  for (int i = 0; i < 200; ++i) con_progress('.');
  EXPECT_EQ(drain(fds[0]), std::string(4096, '.'));  // one buffer when it was full
  con_redirect(nullptr, nullptr);
  std::fclose(w);
  EXPECT_EQ(drain(fds[0]), std::string(104, '.'));
  ::close(fds[0]);
}

TEST(Progress, OnATerminalTheFirstDotShowsAndThenAtMostTenTimesASecond) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::FILE* w = ::fdopen(slave, "w");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(std::setvbuf(w, nullptr, _IOFBF, 4096), 0);
  con_redirect(w, stderr);
  con_progress('.');
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(drain(master), ".");  // shown at once
  for (int i = 0; i < 50; ++i) con_progress('.');
  EXPECT_EQ(drain(master), "");  // within the tenth of a second: kept
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  con_progress('.');
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(drain(master), std::string(51, '.'));
  con_redirect(nullptr, nullptr);
  std::fclose(w);
  ::close(master);
}

}  // namespace
}  // namespace kel2
