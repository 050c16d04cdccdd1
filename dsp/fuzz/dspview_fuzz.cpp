// The DSP memory console: operator lines (standard input) against the ROM
// program of a simulated board, which serves the memory-service commands.
// Bounded: the first 8 lines and 1024 bytes of an input, so that a run of
// 8192-word listings stays short.  Beyond not crashing, the exchange with
// the DSP must stay in step: no host-port message, and a read after the
// console gives the word the memory holds.  The monitor is code on the DSP:
// an input that writes into its program words (P:0000-01FF) or the on-chip
// peripheral registers (X:FFC0-FFFF: the interrupt priorities, the host
// interface) may stop it, as on the card; such a run is not checked, and
// the monitor is booted again for the next input.  The o and f lines that
// write those words are dropped from the input before it runs, as far as the
// harness can tell them (every o or f on P, and any on X it cannot show to
// end below X:FFC0): a monitor overwritten with words that never jump runs
// every instruction while each later request waits out the host port's 30 s
// (minutes a request under the sanitizers).  What inputs that still stop it
// do is not checked, as before; the end-to-end cases cover a console whose
// DSP stopped answering.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "dsp/dspview.h"
#include "dsp/hostport.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace {

constexpr std::size_t kMaxBytes = 1024;
constexpr int kMaxLines = 8;

// The DSP held in reset, then booted from flash: the monitor starts afresh.
void start_monitor() {
  static std::FILE* quiet = std::fopen("/dev/null", "w");
  kel2::port_out(kel2::DSP_RUN, 0);
  kel2::HostPort = kel2::kKelinitHostPort;
  kel2::con_redirect(quiet, quiet);
  const int started = kel2::dspstart();
  kel2::con_redirect(nullptr, nullptr);
  if (started != 0) std::abort();
  kel2::HostPort = kel2::kKeltestHostPort;
}

kel2::sim::ScopedTestBoard& board() {
  static auto tb = [] {
    auto b = std::make_unique<kel2::sim::ScopedTestBoard>();
    start_monitor();
    return b;
  }();
  return *tb;
}

// Hex digits from p after blanks (at most eight); false when there are none.
bool hex_token(const char*& p, unsigned long& v) {
  while (*p == ' ' || *p == '\t') ++p;
  v = 0;
  int n = 0;
  for (; n < 8 && std::isxdigit(static_cast<unsigned char>(*p)); ++n, ++p) {
    const int c = *p | 0x20;  // digits keep their value, letters become lower case
    v = v * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return n > 0;
}

// Whether a console line may write into the monitor's words (see the top).
// A line the console refuses (no space letter with its ':') sends nothing.
bool may_write_monitor(const std::string& line) {
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const char cmd = static_cast<char>(*p | 0x20);
  if (cmd != 'o' && cmd != 'f') return false;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const char space = static_cast<char>(*p | 0x20);
  if ((space != 'p' && space != 'x') || p[1] != ':') return false;
  if (space == 'p') return true;
  p += 2;
  unsigned long address = 0, value = 0, count = 1;
  if (!hex_token(p, address)) return true;
  if (cmd == 'f') {
    if (!hex_token(p, value)) return true;
    if (!hex_token(p, count)) count = 0xFFFF;
    count = std::max(1ul, std::min(count, 0xFFFFul));
  }
  return (address & 0xFFFF) + count > 0xFFC0;
}

// The words the monitor's code and the peripheral setup live in.
std::vector<std::uint32_t> monitor_words(kel2::sim::SimBoard& b) {
  std::vector<std::uint32_t> w;
  for (std::uint32_t a = 0; a < 0x200; ++a)
    w.push_back(b.dsp().peek(kel2::sim::DspSpace::P, static_cast<std::uint16_t>(a)));
  for (std::uint32_t a = 0xFFC0; a < 0x10000; ++a)
    w.push_back(b.dsp().peek(kel2::sim::DspSpace::X, static_cast<std::uint16_t>(a)));
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::sim::ScopedTestBoard& tb = board();
  const std::vector<std::uint32_t> before = monitor_words(tb.board());
  const std::string raw(reinterpret_cast<const char*>(data), size < kMaxBytes ? size : kMaxBytes);
  std::string text;
  int lines = 0;
  for (std::size_t at = 0; at < raw.size() && lines < kMaxLines; ++lines) {
    std::size_t end = raw.find('\n', at);
    end = end == std::string::npos ? raw.size() : end + 1;
    const std::string line = raw.substr(at, end - at);
    text += may_write_monitor(line) ? std::string(line.back() == '\n' ? "\n" : "") : line;
    at = end;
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
  if (monitor_words(tb.board()) != before) {
    start_monitor();
    return 0;
  }
  if (result != 0 || err_bytes != 0) std::abort();
  if (probe != tb.board().dsp().peek(kel2::sim::DspSpace::Y, 0x1234)) std::abort();
  return 0;
}
