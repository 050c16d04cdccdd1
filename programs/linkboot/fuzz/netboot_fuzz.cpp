// Fuzz target for the boot file reader of net_boot: any bytes as a .btl
// file.  The bytes sent must be exactly the stream a plain reading of the
// layout gives (the whole file after 0xF0; after n, n bytes, a count m >= 0
// and m bytes otherwise), and a file without a stream must give code 2 with
// nothing sent.  The root transputer is mute: it takes every byte.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "board/platform.h"
#include "programs/linkboot/netboot.h"
#include "sim/board_state.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

kel2::sim::ScopedTestBoard* board = nullptr;

// The stream's offset in the file, or -1 when it holds none.
long stream_at(const std::uint8_t* d, std::size_t size) {
  if (size == 0) return -1;
  if (d[0] == 0xF0) return 0;
  const std::size_t n = d[0];
  if (n + 5 > size) return -1;
  const auto m = static_cast<std::int32_t>(d[n + 1] | d[n + 2] << 8 | d[n + 3] << 16 |
                                           static_cast<std::uint32_t>(d[n + 4]) << 24);
  if (m < 0 || n + 5 + static_cast<std::size_t>(m) >= size) return -1;
  return static_cast<long>(n + 5 + static_cast<std::size_t>(m));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/kel2-netboot-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  static kel2::sim::ScopedTestBoard b;
  board = &b;
  std::string err;
  if (!b.board().options().apply(b.state(), {"transputer=mute"}, err)) return 1;
  static std::FILE* null = std::fopen("/dev/null", "w");
  kel2::con_redirect(null, null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen("t.btl", "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto& live = board->state().c012.live;
  const std::uint64_t before = live.bytes_out;
  const int ok = kel2::net_boot("t.btl", 0x150, kel2::BootReport::report);
  const std::uint64_t sent = live.bytes_out - before;
  const long at = stream_at(data, size);
  if (at < 0) {
    if (ok || kel2::result != 2 || sent != 0) __builtin_trap();
  } else if (!ok || kel2::result != 0 || sent != size - static_cast<std::size_t>(at)) {
    __builtin_trap();
  }
  return 0;
}
