#include "board/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kel2 {
namespace {

class TracingPlatform final : public Platform {
 public:
  TracingPlatform(std::unique_ptr<Platform> inner, std::FILE* out) : in_(std::move(inner)), f_(out) {
    in_->set_trace_sink(&TracingPlatform::line, this);
  }
  ~TracingPlatform() override {
    in_->set_trace_sink(nullptr, nullptr);
    close();
  }

  // Each operation's line is written, then the backend may take a pending
  // interrupt (after_op), whose lines follow.
  std::uint8_t inb(std::uint16_t port) override {
    std::uint8_t v = in_->inb(port);
    std::fprintf(f_, "in 0x%x 0x%02x\n", port, v);
    done();
    return v;
  }
  void outb(std::uint16_t port, std::uint8_t v) override {
    std::fprintf(f_, "out 0x%x 0x%02x\n", port, v);
    in_->outb(port, v);
    done();
  }
  std::uint16_t inw(std::uint16_t port) override {
    std::uint16_t v = in_->inw(port);
    std::fprintf(f_, "inw 0x%x 0x%04x\n", port, v);
    done();
    return v;
  }
  void outw(std::uint16_t port, std::uint16_t v) override {
    std::fprintf(f_, "outw 0x%x 0x%04x\n", port, v);
    in_->outw(port, v);
    done();
  }
  std::uint8_t win_read(std::uint32_t lin) override {
    std::uint8_t v = in_->win_read(lin);
    std::fprintf(f_, "rd %04x:%04x 0x%02x\n", seg(lin), off(lin), v);
    done();
    return v;
  }
  void win_write(std::uint32_t lin, std::uint8_t v) override {
    std::fprintf(f_, "wr %04x:%04x 0x%02x\n", seg(lin), off(lin), v);
    in_->win_write(lin, v);
    done();
  }
  void irq_off() override {
    std::fputs("cli\n", f_);
    in_->irq_off();
  }
  void irq_on() override {
    std::fputs("sti\n", f_);
    in_->irq_on();
    done();
  }
  void delay_ms(unsigned ms) override {
    std::fprintf(f_, "delay_ms %u\n", ms);
    in_->delay_ms(ms);
    done();
  }
  void delay_us(unsigned us) override {
    std::fprintf(f_, "delay_us %u\n", us);
    in_->delay_us(us);
    done();
  }
  std::uint64_t now_us() override { return in_->now_us(); }
  bool key_available() override {
    bool k = in_->key_available();
    std::fprintf(f_, "kbhit %d\n", k ? 1 : 0);
    done();
    return k;
  }
  int read_key() override {
    std::fflush(f_);  // a blocking read may be the last thing before a kill
    int k = in_->read_key();
    std::fprintf(f_, "getch 0x%02x\n", k & 0xff);
    done();
    return k;
  }
  bool getvect(int n, FarPtr& v) override {
    if (!in_->getvect(n, v)) return false;
    std::fprintf(f_, "getvect %02x %04x:%04x\n", n & 0xff, v.seg, v.off);
    done();
    return true;
  }
  bool setvect(int n, FarPtr v) override {
    std::fprintf(f_, "setvect %02x %04x:%04x\n", n & 0xff, v.seg, v.off);
    bool ok = in_->setvect(n, v);
    done();
    return ok;
  }
  bool psp(FarPtr& p) override { return in_->psp(p); }
  bool bind_handler(FarPtr e, VectorHandler h) override { return in_->bind_handler(e, h); }
  bool peekb(FarPtr at, std::uint8_t& v) override {
    if (!in_->peekb(at, v)) return false;
    std::fprintf(f_, "peek %04x:%04x 0x%02x\n", at.seg, at.off, v);
    done();
    return true;
  }
  bool pokeb(FarPtr at, std::uint8_t v) override {
    std::fprintf(f_, "poke %04x:%04x 0x%02x\n", at.seg, at.off, v);
    bool ok = in_->pokeb(at, v);
    done();
    return ok;
  }
  bool keep(unsigned paragraphs, int code) override {
    std::fprintf(f_, "keep 0x%x\n", paragraphs);
    std::fflush(f_);
    return in_->keep(paragraphs, code);
  }
  void after_op() override { in_->after_op(); }
  // Under an outer tracer, that one calls after_op once its line is out.
  void done() {
    if (!outer_sink_) in_->after_op();
  }
  void set_trace_sink(void (*sink)(void*, const char*), void* ctx) override {
    // An outer tracer takes over the lines; this one still writes its own.
    outer_sink_ = sink;
    outer_ctx_ = ctx;
  }
  void idle() override {
    std::fflush(f_);
    in_->idle();
  }
  void shutdown() override {
    in_->shutdown();
    close();
  }

 private:
  // The window is 16 KB aligned, so segment and offset follow from the
  // linear address alone: 0xCC306 -> cc00:0306.
  static void line(void* self, const char* text) {
    auto* t = static_cast<TracingPlatform*>(self);
    if (t->f_) std::fprintf(t->f_, "%s\n", text);
    if (t->outer_sink_) t->outer_sink_(t->outer_ctx_, text);
  }
  static unsigned seg(std::uint32_t lin) { return (lin & 0xFC000u) >> 4; }
  static unsigned off(std::uint32_t lin) { return lin & 0x3FFFu; }
  void close() {
    if (f_) {
      std::fclose(f_);
      f_ = nullptr;
    }
  }

  std::unique_ptr<Platform> in_;
  std::FILE* f_;
  void (*outer_sink_)(void*, const char*) = nullptr;
  void* outer_ctx_ = nullptr;
};

// Where trace lines go: the file's descriptor, and whether a failed write
// was reported already.
struct TraceSink {
  int fd;
  std::string path;
  bool reported = false;
};

ssize_t sink_write(void* cookie, const char* buf, size_t size) {
  auto* s = static_cast<TraceSink*>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(s->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!s->reported) {
        s->reported = true;
        con_eprintf("KEL2_TRACE: cannot write %s: %s\n", s->path.c_str(),
                    n < 0 ? std::strerror(errno) : "nothing written");
      }
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int sink_close(void* cookie) {
  std::unique_ptr<TraceSink> s(static_cast<TraceSink*>(cookie));
  return ::close(s->fd);
}

}  // namespace

std::FILE* open_trace_file(const std::string& path, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    error = "not a regular file";
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  cookie_io_functions_t io{};
  io.write = sink_write;
  io.close = sink_close;
  auto sink = std::make_unique<TraceSink>(TraceSink{fd, path});
  std::FILE* f = ::fopencookie(sink.get(), "a", io);
  if (!f) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  sink.release();  // the stream owns it now; sink_close ends it
  std::setvbuf(f, nullptr, _IOLBF, 0);
  return f;
}

std::unique_ptr<Platform> make_tracing_platform(std::unique_ptr<Platform> inner, std::FILE* out) {
  return std::make_unique<TracingPlatform>(std::move(inner), out);
}

}  // namespace kel2
