#include "dsp/hostport.h"

#include <array>

#include "board/board.h"
#include "dsp/lodfile.h"

namespace kel2 {

HostPortVariant HostPort = kKeltestHostPort;
void (*dsp_debug_display)() = nullptr;

namespace {

constexpr std::uint8_t kOnceDebugBit = 0x04;

bool write_ready() { return (port_in(HOST_ISR) & HostPort.write_mask) != 0; }

void put_word(std::uint32_t w) {
  if (HostPort.mask_irq) irq_off();
  port_out(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
  port_out(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
  port_out(HOST_TXL, static_cast<std::uint8_t>(w));
  if (HostPort.mask_irq) irq_on();
}

std::uint32_t get_word() {
  if (HostPort.mask_irq) irq_off();
  std::uint32_t h = port_in(HOST_TXH);
  std::uint32_t m = port_in(HOST_TXM);
  std::uint32_t l = port_in(HOST_TXL);
  if (HostPort.mask_irq) irq_on();
  return (h << 16) | (m << 8) | l;
}

enum class ReadWait { ready, debug, timeout };

// One read wait of at most n polls, watching the OnCE status where the
// variant says so.
ReadWait wait_read(long n) {
  for (long i = 0; i < n; ++i) {
    if (port_in(HOST_ISR) & HostPort.read_mask) return ReadWait::ready;
    if (HostPort.watch_once && (port_in(ONCE_FIRST) & kOnceDebugBit)) {
      con_printf("\a\n");
      if (dsp_debug_display) dsp_debug_display();
      return ReadWait::debug;
    }
  }
  return ReadWait::timeout;
}

bool wait_write(long n) {
  for (long i = 0; i < n; ++i)
    if (write_ready()) return true;
  return false;
}

}  // namespace

std::uint32_t dsp_space_code(int space) {
  static constexpr std::array<std::uint32_t, 5> kCodes = {0x000000, 0x010000, 0x020000, 0x040000, 0x080000};
  return space >= 0 && space < static_cast<int>(kCodes.size()) ? kCodes[static_cast<std::size_t>(space)] : 0;
}

void dspwrite(std::uint32_t w) {
  if (!wait_write(kHostPortPatience)) {
    con_eprintf("DSP host port: not ready for a word after %ld polls; word %06lx dropped\n", kHostPortPatience,
                static_cast<unsigned long>(w & 0xFFFFFF));
    return;
  }
  put_word(w);
}

void dspwrite8(std::uint8_t b) {
  if (!wait_write(kHostPortPatience)) {
    con_eprintf("DSP host port: not ready for a byte after %ld polls; byte %02x dropped\n", kHostPortPatience, b);
    return;
  }
  port_out(HOST_TXL, b);
}

int dspwrite_t(std::uint32_t w, long n) {
  if (!wait_write(n)) return 1;
  put_word(w);
  return 0;
}

int dspIswrite(long n) { return wait_write(n) ? 0 : 1; }

std::uint32_t dspread() {
  switch (wait_read(kHostPortPatience)) {
    case ReadWait::ready: return get_word();
    case ReadWait::debug: return 1;
    case ReadWait::timeout: break;
  }
  con_eprintf("DSP host port: no word from the DSP after %ld polls\n", kHostPortPatience);
  return kDspTimeout;
}

std::uint32_t dspread_t(long n) {
  switch (wait_read(n)) {
    case ReadWait::ready: return get_word();
    case ReadWait::debug: return 1;
    case ReadWait::timeout: break;
  }
  return kDspTimeout;
}

int dspIsread(long n) { return wait_read(n) == ReadWait::ready ? 0 : 1; }

void DSPcommand(int vector) {
  auto wait_taken = [&](const char* when) {
    for (long i = 0; i < kHostPortPatience; ++i)
      if (!(port_in(HOST_CVR) & 0x80)) return true;
    con_eprintf("DSP host port: host command %s not taken after %ld polls\n", when, kHostPortPatience);
    return false;
  };
  if (!wait_taken("pending before")) return;
  port_out(HOST_CVR, static_cast<std::uint8_t>((vector & 0x1F) | 0x80));
  wait_taken("sent");
}

namespace {
std::uint32_t header(int space, std::uint16_t addr) { return dsp_space_code(space) | addr; }
std::uint32_t count_word(std::int16_t n) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) & 0xFFFFFF; }
}  // namespace

std::uint32_t DSPpeek(int space, std::uint16_t addr) {
  DSPcommand(kCmdRead);
  dspwrite(header(space, addr));
  dspwrite(1);
  return dspread();
}

void DSPblkpeek(int space, std::uint16_t addr, std::int16_t count, std::span<std::uint32_t> buf) {
  DSPcommand(kCmdRead);
  dspwrite(header(space, addr));
  dspwrite(count_word(count));
  for (int i = 0; i < count; ++i) {
    std::uint32_t w = dspread();
    if (static_cast<std::size_t>(i) < buf.size()) buf[static_cast<std::size_t>(i)] = w;
  }
}

void DSPpoke(int space, std::uint16_t addr, std::uint32_t value) {
  DSPcommand(kCmdWrite);
  dspwrite(header(space, addr));
  dspwrite(1);
  dspwrite(value);
}

void DSPfill(int space, std::uint16_t addr, std::int16_t count, std::uint32_t value) {
  DSPcommand(kCmdFill);
  dspwrite(header(space, addr));
  dspwrite(count_word(count));
  dspwrite(value);
}

int bootDSP(std::string_view fname, BootForm form) {
  if (load56(fname, DSPBUF, form == BootForm::startrec ? LoadOk::omit : LoadOk::print) != 0) return 1;
  if (form != BootForm::startrec) {
    port_out(DSP_BOOTSRC, 0);
    port_out(DSP_RUN, 0);
    delay_ms(100);
    port_out(DSP_RUN, 1);
  }
  const bool keltest_like = form != BootForm::kelflash;
  for (int i = 0; i < 512; ++i) {
    bool ready = false;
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
  if (port_in(HOST_ISR) == 0xFF) {
    result = 1;
  } else {
    w = dspread_t(1000000);
  }
  con_printf("DSP init from ROM says %06lx\n", static_cast<unsigned long>(w));
  if (w != kRomHello) result = 1;
  port_out(DSP_BOOTSRC, 0);
  return result;
}

}  // namespace kel2
