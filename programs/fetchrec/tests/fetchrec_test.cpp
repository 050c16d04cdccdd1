/*
 * Runs fetchrec_main against a simulated board whose input status alone reads 0xFF, so the run
 * passes the output status check and fails at the first poll for the answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "board/board.h"
#include "programs/fetchrec/fetchrec.h"
#include "sim/sim_platform.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

// An adapter whose output status still answers but whose input status
// floats: every bit of port 0x152 reads 1.
class FloatingInputStatus final : public test::PlatformRef {
 public:
  using test::PlatformRef::PlatformRef;
  std::uint8_t inb(std::uint16_t port) override { return port == LINK_IN_STATUS ? 0xFF : PlatformRef::inb(port); }
};

TEST(Fetchrec, AnInputStatusWithReservedBitsSetIsNoAdapter) {
  sim::ScopedTestBoard tb;
  test::ScopedWorkDir dir;
  // The board's own platform is taken out and kept alive here, since the wrapper forwards every
  // other port to it.
  std::unique_ptr<Platform> inner = platform_install(nullptr);
  platform_install(std::make_unique<FloatingInputStatus>(*inner));
  test::CapturedConsole con;
  char name[] = "fetchrec";
  char* argv[] = {name, nullptr};
  const int code = fetchrec::fetchrec_main(1, argv);
  platform_install(std::move(inner));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(con.out(), "");
  EXPECT_EQ(con.err(), "No link adapter answers at port 0x150 (status ff)\n");
  // Returning before commit() drops the temporary, so no capt.bin appears.
  EXPECT_FALSE(std::filesystem::exists("capt.bin"));
}

}  // namespace
}  // namespace kel2
