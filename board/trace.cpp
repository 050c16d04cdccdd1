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
      : in_(std::move(inner)), f_(out), timed_(timed) {}
  ~TracingPlatform() override { close(); }

  std::uint8_t inb(std::uint16_t port) override {
    Stamp t = stamp();
    std::uint8_t v = in_->inb(port);
    std::fprintf(f_, "%sin 0x%x 0x%02x\n", t.text, port, v);
    return v;
  }
  void outb(std::uint16_t port, std::uint8_t v) override {
    std::fprintf(f_, "%sout 0x%x 0x%02x\n", stamp().text, port, v);
    in_->outb(port, v);
  }
  std::uint16_t inw(std::uint16_t port) override {
    Stamp t = stamp();
    std::uint16_t v = in_->inw(port);
    std::fprintf(f_, "%sinw 0x%x 0x%04x\n", t.text, port, v);
    return v;
  }
  void outw(std::uint16_t port, std::uint16_t v) override {
    std::fprintf(f_, "%soutw 0x%x 0x%04x\n", stamp().text, port, v);
    in_->outw(port, v);
  }
  std::uint8_t win_read(std::uint32_t lin) override {
    Stamp t = stamp();
    std::uint8_t v = in_->win_read(lin);
    std::fprintf(f_, "%srd %04x:%04x 0x%02x\n", t.text, seg(lin), off(lin), v);
    return v;
  }
  void win_write(std::uint32_t lin, std::uint8_t v) override {
    std::fprintf(f_, "%swr %04x:%04x 0x%02x\n", stamp().text, seg(lin), off(lin), v);
    in_->win_write(lin, v);
  }
  void irq_off() override {
    std::fprintf(f_, "%scli\n", stamp().text);
    in_->irq_off();
  }
  void irq_on() override {
    std::fprintf(f_, "%ssti\n", stamp().text);
    in_->irq_on();
  }
  void delay_ms(unsigned ms) override {
    std::fprintf(f_, "%sdelay_ms %u\n", stamp().text, ms);
    in_->delay_ms(ms);
  }
  void delay_us(unsigned us) override {
    std::fprintf(f_, "%sdelay_us %u\n", stamp().text, us);
    in_->delay_us(us);
  }
  std::uint64_t now_us() override { return in_->now_us(); }
  bool key_available() override {
    Stamp t = stamp();
    bool k = in_->key_available();
    std::fprintf(f_, "%skbhit %d\n", t.text, k ? 1 : 0);
    return k;
  }
  int read_key() override {
    std::fflush(f_);  // a blocking read may be the last thing before a kill
    Stamp t = stamp();
    int k = in_->read_key();
    std::fprintf(f_, "%sgetch 0x%02x\n", t.text, k & 0xff);
    return k;
  }
  bool vector_install(int irq, VectorHandler h) override { return in_->vector_install(irq, h); }
  bool vector_restore(int irq) override { return in_->vector_restore(irq); }
  bool stay_resident(int code) override {
    std::fflush(f_);
    return in_->stay_resident(code);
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

std::unique_ptr<Platform> make_tracing_platform(std::unique_ptr<Platform> inner, std::FILE* out, bool timed) {
  return std::make_unique<TracingPlatform>(std::move(inner), out, timed);
}

}  // namespace kel2
