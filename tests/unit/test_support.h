// Helpers shared by the board and simulator unit tests.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/trace.h"
#include "sim/sim_platform.h"

namespace kel2::test {

// Captures console output for a scope.
class CapturedConsole {
 public:
  CapturedConsole() {
    out_ = open_memstream(&obuf_, &olen_);
    err_ = open_memstream(&ebuf_, &elen_);
    con_redirect(out_, err_);
  }
  ~CapturedConsole() {
    con_redirect(nullptr, nullptr);
    std::fclose(out_);
    std::fclose(err_);
    free(obuf_);
    free(ebuf_);
  }
  std::string out() {
    std::fflush(out_);
    return std::string(obuf_, olen_);
  }
  std::string err() {
    std::fflush(err_);
    return std::string(ebuf_, elen_);
  }

 private:
  std::FILE* out_;
  std::FILE* err_;
  char* obuf_ = nullptr;
  char* ebuf_ = nullptr;
  size_t olen_ = 0, elen_ = 0;
};

// Forwards every operation to a platform owned elsewhere.
class PlatformRef : public Platform {
 public:
  explicit PlatformRef(Platform& p) : p_(p) {}
  std::uint8_t inb(std::uint16_t port) override { return p_.inb(port); }
  void outb(std::uint16_t port, std::uint8_t v) override { p_.outb(port, v); }
  std::uint16_t inw(std::uint16_t port) override { return p_.inw(port); }
  void outw(std::uint16_t port, std::uint16_t v) override { p_.outw(port, v); }
  std::uint8_t win_read(std::uint32_t a) override { return p_.win_read(a); }
  void win_write(std::uint32_t a, std::uint8_t v) override { p_.win_write(a, v); }
  void irq_off() override { p_.irq_off(); }
  void irq_on() override { p_.irq_on(); }
  void delay_ms(unsigned ms) override { p_.delay_ms(ms); }
  void delay_us(unsigned us) override { p_.delay_us(us); }
  std::uint64_t now_us() override { return p_.now_us(); }
  bool key_available() override { return p_.key_available(); }
  int read_key() override { return p_.read_key(); }
  bool getvect(int n, FarPtr& v) override { return p_.getvect(n, v); }
  bool setvect(int n, FarPtr v) override { return p_.setvect(n, v); }
  bool psp(FarPtr& v) override { return p_.psp(v); }
  bool bind_handler(FarPtr e, VectorHandler h) override { return p_.bind_handler(e, h); }
  bool peekb(FarPtr a, std::uint8_t& v) override { return p_.peekb(a, v); }
  bool pokeb(FarPtr a, std::uint8_t v) override { return p_.pokeb(a, v); }
  bool keep(unsigned paras, int code) override { return p_.keep(paras, code); }
  void set_trace_sink(void (*sink)(void*, const char*), void* ctx) override { p_.set_trace_sink(sink, ctx); }
  void after_op() override { p_.after_op(); }

 private:
  Platform& p_;
};

// Traces the current platform into memory for a scope.
class CapturedTrace {
 public:
  CapturedTrace() {
    f_ = open_memstream(&buf_, &len_);
    inner_ = platform_install(nullptr);
    platform_install(make_tracing_platform(std::make_unique<PlatformRef>(*inner_), f_));
  }
  ~CapturedTrace() {
    platform_install(std::move(inner_));  // the tracer goes, closing its stream
    free(buf_);
  }
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  std::FILE* f_;
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::unique_ptr<Platform> inner_;
};

// Sets an environment variable for a scope (or unsets it).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary directory removed at the end of the scope.
class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/kel2-test-XXXXXX";
    path_ = mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Standard input from a text for a scope (the console's line input reads
// file descriptor 0).
class ScopedStdin {
 public:
  explicit ScopedStdin(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    std::rewind(f);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(::fileno(f), STDIN_FILENO);
    std::fclose(f);
  }
  ~ScopedStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

 private:
  int saved_;
};

// Sets board options and faults as `kel2sim set` would; every one must take.
inline void set_options(sim::ScopedTestBoard& tb, const std::vector<std::string>& assignments) {
  std::string err;
  if (!tb.board().options().apply(tb.state(), assignments, err)) {
    std::fprintf(stderr, "bad test option: %s\n", err.c_str());
    std::abort();
  }
}

// The current directory moved to a fresh temporary one for a scope.
class ScopedWorkDir {
 public:
  ScopedWorkDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~ScopedWorkDir() { std::filesystem::current_path(old_); }
  const std::string& path() const { return dir_.path(); }

 private:
  std::filesystem::path old_;
  TempDir dir_;
};

}  // namespace kel2::test
