// Platform operations: the only door from the system to ports, the QRAM
// window, interrupts, time, the keyboard, the environment, the console, files
// and program exit.
//
// One backend is chosen at program start from KEL2_BOARD ("sim", the default,
// or "hw") and installed as the current platform; system code calls the free
// functions below and never knows which backend runs.  KEL2_TRACE=<file>
// appends one line per hardware, time or keyboard operation to <file>:
//
//   out 0x164 0x01     in 0x168 0x00     outw 0x178 0x0008   inw 0x170 0x4a41
//   wr cc00:0306 0x55  rd cc00:0306 0x55 delay_ms 100        delay_us 10
//   cli                sti               kbhit 0             getch 0x6f
//
// Contract of every backend: each port or window operation is exactly one
// access, in program order, never cached.  Delays wait at least the time
// given (on the simulated board: advance its clock).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kel2 {

// A handler for a PC interrupt vector (the IRQ handlers of the FPGA test and
// of the resident capture forwarder).
using VectorHandler = void (*)();

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::uint8_t inb(std::uint16_t port) = 0;
  virtual void outb(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint16_t inw(std::uint16_t port) = 0;
  virtual void outw(std::uint16_t port, std::uint16_t value) = 0;

  // Window access by linear address in the PC's first megabyte
  // (0xCC306 is segment 0xCC00, offset 0x0306).
  virtual std::uint8_t win_read(std::uint32_t linear) = 0;
  virtual void win_write(std::uint32_t linear, std::uint8_t value) = 0;

  virtual void irq_off() = 0;
  virtual void irq_on() = 0;

  virtual void delay_ms(unsigned ms) = 0;
  virtual void delay_us(unsigned us) = 0;

  // Monotonic time of this backend in microseconds (the simulated board's
  // clock on the simulator); used for key scripts and bounded waits.
  virtual std::uint64_t now_us() = 0;

  virtual bool key_available() = 0;
  virtual int read_key() = 0;

  // Interrupt vectors and staying resident.  A backend that cannot do them
  // prints a message naming the operation and returns false.
  virtual bool vector_install(int irq, VectorHandler handler) = 0;
  virtual bool vector_restore(int irq) = 0;
  virtual bool stay_resident(int exit_code) = 0;

  // Releases whatever the backend holds between accesses (the simulated
  // board's lock) before the process waits for something outside it.
  virtual void idle() {}

  // Called once before the process ends: flush traces, unmap, restore.
  virtual void shutdown() {}
};

// Installs the backend chosen by KEL2_BOARD.  On a bad value or a backend
// that cannot open, prints one line to stderr and returns false.
bool platform_open_from_environment();

// The current platform; platform_install takes ownership, returns the old.
Platform& platform();
std::unique_ptr<Platform> platform_install(std::unique_ptr<Platform> p);

struct ProgramHelp;

// Runs a program's main on the backend chosen from the environment and ends
// the process with its result: the usual body of every main().  A lone
// --help or --version is answered from `help` (board/program_help.h) first,
// without opening a backend.
int run_program(int argc, char** argv, int (*program_main)(int, char**), const ProgramHelp& help);

// ---- Free functions used by the system code ------------------------------

inline std::uint8_t port_in(std::uint16_t port) { return platform().inb(port); }
inline void port_out(std::uint16_t port, std::uint8_t v) { platform().outb(port, v); }
inline std::uint16_t port_inw(std::uint16_t port) { return platform().inw(port); }
inline void port_outw(std::uint16_t port, std::uint16_t v) { platform().outw(port, v); }
inline std::uint8_t win_read(std::uint32_t linear) { return platform().win_read(linear); }
inline void win_write(std::uint32_t linear, std::uint8_t v) { platform().win_write(linear, v); }
inline void irq_off() { platform().irq_off(); }
inline void irq_on() { platform().irq_on(); }
inline void delay_ms(unsigned ms) { platform().delay_ms(ms); }
inline void delay_us(unsigned us) { platform().delay_us(us); }
inline bool key_available() { return platform().key_available(); }
inline int read_key() { return platform().read_key(); }

// A 16-bit program's far pointer into the window, kept as segment and
// offset; linear() gives the address the window operations take.
struct FarPtr {
  std::uint16_t seg = 0;
  std::uint16_t off = 0;
  constexpr std::uint32_t linear() const { return (std::uint32_t{seg} << 4) + off; }
  constexpr bool null() const { return seg == 0 && off == 0; }
  constexpr FarPtr operator+(unsigned n) const {
    return FarPtr{seg, static_cast<std::uint16_t>(off + n)};
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};
inline std::uint8_t win_read(FarPtr p) { return win_read(p.linear()); }
inline void win_write(FarPtr p, std::uint8_t v) { win_write(p.linear(), v); }

// Environment lookup: the value, or nothing when the variable is unset.
std::optional<std::string> env_lookup(const char* name);

// Console output.  Unit tests may point the two streams elsewhere.
int con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int con_eprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int con_vprintf(const char* fmt, va_list ap);
int con_veprintf(const char* fmt, va_list ap);
void con_putc(int c);
void con_flush();
// Progress output (a "." per piece of work done): the character goes to
// stdout; on a terminal it is flushed, at most about ten times a second,
// so the dots show as they come; to a pipe or file it goes with the normal
// buffering.
void con_progress(char c);
void con_redirect(std::FILE* out, std::FILE* err);  // nullptr: back to stdout/stderr
std::FILE* con_out();
std::FILE* con_err();

// Line input from the console: reads one line (without its line end) from
// standard input.  Returns false at end of input.
bool line_input(std::string& line);

// The running program's name for messages that are not the program's own
// (a board the backend cannot open): "kelinit: cannot open ...".  "kel2"
// until run_program or the program sets it.
const char* program_name();
void set_program_name(std::string_view name);

// Ends the program: flushes the console and the trace, restores the
// terminal, releases the backend and exits with the code.
[[noreturn]] void prog_exit(int code);

}  // namespace kel2
