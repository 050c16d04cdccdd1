#include "board/trace.h"

namespace kel2 {
namespace {

class TracingPlatform final : public Platform {
 public:
  TracingPlatform(std::unique_ptr<Platform> inner, std::FILE* out) : in_(std::move(inner)), f_(out) {}
  ~TracingPlatform() override { close(); }

  std::uint8_t inb(std::uint16_t port) override {
    std::uint8_t v = in_->inb(port);
    std::fprintf(f_, "in 0x%x 0x%02x\n", port, v);
    return v;
  }
  void outb(std::uint16_t port, std::uint8_t v) override {
    std::fprintf(f_, "out 0x%x 0x%02x\n", port, v);
    in_->outb(port, v);
  }
  std::uint16_t inw(std::uint16_t port) override {
    std::uint16_t v = in_->inw(port);
    std::fprintf(f_, "inw 0x%x 0x%04x\n", port, v);
    return v;
  }
  void outw(std::uint16_t port, std::uint16_t v) override {
    std::fprintf(f_, "outw 0x%x 0x%04x\n", port, v);
    in_->outw(port, v);
  }
  std::uint8_t win_read(std::uint32_t lin) override {
    std::uint8_t v = in_->win_read(lin);
    std::fprintf(f_, "rd %04x:%04x 0x%02x\n", seg(lin), off(lin), v);
    return v;
  }
  void win_write(std::uint32_t lin, std::uint8_t v) override {
    std::fprintf(f_, "wr %04x:%04x 0x%02x\n", seg(lin), off(lin), v);
    in_->win_write(lin, v);
  }
  void irq_off() override {
    std::fputs("cli\n", f_);
    in_->irq_off();
  }
  void irq_on() override {
    std::fputs("sti\n", f_);
    in_->irq_on();
  }
  void delay_ms(unsigned ms) override {
    std::fprintf(f_, "delay_ms %u\n", ms);
    in_->delay_ms(ms);
  }
  void delay_us(unsigned us) override {
    std::fprintf(f_, "delay_us %u\n", us);
    in_->delay_us(us);
  }
  std::uint64_t now_us() override { return in_->now_us(); }
  bool key_available() override {
    bool k = in_->key_available();
    std::fprintf(f_, "kbhit %d\n", k ? 1 : 0);
    return k;
  }
  int read_key() override {
    std::fflush(f_);  // a blocking read may be the last thing before a kill
    int k = in_->read_key();
    std::fprintf(f_, "getch 0x%02x\n", k & 0xff);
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
};

}  // namespace

std::unique_ptr<Platform> make_tracing_platform(std::unique_ptr<Platform> inner, std::FILE* out) {
  return std::make_unique<TracingPlatform>(std::move(inner), out);
}

}  // namespace kel2
