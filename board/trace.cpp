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
  TracingPlatform(std::unique_ptr<Platform> inner, std::FILE* out, bool timed)
      : in_(std::move(inner)), f_(out), timed_(timed) {
    in_->set_trace_sink(&TracingPlatform::line, this);
  }
  ~TracingPlatform() override {
    in_->set_trace_sink(nullptr, nullptr);
    close();
  }

  // Each operation's line is written, then the backend may take a pending
  // interrupt (after_op), whose lines follow.
  std::uint8_t inb(std::uint16_t port) override {
    Stamp t = stamp();
    std::uint8_t v = in_->inb(port);
    std::fprintf(f_, "%sin 0x%x 0x%02x\n", t.text, port, v);
    done();
    return v;
  }
  void outb(std::uint16_t port, std::uint8_t v) override {
    std::fprintf(f_, "%sout 0x%x 0x%02x\n", stamp().text, port, v);
    in_->outb(port, v);
    done();
  }
  std::uint16_t inw(std::uint16_t port) override {
    Stamp t = stamp();
    std::uint16_t v = in_->inw(port);
    std::fprintf(f_, "%sinw 0x%x 0x%04x\n", t.text, port, v);
    done();
    return v;
  }
  void outw(std::uint16_t port, std::uint16_t v) override {
    std::fprintf(f_, "%soutw 0x%x 0x%04x\n", stamp().text, port, v);
    in_->outw(port, v);
    done();
  }
  std::uint8_t win_read(std::uint32_t lin) override {
    Stamp t = stamp();
    std::uint8_t v = in_->win_read(lin);
    std::fprintf(f_, "%srd %04x:%04x 0x%02x\n", t.text, seg(lin), off(lin), v);
    done();
    return v;
  }
  void win_write(std::uint32_t lin, std::uint8_t v) override {
    std::fprintf(f_, "%swr %04x:%04x 0x%02x\n", stamp().text, seg(lin), off(lin), v);
    in_->win_write(lin, v);
    done();
  }
  void irq_off() override {
    std::fprintf(f_, "%scli\n", stamp().text);
    in_->irq_off();
  }
  void irq_on() override {
    std::fprintf(f_, "%ssti\n", stamp().text);
    in_->irq_on();
    done();
  }
  void delay_ms(unsigned ms) override {
    std::fprintf(f_, "%sdelay_ms %u\n", stamp().text, ms);
    std::fflush(f_);  // the program pauses: what it did so far is in the file
    in_->delay_ms(ms);
    done();
  }
  void delay_us(unsigned us) override {
    std::fprintf(f_, "%sdelay_us %u\n", stamp().text, us);
    in_->delay_us(us);
    done();
  }
  std::uint64_t now_us() override { return in_->now_us(); }
  bool key_available() override {
    Stamp t = stamp();
    bool k = in_->key_available();
    std::fprintf(f_, "%skbhit %d\n", t.text, k ? 1 : 0);
    done();
    return k;
  }
  int read_key() override {
    std::fflush(f_);  // a blocking read may be the last thing before a kill
    Stamp t = stamp();
    int k = in_->read_key();
    std::fprintf(f_, "%sgetch 0x%02x\n", t.text, k & 0xff);
    done();
    return k;
  }
  bool getvect(int n, FarPtr& v) override {
    Stamp t = stamp();
    if (!in_->getvect(n, v)) return false;
    std::fprintf(f_, "%sgetvect %02x %04x:%04x\n", t.text, n & 0xff, v.seg, v.off);
    done();
    return true;
  }
  bool setvect(int n, FarPtr v) override {
    std::fprintf(f_, "%ssetvect %02x %04x:%04x\n", stamp().text, n & 0xff, v.seg, v.off);
    bool ok = in_->setvect(n, v);
    done();
    return ok;
  }
  bool psp(FarPtr& p) override { return in_->psp(p); }
  bool bind_handler(FarPtr e, VectorHandler h) override { return in_->bind_handler(e, h); }
  bool peekb(FarPtr at, std::uint8_t& v) override {
    Stamp t = stamp();
    if (!in_->peekb(at, v)) return false;
    std::fprintf(f_, "%speek %04x:%04x 0x%02x\n", t.text, at.seg, at.off, v);
    done();
    return true;
  }
  bool pokeb(FarPtr at, std::uint8_t v) override {
    std::fprintf(f_, "%spoke %04x:%04x 0x%02x\n", stamp().text, at.seg, at.off, v);
    bool ok = in_->pokeb(at, v);
    done();
    return ok;
  }
  bool keep(unsigned paragraphs, int code) override {
    std::fprintf(f_, "%skeep 0x%x\n", stamp().text, paragraphs);
    std::fflush(f_);
    return in_->keep(paragraphs, code);
  }
  void set_trace_sink(void (*sink)(void*, const char*), void* ctx) override {
    // An outer tracer takes over the lines; this one still writes its own.
    outer_sink_ = sink;
    outer_ctx_ = ctx;
  }
  void after_op() override { in_->after_op(); }
  void idle() override {
    std::fflush(f_);
    in_->idle();
  }
  void shutdown() override {
    in_->shutdown();
    close();
  }

 private:
  // The line's time prefix: "S.UUUUUU " (seconds, six decimals) of the
  // backend's clock when the operation starts, or nothing.
  struct Stamp {
    char text[32];
  };
  Stamp stamp() {
    Stamp s{};
    if (timed_) {
      std::uint64_t us = in_->now_us();
      std::snprintf(s.text, sizeof s.text, "%llu.%06llu ", static_cast<unsigned long long>(us / 1000000u),
                    static_cast<unsigned long long>(us % 1000000u));
    }
    return s;
  }

  // Under an outer tracer, that one calls after_op once its line is out.
  void done() {
    if (!outer_sink_) in_->after_op();
  }
  // A line from inside the backend ("int 71", "iret").
  static void line(void* self, const char* text) {
    auto* t = static_cast<TracingPlatform*>(self);
    if (t->f_) std::fprintf(t->f_, "%s%s\n", t->stamp().text, text);
    if (t->outer_sink_) t->outer_sink_(t->outer_ctx_, text);
  }

  // The window is 16 KB aligned, so segment and offset follow from the
  // linear address alone: 0xCC306 -> cc00:0306.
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
  bool timed_;
  void (*outer_sink_)(void*, const char*) = nullptr;
  void* outer_ctx_ = nullptr;
};

// Where trace lines go: the file's descriptor, and whether a failed write
// was reported already.
struct TraceSink {
  int fd;
  std::string path;
  bool reported = false;
  std::string partial;  // the start of a line the stream's buffer ended inside
};

void sink_put(TraceSink* s, const char* buf, size_t size) {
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
}

// The stream hands over its buffer when it is full or flushed: everything
// up to its last line end goes out in one write, the rest waits for the
// next hand-over, so a write never ends inside a line.
ssize_t sink_write(void* cookie, const char* buf, size_t size) {
  auto* s = static_cast<TraceSink*>(cookie);
  const char* end = static_cast<const char*>(::memrchr(buf, '\n', size));
  if (!end) {
    s->partial.append(buf, size);
    return static_cast<ssize_t>(size);
  }
  const size_t whole = static_cast<size_t>(end - buf) + 1;
  if (s->partial.empty()) {
    sink_put(s, buf, whole);
  } else {
    s->partial.append(buf, whole);
    sink_put(s, s->partial.data(), s->partial.size());
    s->partial.clear();
  }
  s->partial.append(buf + whole, size - whole);
  return static_cast<ssize_t>(size);
}

int sink_close(void* cookie) {
  std::unique_ptr<TraceSink> s(static_cast<TraceSink*>(cookie));
  if (!s->partial.empty()) sink_put(s.get(), s->partial.data(), s->partial.size());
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
  auto sink = std::make_unique<TraceSink>(TraceSink{fd, path, false, {}});
  std::FILE* f = ::fopencookie(sink.get(), "a", io);
  if (!f) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  sink.release();  // the stream owns it now; sink_close ends it
  std::setvbuf(f, nullptr, _IOFBF, kTraceBuffer);
  return f;
}

std::unique_ptr<Platform> make_tracing_platform(std::unique_ptr<Platform> inner, std::FILE* out, bool timed) {
  return std::make_unique<TracingPlatform>(std::move(inner), out, timed);
}

}  // namespace kel2
