// The listing of a capture file as the printf formats of its lines give
// it, element by element: what the program's own formatters must match
// (the fuzz target and the tests compare with it).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kel2 {

inline void showrec_reference_add(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline void showrec_reference_add(std::string& s, const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) __builtin_trap();
  s.append(buf, static_cast<std::size_t>(n));
}

// The listing as the printf formats give it.
inline std::string showrec_reference(std::span<const std::uint8_t> in) {
  std::string s;
  std::size_t p = 0;
  for (unsigned long j = 0;; ++j) {
    if (j % 128 == 0) {
      if (in.size() - p < 4) break;
      std::uint32_t t = in[p] | in[p + 1] << 8 | in[p + 2] << 16 | std::uint32_t{in[p + 3]} << 24;
      p += 4;
      showrec_reference_add(s, "-->TIME  %lf ms\n----------------------------------\n", t / 15.625);
    }
    if (in.size() - p < 2) break;
    unsigned d = in[p], eb = in[p + 1];
    p += 2;
    unsigned ab = eb & 7, ch = (eb >> 3) & 3;
    showrec_reference_add(s, "%06lu  %c", j, (eb & 0x40) ? 'R' : 'W');
    char bits[9] = "00000xxx";
    char low[9] = "xxxx0000";
    for (int i = 0; i < 5; ++i) bits[i] = (d >> (7 - i)) & 1 ? '1' : '0';
    for (int i = 0; i < 4; ++i) low[4 + i] = (d >> (3 - i)) & 1 ? '1' : '0';
    if (ch == 1 || ch == 2) {
      switch (ab & 3) {
        case 0: showrec_reference_add(s, "  %02x\n", d); break;
        case 1: showrec_reference_add(s, "      %s\n", bits); break;
        case 2: showrec_reference_add(s, "                %s\n", low); break;
        default: showrec_reference_add(s, "3   %02x\n", d); break;
      }
    } else if (ch == 3) {
      showrec_reference_add(s, "%d   %02x\t(0x10%d)\n", static_cast<int>(ab), d, static_cast<int>(ab));
    } else {
      showrec_reference_add(s, "  %02x\t(ch0 ab%d)\n", d, static_cast<int>(ab));
    }
  }
  return s;
}

}  // namespace kel2
