// Bus traffic for a capture run: the cycles kel2sim bus play and bus gen
// make on the simulated PC bus.
//
// A bus script (cycles.txt) is text, one cycle a line:
//   T_US in|out PORT VALUE
// T_US the time in microseconds from the command's start (decimal, never
// less than the line before), PORT and VALUE hexadecimal ("3b8", "0x3B8";
// PORT 0..ffff, VALUE 0..ff).  For "in", VALUE is the answer of the device
// off the card that the cycle reads (a chip of the card that answers the
// port gives its own value instead).  Blank lines and lines starting with
// '#' are skipped; anything else is an error naming its line.
//
//   std::vector<BusCycle> cycles;
//   std::string error;
//   if (!parse_bus_script(text, cycles, error)) ...   // "line 3: ..."
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel2::sim {

struct BusCycle {
  std::uint64_t t_us = 0;
  bool read = false;
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  friend bool operator==(const BusCycle&, const BusCycle&) = default;
};

inline constexpr std::size_t kMaxBusCycles = 10'000'000;
inline constexpr std::uint64_t kMaxBusTimeUs = 1'000'000'000'000ull;  // about 11.6 days

// False with `error` ("line N: ...") for a line that is not a cycle, times
// that go back, or more than kMaxBusCycles cycles; `cycles` then holds the
// cycles before the bad line.
bool parse_bus_script(std::string_view text, std::vector<BusCycle>& cycles, std::string& error);

// COUNT cycles at RATE_HZ on the ports the capture logic watches (0x3B8-
// 0x3BF, 0x278-0x27F, 0x100-0x107): port, direction and value from a
// xorshift generator seeded with `seed`; the k-th cycle at k * 1e6 /
// RATE_HZ us (truncated).  The same seed gives the same cycles.
std::vector<BusCycle> generate_bus_traffic(std::uint64_t count, double rate_hz, std::uint64_t seed);

class StateStore;

// Makes the cycles through the installed platform, as a program on the
// board makes them: each at its time from the call (the board's clock is
// moved on to it with the platform's delay), a read first telling the
// board of `store` what the device off the card answers.
void play_bus_cycles(StateStore& store, const std::vector<BusCycle>& cycles);

// The script of `cycles`, one line each ("12 out 3b8 41").
std::string format_bus_script(const std::vector<BusCycle>& cycles);

}  // namespace kel2::sim
