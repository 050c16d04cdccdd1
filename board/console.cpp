// Console output, line input and environment lookup.
#include "board/platform.h"

#include <cstdlib>
#include <iostream>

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
}  // namespace

std::FILE* con_out() { return streams().out ? streams().out : stdout; }
std::FILE* con_err() { return streams().err ? streams().err : stderr; }

void con_redirect(std::FILE* out, std::FILE* err) {
  con_flush();
  streams().out = out;
  streams().err = err;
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

void con_flush() {
  std::fflush(con_out());
  std::fflush(con_err());
}

bool line_input(std::string& line) {
  platform().idle();
  con_flush();
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (c != '\r') line.push_back(static_cast<char>(c));
  }
  return any;
}

std::optional<std::string> env_lookup(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace kel2
