// Console output, line input and environment lookup.
#include "board/platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "board/console.h"

#include "board/keyboard.h"

namespace kel2 {
namespace {
struct ConsoleStreams {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
};
ConsoleStreams& streams() {
  static ConsoleStreams s;
  return s;
}
// Whether progress output goes to a terminal, and when it was last flushed.
struct Progress {
  bool looked = false;
  bool terminal = false;
  std::chrono::steady_clock::time_point last{};
};
Progress& progress() {
  static Progress p;
  return p;
}
bool& input_failed() {
  static bool failed = false;
  return failed;
}

// One byte of standard input: 1 with it, 0 at the end, -1 after an error
// (errno set).  An interrupted read is tried again; a non-blocking input
// with nothing waiting is waited for.
int read_input_byte(unsigned char& c) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}
}  // namespace

bool line_input_failed() { return input_failed(); }

std::FILE* con_out() { return streams().out ? streams().out : stdout; }
std::FILE* con_err() { return streams().err ? streams().err : stderr; }

void con_redirect(std::FILE* out, std::FILE* err) {
  con_flush();
  streams().out = out;
  streams().err = err;
  progress().looked = false;
}

QuietConsoleErrors::QuietConsoleErrors() : quiet_(std::fopen("/dev/null", "w")), out_(con_out()), err_(con_err()) {
  if (quiet_) con_redirect(out_, quiet_);
}

QuietConsoleErrors::~QuietConsoleErrors() {
  if (!quiet_) return;
  con_redirect(out_, err_);
  std::fclose(quiet_);
}

int con_vprintf(const char* fmt, va_list ap) { return std::vfprintf(con_out(), fmt, ap); }
int con_veprintf(const char* fmt, va_list ap) {
  std::fflush(con_out());  // keep the order of interleaved stdout/stderr lines
  return std::vfprintf(con_err(), fmt, ap);
}

int con_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = con_vprintf(fmt, ap);
  va_end(ap);
  return n;
}

int con_eprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = con_veprintf(fmt, ap);
  va_end(ap);
  return n;
}

void con_putc(int c) { std::fputc(c, con_out()); }

void con_progress(char c) {
  Progress& p = progress();
  std::FILE* out = con_out();
  std::fputc(c, out);
  if (!p.looked) {  // the stream is looked at once, and again when redirected
    p.looked = true;
    int fd = ::fileno(out);
    p.terminal = fd >= 0 && ::isatty(fd);
    p.last = {};
  }
  if (!p.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - p.last >= std::chrono::milliseconds(100)) {
    std::fflush(out);
    p.last = now;
  }
}

void con_flush() {
  std::fflush(con_out());
  std::fflush(con_err());
}

// Reads with read(2), as the keyboard does, so no byte waits in a stdio
// buffer that the other would not see; on a terminal the line is read in the
// terminal's own line mode (echo, editing).
// A read error is not the end of the input: it is said once on standard
// error and line_input_failed() tells the caller; a line cut by it is not
// given.
bool line_input(std::string& line) {
  line.clear();
  if (input_failed()) return false;
  platform().idle();
  con_flush();
  keyboard_line_mode(true);
  bool any = false;
  bool complete = false;
  unsigned char c;
  int got = 0;
  bool too_long = false;
  while ((got = read_input_byte(c)) == 1) {
    any = true;
    if (c == '\n') {
      complete = true;
      break;
    }
    if (c != '\r') line.push_back(static_cast<char>(c));
    // No program takes such a line; an input without line ends (a device
    // such as /dev/zero) would otherwise be read for ever.
    if (line.size() > kLineInputMax) {
      too_long = true;
      break;
    }
  }
  const int error = errno;
  keyboard_line_mode(false);
  if (got < 0 || too_long) {
    input_failed() = true;
    line.clear();
    if (too_long)
      con_eprintf("%s: cannot read standard input: a line longer than %zu characters\n", program_name(),
                  kLineInputMax);
    else con_eprintf("%s: cannot read standard input: %s\n", program_name(), std::strerror(error));
    return false;
  }
  return complete || any;
}

std::optional<std::string> env_lookup(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace kel2
