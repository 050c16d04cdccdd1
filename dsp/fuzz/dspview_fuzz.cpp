// The DSP memory console: operator lines (standard input) against the ROM
// program of a simulated board, which serves the memory-service commands.
// Bounded: the first 8 lines and 1024 bytes of an input, so that a run of
// 8192-word listings stays short.  Beyond not crashing, the exchange with
// the DSP must stay in step: no host-port message, and a read after the
// console gives the word the memory holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/board.h"
#include "dsp/dspview.h"
#include "dsp/hostport.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

constexpr std::size_t kMaxBytes = 1024;
constexpr int kMaxLines = 8;

kel2::sim::ScopedTestBoard& board() {
  static auto tb = [] {
    auto b = std::make_unique<kel2::sim::ScopedTestBoard>();
    kel2::HostPort = kel2::kKelinitHostPort;
    if (kel2::dspstart() != 0) std::abort();
    kel2::HostPort = kel2::kKeltestHostPort;
    return b;
  }();
  return *tb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::sim::ScopedTestBoard& tb = board();
  std::string text(reinterpret_cast<const char*>(data), size < kMaxBytes ? size : kMaxBytes);
  int lines = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && ++lines == kMaxLines) {
      text.resize(at + 1);
      break;
    }
  }
  std::FILE* in = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), in);
  std::fflush(in);
  std::rewind(in);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(::fileno(in), STDIN_FILENO);
  std::FILE* err = std::tmpfile();
  kel2::con_redirect(sink, err);
  const int result = kel2::DSPview();
  const std::uint32_t probe = kel2::DSPpeek(1, 0x1234);
  kel2::con_redirect(nullptr, nullptr);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  std::fclose(in);
  const long err_bytes = (std::fflush(err), std::ftell(err));
  std::fclose(err);
  if (result != 0 || err_bytes != 0) std::abort();
  if (probe != tb.board().dsp().peek(kel2::sim::DspSpace::Y, 0x1234)) std::abort();
  return 0;
}
