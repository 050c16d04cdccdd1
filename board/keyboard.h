// The keyboard as the programs see it: a key-available test and a blocking
// key read without echo.
//
// On a terminal (standard input is a tty and KEL2_KEYS is unset) keys come
// from the terminal in raw, non-blocking mode, Enter as 0x0d and Backspace
// as 0x08 as on DOS; the terminal is restored at exit and on
// SIGINT/SIGTERM/SIGHUP, and for the time of a line input.
//
// Otherwise keys come from the script in KEL2_KEYS:
//   - each character is one key;
//   - escapes: \n \r \t \e (ESC, 0x1b) \\ \@ \xHH;
//   - "@N:" (N decimal) holds the keys after it back until N ms of program
//     time: the backend's clock since the program started (simulated time on
//     the simulated board, where each key test itself takes kKeyTestUs, as a
//     keyboard check takes time on a PC).
// A blocking read of a held-back key waits (advances the clock) until it is
// due.  When the script is used up, a key read prints a message and ends the
// program with exit code 1; a key-available test keeps answering 0 but, after
// KEL2_KEYS_IDLE seconds (default 120) of program time without a key,
// prints a message and ends the program, so a loop waiting for a key never
// hangs a test run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kel2 {

struct ScriptedKey {
  int key;
  std::uint64_t due_us;  // relative to the program start
};

// Parses a KEL2_KEYS script; nothing on a syntax error, with `error` set.
std::optional<std::deque<ScriptedKey>> parse_key_script(std::string_view script, std::string& error);

// KEL2_KEYS_IDLE as seconds (decimal, 0 to 1000000); nothing for any other
// text.
std::optional<std::uint64_t> parse_idle_seconds(std::string_view text);

// Checks KEL2_KEYS and KEL2_KEYS_IDLE as the program starts, before it
// touches a file or a port: false after one line on stderr naming the bad
// one, so a mistyped script never ends a run half way.
bool check_key_environment();

// Simulated time one key test takes on a backend whose clock only moves when
// the program acts.
inline constexpr std::uint64_t kKeyTestUs = 2;

// For line input on a terminal: back to the terminal's own line mode (echo,
// editing) while `on`, raw again afterwards.  No effect without a terminal.
void keyboard_line_mode(bool on);

class Keyboard {
 public:
  // now_us: program time in us (0 at the program's start); wait_us: lets
  // that time pass (untraced); charge_key_tests: each key test waits
  // kKeyTestUs (backends whose clock does not run by itself).
  Keyboard(std::function<std::uint64_t()> now_us, std::function<void(std::uint64_t)> wait_us,
           bool charge_key_tests);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool available();
  int read();

 private:
  void start();
  bool terminal_poll();
  [[noreturn]] void exhausted(const char* what);

  std::function<std::uint64_t()> now_us_;
  std::function<void(std::uint64_t)> wait_us_;
  bool charge_key_tests_;
  bool started_ = false;
  bool terminal_ = false;
  std::deque<ScriptedKey> script_;
  std::uint64_t idle_since_us_ = 0;
  std::uint64_t idle_limit_us_ = 120ull * 1000000ull;
  int pending_ = -1;  // a terminal key read by a poll, kept for read()
};

}  // namespace kel2
