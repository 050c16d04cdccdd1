/*
 * Writes a value change dump as text. Signals are added first, since begin() writes the header
 * from those known at that point; change() and trigger() then append values under time lines. They
 * share now_, the last time written, and refuse anything earlier. With split vectors an event
 * becomes a pulse one unit long, whose end waits in its Signal until advance() writes it ahead of
 * later output. A failed write clears ok_, and nothing here sets it again.
 */
#include "capture/vcd_writer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>

namespace kel2 {

VcdWriter::VcdWriter(std::FILE* out, VcdOptions opt) : out_(out), opt_(std::move(opt)) {}

std::string VcdWriter::code_for(std::size_t n) {
  // Base 94 over '!'..'~', shortest first.
  std::string s;
  // The n-- in the condition makes the two-character codes start at "!!": 93 gives "~" and 94
  // gives "!!", so no number is skipped or used twice.
  do {
    s.push_back(static_cast<char>('!' + n % 94));
    n /= 94;
  } while (n-- > 0);
  return s;
}

int VcdWriter::add(std::string_view name, unsigned width, bool event) {
  Signal s;
  // A space would end the name early in the header, so characters outside this set become
  // underscores.
  for (char c : name)
    s.name.push_back(
        std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' || c == ']' ? c : '_');
  if (s.name.empty()) s.name = "_";
  s.width = std::clamp(width, 1u, 64u);
  s.event = event;
  // A split vector needs one code per bit, codes[i] for bit i; otherwise a single code serves.
  std::size_t n = opt_.split_vectors && !event ? s.width : 1;
  for (std::size_t i = 0; i < n; ++i) s.codes.push_back(code_for(next_code_++));
  signals_.push_back(std::move(s));
  return static_cast<int>(signals_.size() - 1);
}

int VcdWriter::add_wire(std::string_view name, unsigned width) { return add(name, width, false); }
int VcdWriter::add_event(std::string_view name) { return add(name, 1, true); }

void VcdWriter::emit(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (std::vfprintf(out_, fmt, ap) < 0) ok_ = false;
  va_end(ap);
}

// The value changes are most of a dump: written without printf.
void VcdWriter::put(const char* text, std::size_t n) {
  if (std::fwrite(text, 1, n, out_) != n) ok_ = false;
}

void VcdWriter::put_bit(bool bit, const std::string& code) {
  char line[16];
  std::size_t n = 0;
  line[n++] = bit ? '1' : '0';
  // The limit keeps a place for the newline.
  for (char c : code)
    if (n < sizeof line - 1) line[n++] = c;
  line[n++] = '\n';
  put(line, n);
}

void VcdWriter::begin() {
  if (begun_) return;
  begun_ = true;
  if (!opt_.version.empty()) emit("$version %s $end\n", opt_.version.c_str());
  if (!opt_.comment.empty()) emit("$comment %s $end\n", opt_.comment.c_str());
  emit("$timescale %s $end\n", opt_.timescale.c_str());
  emit("$scope module %s $end\n", opt_.scope.c_str());
  for (const Signal& s : signals_) {
    if (s.event && !opt_.split_vectors) {
      emit("$var event 1 %s %s $end\n", s.codes[0].c_str(), s.name.c_str());
    } else if (s.codes.size() > 1) {
      for (std::size_t i = 0; i < s.codes.size(); ++i)
        emit("$var wire 1 %s %s.%zu $end\n", s.codes[i].c_str(), s.name.c_str(), i);
    } else if (s.width == 1) {
      emit("$var wire 1 %s %s $end\n", s.codes[0].c_str(), s.name.c_str());
    } else {
      emit("$var wire %u %s %s [%u:0] $end\n", s.width, s.codes[0].c_str(), s.name.c_str(), s.width - 1);
    }
  }
  emit("$upscope $end\n$enddefinitions $end\n");
}

void VcdWriter::put_time(std::uint64_t time) {
  // any_time_ marks that a time has been written, so a first time of 0 still gets its line.
  if (any_time_ && time == now_) return;
  // Room for '#', the 20 digits of the largest 64-bit time and the newline.
  char line[24];
  line[0] = '#';
  char* end = std::to_chars(line + 1, line + sizeof line - 1, time).ptr;
  *end++ = '\n';
  put(line, static_cast<std::size_t>(end - line));
  any_time_ = true;
  now_ = time;
}

// Writes the pulse ends of split events that fall before `time`, in time order.
void VcdWriter::advance(std::uint64_t time) {
  while (true) {
    Signal* first = nullptr;
    for (Signal& s : signals_)
      if (s.pulse_pending && s.pulse_end < time && (!first || s.pulse_end < first->pulse_end)) first = &s;
    if (!first) return;
    put_time(first->pulse_end);
    // Cleared so that the next round finds another pulse, or none and returns.
    first->pulse_pending = false;
    first->value = 0;
    put_value(*first, 0);
  }
}

// Writes the whole value of `s` (every bit of a split vector).
void VcdWriter::put_value(const Signal& s, std::uint64_t value) {
  if (s.codes.size() > 1) {
    for (std::size_t i = 0; i < s.codes.size(); ++i) put_bit((value >> i) & 1u, s.codes[i]);
  } else if (s.width == 1) {
    put_bit(value & 1u, s.codes[0]);
  } else {
    // Leading zeros are left off, as the format allows ("b101", "b0").
    char line[96];
    std::size_t n = 0;
    line[n++] = 'b';
    for (int i = static_cast<int>(s.width) - 1; i >= 0; --i) {
      bool bit = (value >> i) & 1u;
      // Skips zeros until the first 1, but i > 0 keeps the last digit, so 0 is written as "b0".
      if (n == 1 && !bit && i > 0) continue;
      line[n++] = bit ? '1' : '0';
    }
    line[n++] = ' ';
    for (char c : s.codes[0])
      if (n < sizeof line - 1) line[n++] = c;
    line[n++] = '\n';
    put(line, n);
  }
}

bool VcdWriter::change(std::uint64_t time, int signal, std::uint64_t value) {
  if (!begun_ || signal < 0 || static_cast<std::size_t>(signal) >= signals_.size()) return false;
  if (any_time_ && time < now_) return false;
  // advance() takes only ends before its argument, so time + 1 includes those at `time` itself: a
  // pulse from 5 ends at 6 before a change at 6 is written.
  advance(time + 1);
  Signal& s = signals_[static_cast<std::size_t>(signal)];
  // A shift by 64 is undefined, so a full-width value is left alone. For 8 bits the mask turns
  // 0x1FF into 0xFF.
  if (s.width < 64) value &= (std::uint64_t{1} << s.width) - 1;
  if (s.has_value && s.value == value) return true;
  put_time(time);
  // The first value writes every bit, zeros too, as nothing has yet been given for them.
  if (s.codes.size() > 1 && s.has_value) {
    // Only the bits that change.
    for (std::size_t i = 0; i < s.codes.size(); ++i) {
      bool bit = (value >> i) & 1u;
      if (bit != (((s.value) >> i) & 1u)) put_bit(bit, s.codes[i]);
    }
  } else {
    put_value(s, value);
  }
  s.has_value = true;
  s.value = value;
  return true;
}

bool VcdWriter::trigger(std::uint64_t time, int signal) {
  if (!begun_ || signal < 0 || static_cast<std::size_t>(signal) >= signals_.size()) return false;
  if (any_time_ && time < now_) return false;
  advance(time + 1);
  Signal& s = signals_[static_cast<std::size_t>(signal)];
  put_time(time);
  if (opt_.split_vectors) {
    // A second trigger at the same time finds the wire already at 1 and repeats no line.
    if (!(s.pulse_pending || (s.has_value && s.value == 1))) emit("1%s\n", s.codes[0].c_str());
    s.has_value = true;
    s.value = 1;
    s.pulse_pending = true;
    s.pulse_end = time + 1;
  } else {
    emit("1%s\n", s.codes[0].c_str());
  }
  return true;
}

void VcdWriter::finish(std::uint64_t time) {
  if (!begun_) begin();
  // Closes pulses that end after `time` too: a trigger at 5 followed by finish(5) still gives the
  // end at 6.
  advance(UINT64_MAX);
  // Adds a closing time only if it is later than the last one written, so times do not run
  // backwards.
  if (!any_time_ || time > now_) put_time(std::max(time, now_));
  if (std::fflush(out_) != 0) ok_ = false;
}

}  // namespace kel2
