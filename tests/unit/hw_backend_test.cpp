// The hw backend against plain files standing in for /dev/port and /dev/mem.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "board/hw_backend.h"
#include "board/platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

// Gives each test a fresh pair of zero-filled files sized like the real address ranges: 0x10000
// bytes for the 64K ports and 0x100000 for the first megabyte. The variables naming them are set
// while the members are built, before a test makes its platform.
class HwBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    make_file(port_path, 0x10000);
    make_file(mem_path, 0x100000);
  }
  // Truncates first, so a test may call it again to replace a file with a smaller one. ftruncate
  // then extends the file with zeros, which is what lets tests treat a zero byte as "not written".
  static void make_file(const std::string& path, off_t size) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  static std::uint8_t byte_at(const std::string& path, off_t off) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::uint8_t b = 0;
    EXPECT_EQ(::pread(fd, &b, 1, off), 1);
    ::close(fd);
    return b;
  }
  static void put_byte(const std::string& path, off_t off, std::uint8_t b) {
    int fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(::pwrite(fd, &b, 1, off), 1);
    ::close(fd);
  }
  // The paths below are built from this directory and the variables from the paths, so the order
  // of these members matters.
  test::TempDir dir;
  std::string port_path = dir.path() + "/port";
  std::string mem_path = dir.path() + "/mem";
  test::ScopedEnv port_env{"KEL2_PORT_DEV", port_path};
  test::ScopedEnv mem_env{"KEL2_MEM_DEV", mem_path};
};

TEST_F(HwBackend, PortsAreBytesAtTheirOffset) {
  auto hw = make_hw_platform();
  hw->outb(0x164, 0x5A);
  hw->outw(0x170, 0x4A41);
  put_byte(port_path, 0x168, 0x01);
  EXPECT_EQ(hw->inb(0x168), 0x01);
  hw->shutdown();
  EXPECT_EQ(byte_at(port_path, 0x164), 0x5A);
  EXPECT_EQ(byte_at(port_path, 0x170), 0x41);  // little-endian word
  EXPECT_EQ(byte_at(port_path, 0x171), 0x4A);
  EXPECT_EQ(byte_at(port_path, 0x163), 0x00);  // nothing else touched
}

TEST_F(HwBackend, WindowIsMappedAtItsLinearAddress) {
  auto hw = make_hw_platform();
  hw->win_write(0xCC306, 0x55);
  // Written through a separate descriptor after the backend has already used its window, so a
  // private copy made earlier would not show the new byte.
  put_byte(mem_path, 0xD0010, 0x77);
  EXPECT_EQ(hw->win_read(0xD0010), 0x77);  // shared mapping: the file's byte
  hw->shutdown();
  EXPECT_EQ(byte_at(mem_path, 0xCC306), 0x55);
}

TEST_F(HwBackend, RefusesWhatUserSpaceCannotDo) {
  auto hw = make_hw_platform();
  test::CapturedConsole con;
  FarPtr v{0x1234, 0x5678};
  std::uint8_t b = 0x5a;
  struct Case {
    const char* name;
    bool result;
  };
  // The calls run here, while the table is being filled and the console is captured; the messages
  // are therefore collected only after it.
  const Case cases[] = {
      {"getvect", hw->getvect(0x71, v)},
      {"setvect", hw->setvect(0x71, v)},
      {"psp", hw->psp(v)},
      {"bind_handler", hw->bind_handler(v, nullptr)},
      {"peekb", hw->peekb(v, b)},
      {"pokeb", hw->pokeb(v, 1)},
      {"keep", hw->keep(0x2f, 0)},
  };
  std::string err = con.err();
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result) << c.name;
    EXPECT_NE(err.find(std::string("hw backend: ") + c.name + ":"), std::string::npos) << c.name;
  }
  EXPECT_EQ(v, (FarPtr{0x1234, 0x5678}));  // a refusal changes nothing
  EXPECT_EQ(b, 0x5a);
}

// EXPECT_EXIT runs the statement in a child process, so the backend can end its program without
// ending the test run.
TEST_F(HwBackend, MissingPortDeviceEndsWithAMessageNamingIt) {
  test::ScopedEnv bad("KEL2_PORT_DEV", dir.path() + "/no-such-port");
  EXPECT_EXIT(make_hw_platform()->inb(0x150), ::testing::ExitedWithCode(1), "no-such-port");
}

// The statement asks only for a port write, yet the missing memory device must stop it. The port
// file is shared with the child process, so a write made there would show in the byte read
// afterwards.
TEST_F(HwBackend, MissingMemoryDeviceStopsBeforeAnyPortIsWritten) {
  test::ScopedEnv bad("KEL2_MEM_DEV", dir.path() + "/no-such-mem");
  EXPECT_EXIT(make_hw_platform()->outb(0x164, 0x5A), ::testing::ExitedWithCode(1), "no-such-mem");
  EXPECT_EQ(byte_at(port_path, 0x164), 0x00);
}

// Port 0x168 lies beyond the 0x100 bytes of the file, so the open succeeds and the transfer itself
// comes up short.
TEST_F(HwBackend, PortDeviceTooSmallIsNamedAsSuch) {
  make_file(port_path, 0x100);
  EXPECT_EXIT(make_hw_platform()->inb(0x168), ::testing::ExitedWithCode(1), "short transfer");
}

// Mapping beyond the end of a file can succeed and then kill the program with SIGBUS at the first
// access. The size therefore has to be checked beforehand: 0x1000 bytes are there, 0xe0000 are
// needed.
TEST_F(HwBackend, ShortMemoryFileIsRefusedNotFaulted) {
  make_file(mem_path, 0x1000);
  EXPECT_EXIT(make_hw_platform()->win_read(0xCC000), ::testing::ExitedWithCode(1), "needs 0xe0000 bytes");
}

TEST_F(HwBackend, DelaysReallyWait) {
  auto hw = make_hw_platform();
  std::uint64_t t0 = hw->now_us();
  hw->delay_ms(20);
  EXPECT_GE(hw->now_us() - t0, 20000u);
}

}  // namespace
}  // namespace kel2
