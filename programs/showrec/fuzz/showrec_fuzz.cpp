// Fuzz target for SHOWREC's decoder: any bytes as a capture file.  The
// listing must equal the one a plain printf-based decoder makes from the
// same bytes, and each text must fit its room (the formatters also write
// into exactly sized heap buffers here, so an overrun shows at once).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/platform.h"
#include "capture/captbin.h"
#include "programs/showrec/showrec.h"
#include "sim/sim_platform.h"

namespace {

void add(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& s, const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) __builtin_trap();
  s.append(buf, static_cast<std::size_t>(n));
}

// The listing as the printf formats give it.
std::string reference(std::span<const std::uint8_t> in) {
  std::string s;
  std::size_t p = 0;
  for (unsigned long j = 0;; ++j) {
    if (j % 128 == 0) {
      if (in.size() - p < 4) break;
      std::uint32_t t = in[p] | in[p + 1] << 8 | in[p + 2] << 16 | std::uint32_t{in[p + 3]} << 24;
      p += 4;
      add(s, "-->TIME  %lf ms\n----------------------------------\n", t / 15.625);
    }
    if (in.size() - p < 2) break;
    unsigned d = in[p], eb = in[p + 1];
    p += 2;
    unsigned ab = eb & 7, ch = (eb >> 3) & 3;
    add(s, "%06lu  %c", j, (eb & 0x40) ? 'R' : 'W');
    char bits[9] = "00000xxx";
    char low[9] = "xxxx0000";
    for (int i = 0; i < 5; ++i) bits[i] = (d >> (7 - i)) & 1 ? '1' : '0';
    for (int i = 0; i < 4; ++i) low[4 + i] = (d >> (3 - i)) & 1 ? '1' : '0';
    if (ch == 1 || ch == 2) {
      switch (ab & 3) {
        case 0: add(s, "  %02x\n", d); break;
        case 1: add(s, "      %s\n", bits); break;
        case 2: add(s, "                %s\n", low); break;
        default: add(s, "3   %02x\n", d); break;
      }
    } else if (ch == 3) {
      add(s, "%d   %02x\t(0x10%d)\n", static_cast<int>(ab), d, static_cast<int>(ab));
    } else {
      add(s, "  %02x\t(ch0 ab%d)\n", d, static_cast<int>(ab));
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("KEL2_KEYS", "", 1);  // never a key: the whole input is listed
  static kel2::sim::ScopedTestBoard board;
  static std::FILE* null = std::fopen("/dev/null", "w");
  kel2::con_redirect(null, null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kel2;
  std::span<const std::uint8_t> in(data, size);

  char* text = nullptr;
  std::size_t len = 0;
  std::FILE* log = open_memstream(&text, &len);
  if (!log) return 0;
  CaptBinReader reader(in);
  int r = showrec_decode(reader, log);
  std::fclose(log);
  std::string listing(text, len);
  std::free(text);
  if (r != SHOWREC_END || listing != reference(in)) __builtin_trap();

  // The formatters on their own, with indexes far beyond any file.
  if (size >= 10) {
    std::uint64_t j = 0;
    for (int i = 0; i < 8; ++i) j = j << 8 | in[i];
    auto room = std::make_unique<char[]>(SHOWREC_MAX_TEXT);
    ShowrecText out(room.get(), SHOWREC_MAX_TEXT);
    std::size_t n = showrec_elem_line(out, j, capt_elem(in[8], in[9]));
    if (n == 0 || n >= SHOWREC_MAX_TEXT || out[n - 1] != '\n') __builtin_trap();
    n = showrec_time_lines(out, static_cast<std::uint32_t>(j));
    if (n == 0 || n >= SHOWREC_MAX_TEXT || out[n - 1] != '\n') __builtin_trap();
  }
  return 0;
}
