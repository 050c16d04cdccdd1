// The host bootstrap of HOSTBOOT with its preboot program.
#include "board/board.h"
#include "programs/hostboot/hostboot.h"

namespace kel2::hostboot {
namespace {

// The preboot program: reset vector to its initialisation, the exception
// vectors to its error routine, the host read and write routines, then the
// command loop (stop, jump, X or Y block with a 24-bit sum answer).  The
// command loop tests the command's bits with BTST, which sets only C, so
// its three branches are JCS (words 125, 128 and 131: 0AF0A8); a JNE there
// would test a Z bit that no instruction of the loop sets.
constexpr std::array<std::uint32_t, kPrebootWordCount> kPrebootWords = {
    0x0AF080, 0x000056, 0x0BF080, 0x00004C, 0x0BF080, 0x00004C, 0x0BF080, 0x00004C,  // 0-7
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 8-15
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 16-23
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 24-31
    0x0BF080, 0x00004C, 0x0BF080, 0x00004C, 0x000000, 0x000000, 0x000000, 0x000000,  // 32-39
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 40-47
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 48-55
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x0BF080, 0x00004C,  // 56-63
    0x200013, 0x06CC20, 0x000000, 0x00000C, 0x0AA980, 0x000044, 0x084C2B, 0x00000C,  // 64-71
    0x0AA981, 0x000048, 0x08C42B, 0x00000C, 0x0AA823, 0x0AA824, 0x44F400, 0x455252,  // 72-79
    0x08C42B, 0x08C42B, 0x0003F8, 0x000000, 0x000087, 0x0C0054, 0x000084, 0x0003F8,  // 80-87
    0x0500BB, 0x000000, 0x44F400, 0x1F000B, 0x08C43D, 0x000000, 0x000000, 0x0003B8,  // 88-95
    0x05F420, 0x00FFFF, 0x08F4A8, 0x000000, 0x08F4A4, 0x000000, 0x0AA021, 0x0A8C48,  // 96-103
    0x000000, 0x08F4A3, 0x000000, 0x08F4B0, 0x000026, 0x08F4B2, 0x00C002, 0x08F4AC,  // 104-111
    0x004100, 0x08F4AD, 0x000200, 0x08F4A1, 0x000007, 0x08F4BF, 0x000824, 0x08F4BE,  // 112-119
    0x001114, 0x000000, 0x0D0044, 0x219000, 0x0BCE73, 0x0AF0A8, 0x00009C, 0x0BCE72,  // 120-127
    0x0AF0A8, 0x00009B, 0x0BCE70, 0x0AF0A8, 0x000090, 0x0D0044, 0x21911B, 0x200013,  // 128-135
    0x06D100, 0x00008B, 0x0D0044, 0x545818, 0x000000, 0x21A400, 0x0D0048, 0x0C007A,  // 136-143
    0x0D0044, 0x21911B, 0x200013, 0x06D100, 0x000096, 0x0D0044, 0x5C5818, 0x000000,  // 144-151
    0x21A400, 0x0D0048, 0x0C007A, 0x0AE080, 0x000086, 0x0C009C,                      // 152-157
};

constexpr std::array<std::uint8_t, kPrebootWordCount * 3> as_bytes() {
  std::array<std::uint8_t, kPrebootWordCount * 3> b{};
  for (std::size_t i = 0; i < kPrebootWordCount; ++i) {
    b[3 * i] = static_cast<std::uint8_t>(kPrebootWords[i] >> 16);
    b[3 * i + 1] = static_cast<std::uint8_t>(kPrebootWords[i] >> 8);
    b[3 * i + 2] = static_cast<std::uint8_t>(kPrebootWords[i]);
  }
  return b;
}

constexpr int kBootstrapWords = 512;

bool transmit_ready() {
  for (int i = 0; i < kPollLimit; ++i)
    if (port_in(HOST_ISR) & 0x02) return true;
  return false;
}

}  // namespace

const std::array<std::uint8_t, kPrebootWordCount* 3> kPreboot = as_bytes();

int bootDSP(std::span<const std::uint8_t> preboot) {
  port_out(DSP_BOOTSRC, 0);
  port_out(BOARD_CTL2, 0);
  port_out(BOARD_CTL3, 0);
  port_out(DSP_RUN, 0);
  delay_ms(100);
  port_out(DSP_RUN, 1);
  int i = 0;
  // A table whose length is not a multiple of three ends in zero bytes.
  auto byte = [&](std::size_t k) -> std::uint8_t { return k < preboot.size() ? preboot[k] : 0; };
  for (; i < kBootstrapWords && static_cast<std::size_t>(3 * i) < preboot.size(); ++i) {
    if (!transmit_ready()) {
      con_printf("#%d\n", i);
      return 1;
    }
    port_out(HOST_TXH, byte(3 * static_cast<std::size_t>(i)));
    port_out(HOST_TXM, byte(3 * static_cast<std::size_t>(i) + 1));
    port_out(HOST_TXL, byte(3 * static_cast<std::size_t>(i) + 2));
  }
  for (; i < kBootstrapWords; ++i) {
    if (!transmit_ready()) {
      con_printf("#%d\n", i);
      return 1;
    }
    port_out(HOST_TXH, 0);
    port_out(HOST_TXM, 0);
    port_out(HOST_TXL, 0);
  }
  return 0;
}

}  // namespace kel2::hostboot
