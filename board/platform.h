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
//   getvect 71 f000:e987   setvect 71 1000:0200   peek 1000:0101 0x32
//   poke 1000:0101 0x32    int 71 (an interrupt taken)   iret   keep 0x2f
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

// A 16-bit program's far pointer (into the window, the vector table or its
// own image), kept as segment and offset; linear() gives the address the
// window operations take.
struct FarPtr {
  std::uint16_t seg = 0;
  std::uint16_t off = 0;
  constexpr std::uint32_t linear() const { return (std::uint32_t{seg} << 4) + off; }
  constexpr bool null() const { return seg == 0 && off == 0; }
  constexpr FarPtr operator+(unsigned n) const { return FarPtr{seg, static_cast<std::uint16_t>(off + n)}; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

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

  // The PC's interrupt vectors, the program's conventional memory and
  // staying resident, in the shapes DOS gives them.  A backend that cannot
  // do one prints a message naming the operation and returns false,
  // changing nothing.
  //  getvect/setvect: vector n (0..255) of the PC's vector table.
  //  psp: the running program's program segment prefix (offset 0).
  //  bind_handler: `entry`, an address in the program's own image, is where
  //    the handler `h` lives; a vector set to `entry` then runs `h` (with the
  //    interrupt flag off, ending with an interrupt return).
  //  peekb/pokeb: one byte of conventional memory.
  //  keep: terminate and stay resident with `paragraphs` 16-byte paragraphs
  //    counted from the PSP; does not return unless refused.
  virtual bool getvect(int n, FarPtr& v) = 0;
  virtual bool setvect(int n, FarPtr v) = 0;
  virtual bool psp(FarPtr& p) = 0;
  virtual bool bind_handler(FarPtr entry, VectorHandler h) = 0;
  virtual bool peekb(FarPtr at, std::uint8_t& v) = 0;
  virtual bool pokeb(FarPtr at, std::uint8_t v) = 0;
  virtual bool keep(unsigned paragraphs, int code) = 0;

  // The tracer gives the backend a line writer for what happens inside it
  // (an interrupt taken: "int 71", its handler's return: "iret").
  // While a sink is set the backend leaves interrupt delivery to
  // after_op(), which the tracer calls once it has written an operation's
  // line, so the trace keeps the order of events.
  virtual void set_trace_sink(void (*sink)(void* ctx, const char* line), void* ctx) {
    (void)sink;
    (void)ctx;
  }
  virtual void after_op() {}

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

// Vectors, memory and residency (see Platform); false when refused.
inline bool getvect(int n, FarPtr& v) { return platform().getvect(n, v); }
inline bool setvect(int n, FarPtr v) { return platform().setvect(n, v); }
inline bool psp(FarPtr& p) { return platform().psp(p); }
inline bool bind_handler(FarPtr entry, VectorHandler h) { return platform().bind_handler(entry, h); }
inline bool peekb(FarPtr at, std::uint8_t& v) { return platform().peekb(at, v); }
inline bool pokeb(FarPtr at, std::uint8_t v) { return platform().pokeb(at, v); }
inline bool keep(unsigned paragraphs, int code) { return platform().keep(paragraphs, code); }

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

// While it lives, the console's error stream goes nowhere and standard
// output stays where it is: a quiet first reading of a file whose notes the
// real reading shows.  The streams as they were come back at its end.
class QuietConsoleErrors {
 public:
  QuietConsoleErrors();
  ~QuietConsoleErrors();
  QuietConsoleErrors(const QuietConsoleErrors&) = delete;
  QuietConsoleErrors& operator=(const QuietConsoleErrors&) = delete;

 private:
  std::FILE* quiet_;
  std::FILE* out_;
  std::FILE* err_;
};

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
