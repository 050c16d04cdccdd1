/*
 * Supplies keys either from a terminal in raw mode or from a script; start(), run by the first key
 * test or read, makes the choice once. On a terminal, terminal_poll() moves one byte into
 * pending_, where read() collects it. A script is a queue of keys with due times, measured against
 * the clock functions given to the constructor. The saved terminal settings are shared by the
 * whole process, so exit, signals, the destructor and keyboard_line_mode() work on the same copy.
 */
#include "board/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "board/platform.h"

namespace kel2 {
namespace {

// Terminal state is process-wide by nature: one controlling terminal.
struct TerminalSave {
  // True while orig holds settings still to be put back; restore_terminal() clears it, so a
  // repeated call does nothing.
  bool saved = false;
  termios orig{};
  termios raw{};
};
TerminalSave& terminal_save() {
  static TerminalSave t;
  return t;
}

void restore_terminal() {
  auto& t = terminal_save();
  if (t.saved) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t.orig);
    t.saved = false;
  }
}

// The default action is put back before the signal is raised again, so the process still ends by
// that signal and its parent can see which one it was.
extern "C" void restore_on_signal(int sig) {
  restore_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void keyboard_line_mode(bool on) {
  auto& t = terminal_save();
  if (!t.saved) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, on ? &t.orig : &t.raw);
}

std::optional<std::deque<ScriptedKey>> parse_key_script(std::string_view s, std::string& error) {
  std::deque<ScriptedKey> keys;
  // Carries over from key to key: "a@50:bc" makes a due at 0, and both b and c at 50000 us.
  std::uint64_t due = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '@') {
      std::size_t j = i + 1;
      std::uint64_t ms = 0;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
        ms = ms * 10 + static_cast<std::uint64_t>(s[j] - '0');
        // Tested after each digit, so ms stops growing long before it could overflow.
        if (ms > 1000000000ull) {
          error = "time too large";
          return std::nullopt;
        }
        ++j;
      }
      if (j == i + 1 || j >= s.size() || s[j] != ':') {
        error = "'@' must be followed by a time in ms and ':' (write \\@ for the key)";
        return std::nullopt;
      }
      due = ms * 1000;
      // i is left on the colon, and the loop's ++i steps past it.
      i = j;
      continue;
    }
    // Through unsigned char, so bytes above 0x7f become 128 to 255 and not negative keys.
    int key = static_cast<unsigned char>(c);
    if (c == '\\') {
      if (i + 1 >= s.size()) {
        error = "'\\' at the end";
        return std::nullopt;
      }
      char e = s[++i];
      switch (e) {
        case 'n': key = '\n'; break;
        case 'r': key = '\r'; break;
        case 't': key = '\t'; break;
        case 'e': key = 0x1b; break;
        case '\\': key = '\\'; break;
        case '@': key = '@'; break;
        case 'x': {
          // A digit missing at the end of the script counts as a bad one, without reading past the
          // text.
          int h = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
          int l = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
          if (h < 0 || l < 0) {
            error = "\\x needs two hex digits";
            return std::nullopt;
          }
          key = h * 16 + l;
          i += 2;
          break;
        }
        default: error = std::string("unknown escape \\") + e; return std::nullopt;
      }
    }
    keys.push_back({key, due});
  }
  return keys;
}

std::optional<std::uint64_t> parse_idle_seconds(std::string_view text) {
  // Seven digits are enough for the largest value, 1000000, and keep v far from overflow.
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 1000000) return std::nullopt;
  return v;
}

bool check_key_environment() {
  if (auto idle = env_lookup("KEL2_KEYS_IDLE"); idle && !parse_idle_seconds(*idle)) {
    con_eprintf("KEL2_KEYS_IDLE=%s: not a number of seconds (0 to 1000000)\n", idle->c_str());
    return false;
  }
  if (auto script = env_lookup("KEL2_KEYS")) {
    std::string error;
    if (!parse_key_script(*script, error)) {
      con_eprintf("KEL2_KEYS: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

Keyboard::Keyboard(std::function<std::uint64_t()> now_us, std::function<void(std::uint64_t)> wait_us,
                   bool charge_key_tests)
    : now_us_(std::move(now_us)), wait_us_(std::move(wait_us)), charge_key_tests_(charge_key_tests) {}

Keyboard::~Keyboard() {
  if (terminal_) restore_terminal();
}

void Keyboard::start() {
  if (started_) return;
  started_ = true;
  // Idle time counts from the first use of the keyboard, not from construction.
  idle_since_us_ = now_us_();
  if (auto idle = env_lookup("KEL2_KEYS_IDLE")) {
    auto seconds = parse_idle_seconds(*idle);
    if (!seconds) {
      con_eprintf("KEL2_KEYS_IDLE=%s: not a number of seconds (0 to 1000000)\n", idle->c_str());
      prog_exit(1);
    }
    idle_limit_us_ = *seconds * 1000000ull;
  }
  auto script = env_lookup("KEL2_KEYS");
  if (!script && ::isatty(STDIN_FILENO)) {
    terminal_ = true;
    auto& t = terminal_save();
    // When the settings are already saved they must be kept: reading them again in raw mode would
    // record raw mode as the original.
    if (!t.saved && ::tcgetattr(STDIN_FILENO, &t.orig) == 0) {
      t.saved = true;
      termios raw = t.orig;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);  // Enter is CR (0x0d), as DOS reads it
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      t.raw = raw;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      std::atexit(restore_terminal);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, restore_on_signal);
    }
    return;
  }
  std::string error;
  auto keys = parse_key_script(script.value_or(""), error);
  if (!keys) {
    con_eprintf("KEL2_KEYS: %s\n", error.c_str());
    prog_exit(1);
  }
  script_ = std::move(*keys);
}

bool Keyboard::terminal_poll() {
  // A key already taken from the terminal must not be overwritten by the next one; it stays until
  // read() collects it.
  if (pending_ >= 0) return true;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    unsigned char c;
    if (::read(STDIN_FILENO, &c, 1) == 1) {
      pending_ = c == 0x7f ? 0x08 : c;  // the terminal's DEL is DOS's Backspace
      return true;
    }
  }
  return false;
}

void Keyboard::exhausted(const char* what) {
  con_eprintf("%s\n", what);
  prog_exit(1);
}

bool Keyboard::available() {
  start();
  if (terminal_) return terminal_poll();
  // On a clock that moves only when the program acts, a loop of key tests would otherwise never
  // reach a due time.
  if (charge_key_tests_) wait_us_(kKeyTestUs);
  std::uint64_t now = now_us_();
  if (!script_.empty()) {
    if (script_.front().due_us <= now) {
      idle_since_us_ = now;
      return true;
    }
    return false;
  }
  // Reached only with the script used up, so a key that is still held back never trips the limit,
  // however far off it is.
  if (now - idle_since_us_ > idle_limit_us_)
    exhausted("KEL2_KEYS: no key left, and the program kept waiting for one; ending it");
  return false;
}

int Keyboard::read() {
  start();
  if (terminal_) {
    while (!terminal_poll()) {
      pollfd p{STDIN_FILENO, POLLIN, -1};
      // EINTR just repeats the wait; another poll error leaves the loop with pending_ still -1,
      // which then becomes the result.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
      if (p.revents & (POLLHUP | POLLERR)) exhausted("keyboard: the terminal is gone");
    }
    int k = pending_;
    pending_ = -1;
    return k;
  }
  if (script_.empty()) exhausted("KEL2_KEYS: a key was read, but no key is left in the script");
  ScriptedKey k = script_.front();
  script_.pop_front();
  std::uint64_t due = k.due_us;
  std::uint64_t now = now_us_();
  // A key due at 50000 us and read at 20000 us waits 30000 us; the test also keeps the unsigned
  // subtraction from wrapping.
  if (due > now) wait_us_(due - now);
  idle_since_us_ = now_us_();
  return k.key;
}

}  // namespace kel2
