/*
 * Drives the card from user space by turning Platform calls into device file, memory mapping and
 * clock operations. Byte port accesses and window accesses pass through open_devices, which opens
 * the port device and maps the memory device once; both stay open until shutdown. Word accesses
 * try direct port instructions first and fall back to the port descriptor. A failed open, mapping
 * or transfer prints a message and ends the program through prog_exit, so callers get no error
 * value. Vector and DOS memory calls print a refusal and return false instead.
 */
#include "board/hw_backend.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "board/hw_failure.h"
#include "board/keyboard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define KEL2_HAVE_IOPERM 1
#endif

namespace kel2 {
namespace {

constexpr std::uint32_t kUmaBase = 0xC0000;
constexpr std::uint32_t kUmaSize = 0x20000;

// Members are initialised in declaration order, and keys_ comes last because its clock subtracts
// start_us_. The keyboard therefore sees microseconds since this object was built, not since boot.
// Its callbacks hold this, so the object must stay at one address.
class HwPlatform final : public Platform {
 public:
  HwPlatform()
      : port_path_(env_lookup("KEL2_PORT_DEV").value_or("/dev/port")),
        mem_path_(env_lookup("KEL2_MEM_DEV").value_or("/dev/mem")),
        start_us_(now_us()),
        keys_([this] { return now_us() - start_us_; }, [](std::uint64_t us) { sleep_ns(us * 1000); }, false) {}
  ~HwPlatform() override { shutdown(); }

  std::uint8_t inb(std::uint16_t port) override {
    std::uint8_t v = 0xFF;
    // The file offset is the port number, and pread leaves no shared file position to keep in
    // step.
    if (::pread(port_fd(), &v, 1, port) != 1) io_fail("read", port);
    return v;
  }
  void outb(std::uint16_t port, std::uint8_t v) override {
    if (::pwrite(port_fd(), &v, 1, port) != 1) io_fail("write", port);
  }
  // /dev/port moves single bytes, so a 16-bit cycle (the IDE data port)
  // needs the I/O permission bitmap: with it, word accesses are one inw or
  // outw.  Without it (a plain file standing in for the device, or no
  // permission) they are two byte accesses, low port first.
  std::uint16_t inw(std::uint16_t port) override {
#ifdef KEL2_HAVE_IOPERM
    if (word_io(port)) return ::inw(port);
#endif
    std::uint8_t b[2] = {0xFF, 0xFF};
    if (::pread(port_fd(), b, 2, port) != 2) io_fail("read", port);
    // The low port supplies the low byte: 0x34 followed by 0x12 gives 0x1234. outw splits a value
    // the same way round.
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  void outw(std::uint16_t port, std::uint16_t v) override {
#ifdef KEL2_HAVE_IOPERM
    if (word_io(port)) {
      ::outw(v, port);
      return;
    }
#endif
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    if (::pwrite(port_fd(), b, 2, port) != 2) io_fail("write", port);
  }
  std::uint8_t win_read(std::uint32_t lin) override { return *window(lin); }
  void win_write(std::uint32_t lin, std::uint8_t v) override { *window(lin) = v; }

  void irq_off() override {}
  void irq_on() override {}

  void delay_ms(unsigned ms) override { sleep_ns(std::uint64_t{ms} * 1000000u); }
  void delay_us(unsigned us) override { sleep_ns(std::uint64_t{us} * 1000u); }

  std::uint64_t now_us() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds and the nanosecond remainder are joined, with parts below a microsecond
    // dropped: 2 s and 500000 ns give 2000500.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
  }

  bool key_available() override { return keys_.available(); }
  int read_key() override { return keys_.read(); }

  // A Linux process owns no interrupt vector and no DOS memory.
  bool getvect(int n, FarPtr&) override { return refuse_vector("getvect", n); }
  bool setvect(int n, FarPtr) override { return refuse_vector("setvect", n); }
  bool psp(FarPtr&) override { return refuse("psp", "there is no DOS program segment prefix"); }
  bool bind_handler(FarPtr, VectorHandler) override {
    return refuse("bind_handler", "interrupt handlers cannot run in user space");
  }
  bool peekb(FarPtr, std::uint8_t&) override { return refuse("peekb", "conventional memory is not reachable"); }
  bool pokeb(FarPtr, std::uint8_t) override { return refuse("pokeb", "conventional memory is not reachable"); }
  bool keep(unsigned, int) override {
    return refuse("keep", "a process cannot stay resident (terminate-and-stay-resident)");
  }

  // Can be called repeatedly, as the destructor does after an explicit call: the null map_ and the
  // -1 descriptors mark what is already released.
  void shutdown() override {
    if (map_ != nullptr) {
      ::munmap(const_cast<std::uint8_t*>(map_), kUmaSize);
      map_ = nullptr;
    }
    for (int* fd : {&port_fd_, &mem_fd_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

 private:
  static void sleep_ns(std::uint64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    // The delay is relative, so an interrupted sleep stores the remaining time back in ts and the
    // next round waits only for that. The call returns its error code directly and does not set
    // errno.
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
  }

  static bool refuse_vector(const char* op, int n) {
    con_eprintf("hw backend: %s: cannot reach interrupt vector 0x%02x from user space\n", op, n);
    return false;
  }
  static bool refuse(const char* op, const char* why) {
    con_eprintf("hw backend: %s: %s from user space\n", op, why);
    return false;
  }

  // Callers read errno through this function, so nothing may change it between the failed transfer
  // and the first line here.
  [[noreturn]] void io_fail(const char* what, std::uint16_t port) {
    // A short transfer leaves errno 0 (port_fd clears it): the cause differs.
    int e = errno;
    char op[48];
    std::snprintf(op, sizeof op, "%s port 0x%x through ", what, port);
    con_eprintf("%s\n", hw_failure_line(op + port_path_, HwDevice::port, HwOp::transfer, e).c_str());
    prog_exit(1);
  }

#ifdef KEL2_HAVE_IOPERM
  // True when word accesses to `port` can be real 16-bit cycles: only on the
  // real port device, once ioperm has granted the two ports.
  bool word_io(std::uint16_t port) {
    if (port_path_ != "/dev/port") return false;
    // ioperm covers ports up to 0x3FF and a word also uses port + 1, so 0x3FE is the highest
    // start. This also keeps both indexes inside ioperm_granted_.
    if (port >= 0x3FF) return false;
    // Permission is remembered per port, and a word needs both. After a word at 0x300, ports 0x300
    // and 0x301 are marked; one at 0x301 still has to ask, because 0x302 is not.
    if (!(ioperm_granted_[port] && ioperm_granted_[port + 1u])) {
      if (::ioperm(port, 2, 1) != 0) {
        if (!ioperm_warned_) {
          char op[96];
          std::snprintf(op, sizeof op, "get I/O permission (ioperm) for 16-bit cycles on ports 0x%x-0x%x", port,
                        port + 1u);
          con_eprintf("%s; using two byte cycles\n",
                      hw_failure_line(op, HwDevice::port, HwOp::ioperm, errno).c_str());
          // The warning appears once, but the ports stay unmarked, so later word accesses ask
          // again before falling back to bytes.
          ioperm_warned_ = true;
        }
        return false;
      }
      ioperm_granted_[port] = ioperm_granted_[port + 1u] = true;
    }
    return true;
  }
  std::array<bool, 0x400> ioperm_granted_{};
  bool ioperm_warned_ = false;
#endif

  [[noreturn]] void open_fail(const std::string& path, HwDevice dev) {
    con_eprintf("%s\n", hw_failure_line("open " + path, dev, HwOp::open, errno).c_str());
    prog_exit(1);
  }

  // Both devices are opened at the first hardware access of any kind, so a
  // device that cannot be opened stops the program before any port or
  // window byte is written.  Programs that never touch the card (the file
  // converters) never open them.
  void open_devices() {
    // An open port descriptor stands for both devices, because a failure in either step ends the
    // program before this test can run again.
    if (port_fd_ >= 0) return;
    port_fd_ = ::open(port_path_.c_str(), O_RDWR | O_CLOEXEC);
    if (port_fd_ < 0) open_fail(port_path_, HwDevice::port);
    map_window();
  }

  int port_fd() {
    open_devices();
    // Cleared after the open and just before the transfer, so io_fail can tell a short transfer
    // from a system error and sees no stale value.
    errno = 0;
    return port_fd_;
  }

  // Turns a linear address into a pointer inside the mapping: 0xC8000 becomes map_ + 0x8000. The
  // range test comes first, as an address from 0xE0000 up would point past the mapped 0x20000
  // bytes.
  volatile std::uint8_t* window(std::uint32_t lin) {
    if (lin < kUmaBase || lin >= kUmaBase + kUmaSize) {
      con_eprintf(
          "hw backend: cannot reach window address 0x%05x through %s: outside the mapped upper "
          "memory area (the QRAM window lies at C800, CC00 or D000)\n",
          lin, mem_path_.c_str());
      prog_exit(1);
    }
    open_devices();
    return map_ + (lin - kUmaBase);
  }

  void map_window() {
    if (map_ == nullptr) {
      mem_fd_ = ::open(mem_path_.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
      if (mem_fd_ < 0) open_fail(mem_path_, HwDevice::mem);
      struct stat st {};
      // Mapping a short file can succeed, yet touching a page beyond its end raises SIGBUS, so the
      // size is checked beforehand. The test applies to regular files only, since a device reports
      // no useful size.
      if (::fstat(mem_fd_, &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size < static_cast<off_t>(kUmaBase + kUmaSize)) {
        con_eprintf(
            "hw backend: cannot map %s at 0x%05x: the file is 0x%jx bytes long (a plain file "
            "standing in for /dev/mem needs 0x%05x bytes)\n",
            mem_path_.c_str(), kUmaBase, static_cast<std::uintmax_t>(st.st_size), kUmaBase + kUmaSize);
        prog_exit(1);
      }
      // MAP_SHARED is needed for writes to reach the device or file; a private mapping would keep
      // them in this process. The offset must be a multiple of the page size, which kUmaBase is
      // for 4 KiB pages.
      void* m = ::mmap(nullptr, kUmaSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd_, kUmaBase);
      if (m == MAP_FAILED) {
        char op[64];
        std::snprintf(op, sizeof op, " at 0x%05x", kUmaBase);
        con_eprintf("%s\n", hw_failure_line("map " + mem_path_ + op, HwDevice::mem, HwOp::map, errno).c_str());
        prog_exit(1);
      }
      map_ = static_cast<volatile std::uint8_t*>(m);
    }
  }

  std::string port_path_;
  std::string mem_path_;
  int port_fd_ = -1;
  int mem_fd_ = -1;
  // Volatile makes each window access a real load or store, so the compiler cannot merge or drop
  // repeated ones.
  volatile std::uint8_t* map_ = nullptr;
  std::uint64_t start_us_;
  Keyboard keys_;
};

}  // namespace

std::unique_ptr<Platform> make_hw_platform() { return std::make_unique<HwPlatform>(); }

}  // namespace kel2
