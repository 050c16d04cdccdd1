/*
 * Moves 24-bit words and host commands between the PC and the DSP by polling port registers, and
 * starts the DSP from a load file or from its ROM. The transfer routines take their ready bits
 * from HostPort, which has to be set before they are called; bootDSP polls the status with masks
 * of its own. A memory request runs send_command, then send_word for header and count, then its
 * data words, and ends at the first step that fails. The timed forms call the wait helpers with a
 * poll count and print no time-out message.
 */
#include "dsp/hostport.h"

#include <array>
#include <cstdlib>

#include "board/board.h"
#include "dsp/lodfile.h"

namespace kel2 {

std::optional<HostPortVariant> HostPort;
void (*dsp_debug_display)() = nullptr;

namespace {

constexpr std::uint8_t kOnceDebugBit = 0x04;

// The variant the program chose; a routine called before the choice stops
// the program, naming itself.
const HostPortVariant& variant(const char* routine) {
  if (!HostPort) {
    con_eprintf("%s: no host-port variant chosen (the program sets HostPort at start)\n", routine);
    con_flush();
    std::abort();
  }
  return *HostPort;
}

// The low byte goes last because writing it is what hands the word to the DSP; high and middle
// must already be in place. For 0x123456 the bytes go out as 12, 34, 56.
void put_word(const HostPortVariant& v, std::uint32_t w) {
  if (v.mask_irq) irq_off();
  port_out(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
  port_out(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
  port_out(HOST_TXL, static_cast<std::uint8_t>(w));
  if (v.mask_irq) irq_on();
}

// Receive and transmit bytes share port addresses, hence the TX names on reads. The low byte is
// read last, since that read frees the receive register for the next word.
std::uint32_t get_word(const HostPortVariant& v) {
  if (v.mask_irq) irq_off();
  std::uint32_t h = port_in(HOST_TXH);
  std::uint32_t m = port_in(HOST_TXM);
  std::uint32_t l = port_in(HOST_TXL);
  if (v.mask_irq) irq_on();
  return (h << 16) | (m << 8) | l;
}

enum class ReadWait { ready, debug, timeout };

// How long a wait may go on: a count of polls (the timed forms) or, for the
// waits the programs leave unbounded, the patience in platform time.
class WaitBound {
 public:
  // A negative count is clamped to 0, because a negative polls_ marks the patience form.
  static WaitBound polls(long n) { return WaitBound(n < 0 ? 0 : n, 0); }
  static WaitBound patience() { return WaitBound(-1, platform().now_us()); }
  // Called once per poll that found the port not ready: false when the wait is over.
  bool more() {
    // The caller has already polled once when this runs, so the count is raised before the
    // comparison: with polls(3) it gives true, true, false, which makes exactly three polls.
    if (polls_ >= 0) return ++done_ < polls_;
    const std::uint64_t waited_us = platform().now_us() - start_us_;
    if (waited_us >= kHostPortPatienceUs) return false;
    if (waited_us >= kHostPortBusyPollUs) platform().delay_us(kHostPortPollPaceUs);
    return true;
  }
  bool none() const { return polls_ == 0; }

 private:
  WaitBound(long polls, std::uint64_t start_us) : polls_(polls), start_us_(start_us) {}
  long polls_;
  long done_ = 0;
  std::uint64_t start_us_;
};

// One read wait, watching the OnCE status where the variant says so.
ReadWait wait_read(const HostPortVariant& v, WaitBound bound) {
  if (bound.none()) return ReadWait::timeout;
  do {
    if (port_in(HOST_ISR) & v.read_mask) return ReadWait::ready;
    if (v.watch_once && (port_in(ONCE_FIRST) & kOnceDebugBit)) {
      con_printf("\a\n");
      if (dsp_debug_display) dsp_debug_display();
      return ReadWait::debug;
    }
  } while (bound.more());
  return ReadWait::timeout;
}

bool wait_write(const HostPortVariant& v, WaitBound bound) {
  if (bound.none()) return false;
  do {
    if (port_in(HOST_ISR) & v.write_mask) return true;
  } while (bound.more());
  return false;
}

constexpr unsigned kPatienceS = static_cast<unsigned>(kHostPortPatienceUs / 1'000'000);

}  // namespace

// The code sits above the 16-bit address, so header() can simply OR the two: space 2 with address
// 0x0100 gives 0x020100. A number outside 0 to 4 gets code 0, the same as space 0.
std::uint32_t dsp_space_code(int space) {
  static constexpr std::array<std::uint32_t, 5> kCodes = {0x000000, 0x010000, 0x020000, 0x040000, 0x080000};
  return space >= 0 && space < static_cast<int>(kCodes.size()) ? kCodes[static_cast<std::size_t>(space)] : 0;
}

namespace {

// The transfers that wait with patience rather than a poll count: false,
// with the message printed, when the wait gave up.
bool send_word(const HostPortVariant& v, std::uint32_t w) {
  if (!wait_write(v, WaitBound::patience())) {
    con_eprintf("DSP host port: not ready for a word after %u s; word %06lx dropped\n", kPatienceS,
                static_cast<unsigned long>(w & 0xFFFFFF));
    return false;
  }
  put_word(v, w);
  return true;
}

// w is written only on ready, so callers must check the result before using it. On debug no
// message is added here, as wait_read has already rung the bell.
ReadWait take_word(const HostPortVariant& v, std::uint32_t& w) {
  const ReadWait r = wait_read(v, WaitBound::patience());
  if (r == ReadWait::ready) w = get_word(v);
  if (r == ReadWait::timeout) con_eprintf("DSP host port: no word from the DSP after %u s\n", kPatienceS);
  return r;
}

// Bit 7 of the command register stays set while a command is pending. The first wait keeps an
// earlier command from being overwritten, the second confirms that the DSP took this one. Vector
// 0x12 is written as 0x92; bits above the low five are dropped.
bool send_command(int vector) {
  auto wait_taken = [](const char* when) {
    WaitBound bound = WaitBound::patience();
    do {
      if (!(port_in(HOST_CVR) & 0x80)) return true;
    } while (bound.more());
    con_eprintf("DSP host port: host command %s not taken after %u s\n", when, kPatienceS);
    return false;
  };
  if (!wait_taken("pending before")) return false;
  port_out(HOST_CVR, static_cast<std::uint8_t>((vector & 0x1F) | 0x80));
  return wait_taken("sent");
}

}  // namespace

void dspwrite(std::uint32_t w) { send_word(variant("dspwrite"), w); }

bool dspwrite8(std::uint8_t b) {
  const HostPortVariant& v = variant("dspwrite8");
  if (!wait_write(v, WaitBound::patience())) {
    con_eprintf("DSP host port: not ready for a byte after %u s; byte %02x dropped\n", kPatienceS, b);
    return false;
  }
  port_out(HOST_TXL, b);
  return true;
}

// Returns 1 with nothing written when n polls pass without the port being ready, or when n is 0 or
// less.
int dspwrite_t(std::uint32_t w, long n) {
  const HostPortVariant& v = variant("dspwrite_t");
  if (!wait_write(v, WaitBound::polls(n))) return 1;
  put_word(v, w);
  return 0;
}

int dspIswrite(long n) { return wait_write(variant("dspIswrite"), WaitBound::polls(n)) ? 0 : 1; }

std::uint32_t dspread() {
  std::uint32_t w = 0;
  switch (take_word(variant("dspread"), w)) {
    case ReadWait::ready: return w;
    case ReadWait::debug: return 1;
    case ReadWait::timeout: break;
  }
  return kDspTimeout;
}

// A DSP in debug mode yields 1 and a time-out kDspTimeout. drop_stray_words calls this with n = 1,
// which is a single look at the status.
std::uint32_t dspread_t(long n) {
  const HostPortVariant& v = variant("dspread_t");
  switch (wait_read(v, WaitBound::polls(n))) {
    case ReadWait::ready: return get_word(v);
    case ReadWait::debug: return 1;
    case ReadWait::timeout: break;
  }
  return kDspTimeout;
}

// Leaves the word in the port for a later read. Debug mode counts as not ready and returns 1,
// after the bell.
int dspIsread(long n) { return wait_read(variant("dspIsread"), WaitBound::polls(n)) == ReadWait::ready ? 0 : 1; }

void DSPcommand(int vector) {
  variant("DSPcommand");
  send_command(vector);
}

namespace {

std::uint32_t header(int space, std::uint16_t addr) { return dsp_space_code(space) | addr; }
// The count is sign-extended and then cut to 24 bits: 0x0040 stays 0x000040, while -1 becomes
// 0xFFFFFF.
std::uint32_t count_word(std::int16_t n) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) & 0xFFFFFF;
}

// The start every request shares: the command taken, then the header and the count.
bool begin_request(const HostPortVariant& v, int vector, std::uint32_t head, std::uint32_t count) {
  // The && chain fixes the order and stops at the first failure, so no header or count is sent
  // after a command that was not taken.
  return send_command(vector) && send_word(v, head) && send_word(v, count);
}

}  // namespace

std::uint32_t DSPpeek(int space, std::uint16_t addr) {
  const HostPortVariant& v = variant("DSPpeek");
  std::uint32_t w = 0;
  if (!begin_request(v, kCmdRead, header(space, addr), 1) || take_word(v, w) != ReadWait::ready)
    return kDspTimeout;
  return w;
}

int DSPblkpeek(int space, std::uint16_t addr, std::int16_t count, std::span<std::uint32_t> buf) {
  const HostPortVariant& v = variant("DSPblkpeek");
  if (!begin_request(v, kCmdRead, header(space, addr), count_word(count))) return 1;
  for (int i = 0; i < count; ++i) {
    std::uint32_t w = 0;
    if (take_word(v, w) != ReadWait::ready) return 1;
    // The word has been taken before the size check: a count of 10 with room for 8 still takes ten
    // words and stores the first eight.
    if (static_cast<std::size_t>(i) < buf.size()) buf[static_cast<std::size_t>(i)] = w;
  }
  return 0;
}

int DSPpoke(int space, std::uint16_t addr, std::uint32_t value) {
  const HostPortVariant& v = variant("DSPpoke");
  return begin_request(v, kCmdWrite, header(space, addr), 1) && send_word(v, value) ? 0 : 1;
}

int DSPfill(int space, std::uint16_t addr, std::int16_t count, std::uint32_t value) {
  const HostPortVariant& v = variant("DSPfill");
  return begin_request(v, kCmdFill, header(space, addr), count_word(count)) && send_word(v, value) ? 0 : 1;
}

int bootDSP(std::string_view fname, BootForm form) {
  // A failed load returns before any port is touched, so the DSP keeps running as it was.
  if (load56(fname, DSPBUF, form == BootForm::startrec ? LoadOk::omit : LoadOk::print) != 0) return 1;
  // The startrec form skips this restart, so the DSP must already be waiting in its host bootstrap
  // when that form is used.
  if (form != BootForm::startrec) {
    port_out(DSP_BOOTSRC, 0);
    port_out(DSP_RUN, 0);
    delay_ms(100);
    port_out(DSP_RUN, 1);
  }
  const bool keltest_like = form != BootForm::kelflash;
  for (int i = 0; i < 512; ++i) {
    bool ready = false;
    // Each word gets up to 10000 polls of its own. This loop does not go through HostPort, so the
    // routine works before a variant is chosen.
    for (int p = 0; p < 10000 && !ready; ++p) {
      std::uint8_t s = port_in(HOST_ISR);
      ready = keltest_like ? (s & 0xF2) != 0 : (s & 0x02) != 0;
    }
    if (!ready) {
      con_printf("#%d\n", i);
      return 1;
    }
    std::uint32_t w = DSPBUF[static_cast<std::size_t>(i)];
    if (keltest_like) irq_off();
    port_out(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    port_out(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    port_out(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    port_out(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    port_out(HOST_TXL, static_cast<std::uint8_t>(w));
    if (keltest_like) irq_on();
  }
  if (form != BootForm::kelflash) port_out(ONCE_FIRST, 0);
  delay_ms(1);
  return 0;
}

int dspstart() {
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 1);
  delay_us(200000);  // KELINIT's own routine: the microsecond delay
  int result = 0;
  std::uint32_t w = kDspTimeout;
  // A status of all ones fails at once; otherwise its set ready bits could pass for a waiting
  // word. w then keeps kDspTimeout, which the message prints as ffffffff.
  if (port_in(HOST_ISR) == 0xFF) {
    result = 1;
  } else {
    w = dspread_t(1000000);
  }
  con_printf("DSP init from ROM says %06lx\n", static_cast<unsigned long>(w));
  if (w != kRomHello) result = 1;
  // The boot source is put back to 0 whether or not the hello word was right.
  port_out(DSP_BOOTSRC, 0);
  return result;
}

}  // namespace kel2
