// The current platform and program exit.
#include "board/platform.h"

#include <cstdlib>
#include <string>

#include "board/exit_hooks.h"

namespace kel2 {
namespace {

// Until a program installs a backend, hardware access is a programming
// error; report it instead of crashing.
class NoPlatform final : public Platform {
 public:
  [[noreturn]] void fail() {
    con_eprintf("kel2: no board backend is open\n");
    prog_exit(1);
  }
  std::uint8_t inb(std::uint16_t) override { fail(); }
  void outb(std::uint16_t, std::uint8_t) override { fail(); }
  std::uint16_t inw(std::uint16_t) override { fail(); }
  void outw(std::uint16_t, std::uint16_t) override { fail(); }
  std::uint8_t win_read(std::uint32_t) override { fail(); }
  void win_write(std::uint32_t, std::uint8_t) override { fail(); }
  void irq_off() override { fail(); }
  void irq_on() override { fail(); }
  void delay_ms(unsigned) override { fail(); }
  void delay_us(unsigned) override { fail(); }
  std::uint64_t now_us() override { fail(); }
  bool key_available() override { fail(); }
  int read_key() override { fail(); }
  bool getvect(int, FarPtr&) override { fail(); }
  bool setvect(int, FarPtr) override { fail(); }
  bool psp(FarPtr&) override { fail(); }
  bool bind_handler(FarPtr, VectorHandler) override { fail(); }
  bool peekb(FarPtr, std::uint8_t&) override { fail(); }
  bool pokeb(FarPtr, std::uint8_t) override { fail(); }
  bool keep(unsigned, int) override { fail(); }
};

// The one process-wide door: system code is single-threaded, and the
// backend is chosen once at start.
std::unique_ptr<Platform>& current() {
  static std::unique_ptr<Platform> p = std::make_unique<NoPlatform>();
  return p;
}

}  // namespace

Platform& platform() { return *current(); }

namespace {
std::string& name_store() {
  static std::string name = "kel2";
  return name;
}
}  // namespace

const char* program_name() { return name_store().c_str(); }
void set_program_name(std::string_view name) { name_store() = name; }

std::unique_ptr<Platform> platform_install(std::unique_ptr<Platform> p) {
  if (!p) p = std::make_unique<NoPlatform>();
  std::swap(current(), p);
  return p;
}

void prog_exit(int code) {
  run_exit_hooks();
  con_flush();
  current()->shutdown();
  std::exit(code);
}

}  // namespace kel2
