/*
 * Drives known port cycles through the FPGA's capture logic and prints what comes back, mostly
 * without judging it. fpgatest collects elements twice, first by polling and then through IQ9, and
 * writes both runs one after the other to the same output file. It goes on to the DSP capture
 * test, the printer-port handshake and the link adapter's interrupt, which IQ10 reports through
 * isirq. The capture loops and IQ9 share Cptr, CaptOn and Captured, which must be set before
 * capture starts.
 */
#include "programs/keltest/fpgacheck.h"

#include <algorithm>
#include <new>
#include <span>

#include "board/outfile.h"
#include "board/regs.h"
#include "capture/captctl.h"
#include "programs/keltest/dsptest.h"

namespace kel2 {

std::unique_ptr<CaptElem[]> CAPTBUF;
CaptElem* volatile Cptr = nullptr;
volatile int CaptOn = 0;
volatile int Captured = 0;
volatile int isirq = 0;
FarPtr old9{}, old10{};
int captest_result = 0;

namespace {

constexpr std::uint16_t kPicMaster = 0x20, kPicSlave = 0xA0, kSlaveMask = 0xA1;
constexpr std::uint8_t kEoi = 0x20;
// On a PC the slave interrupt controller's IRQ 8 sits at vector 0x70, so IRQ 9 and IRQ 10 arrive
// at 0x71 and 0x72.
constexpr int kInt9 = 0x71, kInt10 = 0x72;
constexpr std::uint16_t kWatched = 0x3BC;
constexpr std::uint16_t kPrinterData = 0x278, kPrinterStatus = 0x279;
constexpr std::uint16_t kLinkIrqStatus = 0x34B;

void clear_captbuf() { std::fill_n(CAPTBUF.get(), CAPTBUF_ELEMS, CaptElem{}); }

// Pass i of a capture loop: q = 0..7 again and again; writes of the low
// byte of i to 0x3BC-0x3BF, then reads of the same four ports.
void capture_access(int i) {
  // For example, i=1 writes 1 to 0x3BC, i=5 reads 0x3BC and i=9 writes 9 to 0x3BC.
  unsigned q = static_cast<unsigned>(i - 1) & 7u;
  if (q < 4) port_out(static_cast<std::uint16_t>(kWatched + q), static_cast<std::uint8_t>(i));
  else port_in(static_cast<std::uint16_t>(kWatched + (q - 4)));
}

// Points vector n at the handler's entry in the program's image, saving the
// old vector; false (after the backend's message) when refused.
bool install(int n, std::uint16_t entry_off, VectorHandler h, FarPtr& saved) {
  FarPtr p;
  if (!getvect(n, saved) || !psp(p)) return false;
  FarPtr entry{p.seg, entry_off};
  // The handler is bound before the vector is set, so the vector does not point at an entry with
  // nothing behind it.
  return bind_handler(entry, h) && setvect(n, entry);
}

void write_elems(OutputFile& f, int count) {
  if (!f.is_open() || count <= 0) return;
  capt_write_elems(f.get(), std::span<const CaptElem>(CAPTBUF.get(), static_cast<std::size_t>(count)));
}

void link_line() {
  std::uint8_t st = port_in(kLinkIrqStatus);
  con_printf("Link interrupt OUT %d %02x\n", isirq, st);
}

void count_to_100() {
  // The volatile counter keeps the compiler from removing the loop, whose only purpose is to let
  // time pass for the interrupt.
  volatile int k = 0;
  while (k < 100) {
    int n = k;
    k = n + 1;
  }
}

}  // namespace

bool captbuf_alloc() {
  CAPTBUF.reset(new (std::nothrow) CaptElem[CAPTBUF_ELEMS]);
  return CAPTBUF != nullptr;
}

void IQ9() {
  // With CaptOn at 0 an interrupt is only acknowledged; nothing is read or stored.
  if (CaptOn != 0) {
    CaptElem* at = Cptr;
    std::uint8_t db = port_in(FPGA_DATA);
    std::uint8_t eb = port_in(FPGA_STATUS);
    if (at >= CAPTBUF.get() && at < CAPTBUF.get() + CAPTBUF_ELEMS) *at = capt_elem(db, eb);
    // An element carrying the error flag is still stored and counted, but it is the last one.
    if (eb & EB_ERR) {
      CaptOn = 0;
    } else {
      // CaptOn doubles as a counter starting at 1: the 4096th element finds it at 4096 and sets it
      // to 0, which stops the capture.
      int before = CaptOn;
      CaptOn = before + 1;
      if (before >= static_cast<int>(CAPTBUF_ELEMS)) CaptOn = 0;
    }
    Cptr = at + 1;
    Captured = Captured + 1;
  }
  // An IRQ from the slave passes through both controllers, so both need the end-of-interrupt;
  // otherwise later interrupts would stay blocked.
  port_out(kPicMaster, kEoi);
  port_out(kPicSlave, kEoi);
}

void IQ10() {
  // Writing 0 withdraws the interrupt enable that fpgatest set with 2, so fpgatest must write 2
  // again for its second round.
  port_out(LINK_IN_STATUS, 0);
  port_out(LINK_OUT_STATUS, 0);
  isirq = 1;
  port_out(kPicMaster, kEoi);
  port_out(kPicSlave, kEoi);
}

int fpgatest() {
  if (iscapt && CAPTBUF) {
    OutputFile file;
    if (!file.open("fpgacapt.bin")) con_eprintf("Cannot create fpgacapt.bin\n");

    // I/O mode: each element polled right after its cycle.
    clear_captbuf();
    Cptr = CAPTBUF.get();
    CaptOn = 0;
    port_out(FPGA_DATA, FPGA_CAPT_IO);
    Captured = 0;
    // At 4095 accesses the polled loop, which has no bounds check, stays one element inside the
    // buffer.
    for (int i = 1; i <= 4095; ++i) {
      capture_access(i);
      CaptElem* at = Cptr;
      std::uint8_t db = port_in(FPGA_DATA);
      std::uint8_t eb = port_in(FPGA_STATUS);
      *at = capt_elem(db, eb);
      Cptr = at + 1;
      Captured = Captured + 1;
    }
    port_out(FPGA_DATA, FPGA_CAPT_OFF);
    con_printf("%d data captured in I/O mode\n", Captured);
    write_elems(file, Captured);

    // IRQ mode: IQ9 takes each element.
    clear_captbuf();
    if (install(kInt9, kIQ9Entry, IQ9, old9)) {
      Cptr = CAPTBUF.get();
      // Must be non-zero before the mask opens, because IQ9 ignores elements while it is 0.
      CaptOn = 1;
      Captured = 0;
      std::uint8_t mask = port_in(kSlaveMask);
      // IRQ 9 is bit 1 of the slave mask, and a clear bit enables it: FF becomes FD.
      port_out(kSlaveMask, static_cast<std::uint8_t>(mask & ~0x02));
      port_out(FPGA_DATA, FPGA_CAPT_IRQ);
      for (int i = 1; CaptOn != 0 && i < 4096; ++i) capture_access(i);
      // Undone in this order, source, mask, vector, so that no capture interrupt arrives after IQ9
      // has been unhooked.
      port_out(FPGA_DATA, FPGA_CAPT_OFF);
      port_out(kSlaveMask, mask);
      setvect(kInt9, old9);
      con_printf("%d data captured in IRQ mode\n", Captured);
      write_elems(file, Captured);
    }
    if (file.is_open() && !file.commit()) con_eprintf("Cannot create fpgacapt.bin\n");
  }

  captest_result = DSPtest5();
  if (captest_result) con_printf("Error in DSP capture test\n");

  // The printer-port handshake of the design.
  port_out(FPGA_DATA, FPGA_PORT278_FIRST);
  port_out(FPGA_DATA, FPGA_PORT278_SECOND);
  port_out(kPrinterData, 0x82);
  port_out(kPrinterData, 0x80);
  port_out(kPrinterData, 0x82);
  // Counts the handshake on which status bit 6 first reads 0; a printed 256 means it never did.
  int i = 1;
  while (i < 256) {
    port_out(kPrinterData, 0xA2);
    std::uint8_t v = port_in(kPrinterStatus);
    port_out(kPrinterData, 0x82);
    if (!(v & 0x40)) break;
    ++i;
  }
  con_printf("K278 at i=%d\n", i);

  // The link adapter's output interrupt through the design to IRQ 10.
  port_out(FPGA_DATA, FPGA_CAPT_OFF);
  port_out(T_RESET, 0);
  if (install(kInt10, kIQ10Entry, IQ10, old10)) {
    std::uint8_t mask = port_in(kSlaveMask);
    port_out(kSlaveMask, static_cast<std::uint8_t>(mask & ~0x04));
    port_out(FPGA_DATA, FPGA_LINK_IRQ10);
    isirq = 0;
    link_line();
    port_out(LINK_OUT_STATUS, 2);
    count_to_100();
    link_line();
    port_out(FPGA_DATA, FPGA_CAPT_OFF);
    // The second round enables the adapter while the design's route to IRQ 10 is off, then turns
    // the route on. The two printed lines thus separate the adapter's request from its routing.
    isirq = 0;
    port_out(LINK_OUT_STATUS, 2);
    link_line();
    port_out(FPGA_DATA, FPGA_LINK_IRQ10);
    count_to_100();
    link_line();
    port_out(FPGA_DATA, FPGA_CAPT_OFF);
    port_out(LINK_OUT_STATUS, 0);
    port_out(kSlaveMask, mask);
    setvect(kInt10, old10);
  }
  return 0;
}

}  // namespace kel2
