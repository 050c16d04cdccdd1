/*
 * Turns byte cycles on the watched PC ports into capture elements and answers the ports that show
 * them and the interrupt lines. bus_cycle either hands an element to the DSP callback or puts it
 * in a slot for one element, which design_read empties. control_written acts on changes of the
 * control bits, so it needs the value before and after each write. The control byte and the
 * configuration phase are read from the FPGA's own state; options and live values here lie in the
 * board state's capture part.
 */
#include "sim/models/fpga_capture.h"

#include <cstdio>

#include "board/regs.h"
#include "capture/captelem.h"
#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

constexpr std::uint16_t kPrinterData = 0x278;
constexpr std::uint16_t kPrinterStatus = 0x279;
constexpr std::uint8_t kCtlOn = 0x80, kCtlDsp = 0x20, kCtlIrq9 = 0x01, kCtlIrq10 = FpgaCapture::kControlIrq10,
                       kCtlReset = 0x08, kCtlResponder = 0x40;

}  // namespace

FpgaCapture::FpgaCapture(SimBoard& board) : ChipModel(board) {}

FpgaCaptureState& FpgaCapture::st() { return board_.state().capture; }
const FpgaCaptureState& FpgaCapture::st() const { return board_.state().capture; }

std::vector<PortRange> FpgaCapture::ports() const {
  return {{.first = kPrinterData, .last = kPrinterData, .write = true},
          {.first = kPrinterStatus, .last = kPrinterStatus, .read = true},
          {.first = FPGA_IRQ_STATUS, .last = FPGA_IRQ_STATUS, .read = true}};
}

bool FpgaCapture::watched(std::uint16_t port) {
  return (port >= 0x3B8 && port <= 0x3BF) || (port >= 0x278 && port <= 0x27F) || (port >= 0x100 && port <= 0x107);
}

// The board design runs: the FPGA finished its start-up with the design.
bool FpgaCapture::running() const {
  const auto& f = board_.state().fpga.live;
  return f.phase == FpgaPhase::done && f.kel2_design;
}

std::uint8_t FpgaCapture::control() const { return board_.state().fpga.live.control; }

bool FpgaCapture::interface_live() const { return running() && !(control() & kCtlReset); }

void FpgaCapture::bus_cycle(std::uint16_t port, std::uint8_t data, bool read_cycle) {
  std::uint8_t ctl = control();
  if (!(ctl & kCtlOn) || !running()) return;
  auto& s = st();
  auto& l = s.live;
  // Relies on the caller having checked watched(): whatever lies below 0x278 counts as channel 3.
  // Port 0x3BC gives channel 1 with address bits 4.
  unsigned ch = port >= 0x3B8 ? 1u : port >= 0x278 ? 2u : 3u;
  // Compared before the increment, so err_at 0 marks the first element after capture on.
  bool err = l.since_on == s.opt.err_at;
  ++l.since_on;
  ++l.elements;
  if (ctl & kCtlDsp) {
    // This path returns before the slot and IRQ 9, so with bit 5 set there is no pulse even if bit
    // 0 is set too.
    std::uint8_t eb = capt_event(port & 7u, ch, read_cycle, err, ctl & 1u);
    if (to_dsp_ && to_dsp_(data, eb)) ++l.to_dsp;
    else ++l.dsp_lost;
    return;
  }
  if (l.waiting) {
    err = true;  // the element before was never taken
    ++l.overruns;
  }
  // The newer element replaces the one in the slot; after an overrun the older bytes are gone, and
  // the reader learns of it from this element's error bit.
  l.db = data;
  l.eb = capt_event(port & 7u, ch, read_cycle, err, ctl & 1u);
  l.waiting = 1;
  if ((ctl & kCtlIrq9) && s.opt.irq9 == CaptLine::ok) {
    // The callback is a single pulse, but the line stays high until the element is taken or
    // capture is switched off.
    l.irq9_line = 1;
    ++l.irq9_pulses;
    if (irq9_) irq9_();
  }
}

std::uint8_t FpgaCapture::design_read(std::uint16_t port, std::uint8_t plain) {
  auto& l = st().live;
  if (!l.waiting) return plain;
  // Reading the data byte leaves the element waiting, so it must be read before the event byte; in
  // the other order the data port already gives the plain value again.
  if (port == FPGA_DATA) return l.db;
  // 0x179: the element's event byte, bit 5 as the loopback gives it; taken.
  l.waiting = 0;
  l.irq9_line = 0;
  return static_cast<std::uint8_t>((l.eb & ~EB_EN) | (plain & EB_EN));
}

void FpgaCapture::control_written(std::uint8_t before, std::uint8_t now) {
  auto& l = st().live;
  // Only the change from off to on restarts: 0x01 to 0x81 clears the count, 0x80 to 0x81 keeps
  // both count and waiting element.
  if ((now & kCtlOn) && !(before & kCtlOn)) {
    l.since_on = 0;
    l.waiting = 0;
  }
  if (!(now & kCtlOn)) l.irq9_line = 0;
  if ((now & kCtlResponder) && !(before & kCtlResponder)) l.echoes = 0;
}

int FpgaCapture::irq10_level() const {
  // Worked out afresh at each call from the link callback; without a callback the level is low.
  if (!(control() & kCtlIrq10) || st().opt.irq10 == CaptLine::dead || !running()) return 0;
  return link_int_ && link_int_() ? 1 : 0;
}

std::uint8_t FpgaCapture::read(std::uint16_t port) {
  if (port == FPGA_IRQ_STATUS) {
    if (!running()) return 0xFF;
    // Bit 1 shows the link output even when control bit 1 keeps it from IRQ 10: an active link
    // gives 0x02 then, and 0x06 when IRQ 10 follows it.
    int link = link_int_ && link_int_() ? 1 : 0;
    return static_cast<std::uint8_t>((st().live.irq9_line ? 1 : 0) | (link ? 2 : 0) | (irq10_level() ? 4 : 0));
  }
  // 0x279, the printer-port responder.
  if (!running()) return 0xFF;
  auto& s = st();
  if (!interface_live() || !(control() & kCtlResponder)) return 0xBF;
  bool echo = (s.live.last_278 & 0x20) != 0;
  if (echo) {
    // Only reads that would return a 1 use up the count. With k278 at 2, the third such read gives
    // 0xBF.
    if (s.live.echoes >= s.opt.k278) echo = false;
    else ++s.live.echoes;
  }
  return static_cast<std::uint8_t>(0xBF | (echo ? 0x40 : 0));
}

void FpgaCapture::write(std::uint16_t, std::uint8_t value) {
  // A write during reset is dropped, so the responder later works from the last byte written
  // before it.
  if (interface_live()) st().live.last_278 = value;
}

// Clears only the live part; the options outlast a power cycle.
void FpgaCapture::power_on() { st().live = {}; }

void FpgaCapture::add_options(OptionTable& t) {
  t.add_off_or_count(
      "capt_err", "off", "The capture logic marks element N after capture on (0 = the first) with the error bit.",
      [](auto& s) -> auto& { return s.capture.opt.err_at; }, kCaptNever);
  t.add_enum(
      "capt_irq9", "The capture logic's IRQ 9 output. dead: it never pulses.",
      [](auto& s) -> auto& { return s.capture.opt.irq9; }, kCaptLineNames, CaptLine::ok);
  t.add_enum(
      "capt_irq10", "The capture logic's IRQ 10 output. dead: it stays low whatever the link adapter does.",
      [](auto& s) -> auto& { return s.capture.opt.irq10; }, kCaptLineNames, CaptLine::ok);
  t.add_off_or_count(
      "capt_k278", "ok",
      "The 0x278 printer-port responder echoes N handshakes after it is switched on, then none.",
      [](auto& s) -> auto& { return s.capture.opt.k278; }, kCaptNever);
}

void FpgaCapture::status(std::string& out) const {
  const auto& s = st();
  char line[320];
  if (!running()) {
    out += "capture: idle (the FPGA does not hold the board design)\n";
    return;
  }
  std::uint8_t ctl = control();
  std::snprintf(
      line, sizeof line,
      "capture: control %02x (%s%s%s%s%s); %s; %llu elements, %llu overruns, %llu to the DSP, "
      "%llu lost there, %llu IRQ 9 pulses\n",
      ctl, (ctl & kCtlOn) ? "on" : "off", (ctl & kCtlDsp) ? ", to DSP" : "", (ctl & kCtlIrq9) ? ", IRQ 9" : "",
      (ctl & kCtlIrq10) ? ", link IRQ 10" : "", (ctl & kCtlReset) ? ", port interface reset" : "",
      s.live.waiting ? "an element waits" : "no element waits", static_cast<unsigned long long>(s.live.elements),
      static_cast<unsigned long long>(s.live.overruns), static_cast<unsigned long long>(s.live.to_dsp),
      static_cast<unsigned long long>(s.live.dsp_lost), static_cast<unsigned long long>(s.live.irq9_pulses));
  out += line;
}

}  // namespace kel2::sim
