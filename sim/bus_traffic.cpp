/*
 * Turns text into timed bus cycles and back, generates pseudo-random ones, and plays a list of
 * them through the installed platform. Parser, generator, player and formatter share only the
 * BusCycle vector, so a generated list can be formatted, parsed again and played. The player needs
 * times that do not go back, which the parser enforces and the generator gets from its rising
 * index.
 */
#include "sim/bus_traffic.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "board/platform.h"
#include "sim/board_state.h"
#include "sim/state_store.h"

namespace kel2::sim {
namespace {

// The pointer check makes the whole word count, so "12x" fails. out may already be overwritten
// when the result is false.
bool parse_dec(std::string_view t, std::uint64_t max, std::uint64_t& out) {
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out, 10);
  return r.ec == std::errc{} && r.ptr == t.data() + t.size() && out <= max;
}

bool parse_hex(std::string_view t, std::uint64_t max, std::uint64_t& out) {
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  // Measured after the prefix is gone: "0x" alone is refused, and eight digits always fit the
  // 64-bit result.
  if (t.empty() || t.size() > 8) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out, 16);
  return r.ec == std::errc{} && r.ptr == t.data() + t.size() && out <= max;
}

// The next blank-separated word of `line`, removed from it.
std::string_view word(std::string_view& line) {
  std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(b);
  std::size_t e = line.find_first_of(" \t");
  std::string_view w = line.substr(0, e);
  // The blank after the word stays in front and is skipped by the next call; an empty result means
  // no words are left.
  line = e == std::string_view::npos ? std::string_view{} : line.substr(e);
  return w;
}

}  // namespace

bool parse_bus_script(std::string_view text, std::vector<BusCycle>& cycles, std::string& error) {
  cycles.clear();
  std::size_t number = 0;
  std::uint64_t last = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view first = word(rest);
    if (first.empty() || first[0] == '#') continue;
    auto bad = [&](const char* what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    BusCycle c;
    std::uint64_t port = 0, value = 0;
    if (!parse_dec(first, kMaxBusTimeUs, c.t_us)) return bad("the time is not a number of microseconds");
    std::string_view dir = word(rest);
    if (dir != "in" && dir != "out") return bad("the direction is neither in nor out");
    c.read = dir == "in";
    if (!parse_hex(word(rest), 0xFFFF, port)) return bad("the port is not a hex number 0..ffff");
    if (!parse_hex(word(rest), 0xFF, value)) return bad("the value is not a hex number 0..ff");
    if (!word(rest).empty()) return bad("more than time, direction, port and value");
    // Equal times pass, so several cycles may share one microsecond.
    if (c.t_us < last) return bad("the time is before the line before");
    if (cycles.size() >= kMaxBusCycles) return bad("more cycles than a script may hold");
    c.port = static_cast<std::uint16_t>(port);
    c.value = static_cast<std::uint8_t>(value);
    last = c.t_us;
    cycles.push_back(c);
  }
  return true;
}

std::vector<BusCycle> generate_bus_traffic(std::uint64_t count, double rate_hz, std::uint64_t seed) {
  static constexpr std::uint16_t kGroups[] = {0x3B8, 0x278, 0x100};
  std::vector<BusCycle> out;
  // Written as a negated comparison so that a NaN rate is refused along with zero and negative
  // ones.
  if (count > kMaxBusCycles || !(rate_hz > 0)) return out;
  out.reserve(static_cast<std::size_t>(count));
  // A xorshift state of zero would stay zero for ever, so seed 0 is replaced by a fixed constant.
  std::uint64_t x = seed ? seed : 0x9E3779B97F4A7C15ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t r = next();
    BusCycle c;
    // Computed from k, not added up, so truncation does not accumulate: at 3 Hz the times are 0,
    // 333333, 666666, 1000000.
    c.t_us = static_cast<std::uint64_t>(static_cast<double>(k) * 1e6 / rate_hz);
    // Separate bits of r choose group, offset, direction and value. Group 0 with low bits 5 gives
    // port 0x3BD.
    c.port = static_cast<std::uint16_t>(kGroups[(r >> 8) % 3] + (r & 7));
    c.read = (r >> 16) & 1;
    c.value = static_cast<std::uint8_t>(r >> 24);
    out.push_back(c);
  }
  return out;
}

void play_bus_cycles(StateStore& store, const std::vector<BusCycle>& cycles) {
  const std::uint64_t t0 = platform().now_us();
  for (const BusCycle& c : cycles) {
    // The clock is read again after each delay, since one delay is capped at what unsigned holds
    // and a script time may be longer. A cycle already due goes out without waiting.
    for (std::uint64_t at = platform().now_us() - t0; at < c.t_us; at = platform().now_us() - t0)
      delay_us(static_cast<unsigned>(std::min<std::uint64_t>(c.t_us - at, std::numeric_limits<unsigned>::max())));
    if (c.read) {
      {
        // The answer must be stored before port_in makes the read. The inner block releases the
        // lock first, so the port access does not run with it held.
        StoreLock lock(store);
        store.state().runtools.offcard = {.armed = 1, .port = c.port, .value = c.value};
      }
      port_in(c.port);
    } else {
      port_out(c.port, c.value);
    }
  }
  StoreLock lock(store);
  // Disarms the last read's answer, which would otherwise stay in the board's state after the run.
  store.state().runtools.offcard = {};
}

std::string format_bus_script(const std::vector<BusCycle>& cycles) {
  std::string s;
  // The longest line takes 33 characters: 20 digits, "out", four and two hex digits, three blanks
  // and the newline.
  char line[64];
  for (const BusCycle& c : cycles) {
    std::snprintf(line, sizeof line, "%llu %s %x %02x\n", static_cast<unsigned long long>(c.t_us),
                  c.read ? "in" : "out", c.port, c.value);
    s += line;
  }
  return s;
}

}  // namespace kel2::sim
