#include "sim/sim_board.h"

#include "board/platform.h"

#include <cstdio>
#include <cstdlib>

#include "sim/models/bus.h"
#include "sim/models/control_lines.h"
#include "sim/models/dsp_capture_input.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_ports.h"
#include "sim/models/flash.h"
#include "sim/models/fpga.h"
#include "sim/models/fpga_capture.h"
#include "sim/models/ide.h"
#include "sim/models/link_adapter.h"
#include "sim/models/once_port.h"
#include "sim/models/opl2.h"
#include "sim/models/pc.h"
#include "sim/models/qram.h"
#include "sim/models/second_adapter.h"
#include "sim/models/ssi_codec.h"
#include "sim/models/transputer.h"
#include "sim/programs/captest.h"
#include "sim/programs/capture_code.h"
#include "sim/programs/test_programs.h"

namespace kel2::sim {

std::uint16_t ChipModel::readw(std::uint16_t port) {
  std::uint8_t lo = read(port);
  std::uint8_t hi = read(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

void ChipModel::writew(std::uint16_t port, std::uint16_t value) {
  write(port, static_cast<std::uint8_t>(value));
  write(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

template <class M, class... Args>
M* SimBoard::add_model(Args&... args) {
  auto m = std::make_unique<M>(*this, args...);
  M* raw = m.get();
  for (const PortRange& r : raw->ports()) {
    for (unsigned p = r.first; p <= r.last && p < readers_.size(); ++p) {
      // Two chips answering one port is a wiring fault of the board model.
      if ((r.read && readers_[p]) || (r.write && writers_[p])) {
        con_eprintf("%s: port 0x%x claimed by %s and %s\n", program_name(), p, raw->name(),
                    (r.read && readers_[p] ? readers_[p] : writers_[p])->name());
        con_flush();
        std::abort();
      }
      if (r.read) readers_[p] = raw, word_read_[p] = r.word;
      if (r.write) writers_[p] = raw, word_write_[p] = r.word;
    }
  }
  raw->add_options(options_);
  models_.push_back(std::move(m));
  return raw;
}

SimBoard::SimBoard(StateStore& store) : store_(store), state_(store.state()) {
  bus_ = add_model<BusModel>();
  control_ = add_model<ControlLines>();
  qram_ = add_model<Qram>();
  c012_ = add_model<LinkAdapter>();
  t425_ = add_model<Transputer>();

  // The link adapter's link goes to the root transputer, whose answers come
  // back into the adapter; both are reset by the transputer reset line.
  t425_->connect(*c012_);
  c012_->set_far_end(
      [this](std::uint8_t b, std::uint64_t at) { return capcode_->c012_may_take() && t425_->link_in(b, at); });
  control_->on_change(T_RESET, [this](int level) {
    t425_->set_reset(level);
    if (level) {
      c012_->reset();
      capcode_->transputer_reset();
    }
  });
  control_->on_change(T_ANALYSE, [this](int level) { t425_->set_analyse(level); });
  c012_->on_input_poll([this] {
    t425_->host_polls();
    capcode_->feed_link();
  });
  // The optional second adapter: its link into the network, its own lines.
  int second = 1;
  c012b_ = add_model<LinkAdapter>(second);
  t425_->connect_second(*c012b_);
  c012b_->set_far_end([this](std::uint8_t b, std::uint64_t at) { return t425_->host_in(1, b, at); });
  c012b_->on_input_poll([this] { t425_->host_polls(); });
  a2_ = add_model<SecondAdapter>(*c012b_, *t425_);
  dsp_ = add_model<DspHost>();
  control_->on_change(DSP_RUN, [this](int level) { dsp_->reset_line(level, control_->level(DSP_BOOTSRC)); });
  // The OnCE port sits in front of the DSP's OnCE controller; the core's
  // entry into debug mode raises the acknowledge.
  once_ = add_model<OncePort>(*dsp_);
  dsp_->on_debug_entry([this] { once_->entered_debug(); });
  // The flash behind the DSP: its segment 0 is what the boot from flash reads.
  flash_ = add_model<Flash>();
  dsp_->on_flash_boot([this](std::uint32_t w) { return flash_->boot_word(w); });
  control_->on_change(DSP_RUN, [this](int level) {
    if (!level) flash_->dsp_reset();
  });
  dsp_->attach(DspSpace::P, kFlashWindow, 0xFFFF, *flash_);
  dsp_->attach(DspSpace::Y, kFlashBankAddress, kFlashBankAddress, *flash_);

  fpga_ = add_model<Fpga>();
  control_->on_change(FPGA_PROGRAM, [this](int level) { fpga_->program_line(level); });
  control_->on_change(FPGA_MODE, [this](int) { fpga_->mode_select_changed(); });

  // The PC's interrupt controllers and the capture logic of the board
  // design: elements pulse IRQ 9, the link adapter's interrupt output goes
  // to IRQ 10 through the design, elements for the DSP go to its program.
  add_model<ShippedPrograms>();
  pc_ = add_model<Pc>();
  capture_ = add_model<FpgaCapture>();
  // The transputer's capture code of a capture run: it watches the shared
  // RAM the PC writes.
  capcode_ = add_model<CaptureCode>();
  // The devices on the DSP's board bus: the shared RAM, the capture input
  // and the path to the root.
  dspcapt_ = add_model<DspCaptureInput>();
  dsp_->attach(DspSpace::Y, kQramDspFirst, kQramDspLast, *qram_);
  dsp_->attach(DspSpace::Y, kCaptStatusAddress, kCaptElementAddress, *dspcapt_);
  dsp_->attach(DspSpace::Y, kCaptToRootAddress, kCaptToRootAddress, *dspcapt_);
  // The design's port interface at 0x300-0x307 (with the QRAM probe at
  // 0x306) and KELTEST's DSP test programs.
  dsp_ports_ = add_model<DspPorts>();
  add_model<TestPrograms>();
  // On the DSP core's bus: the port pairs' DSP side, the SSI with the
  // codec, the OPL2.
  dsp_->attach(DspSpace::Y, kDspPortsDspBase, kDspPortsDspLast, *dsp_ports_);
  SsiCodec* ssi = add_model<SsiCodec>();
  dsp_->attach(DspSpace::X, kSsiCra, kSsiRx, *ssi);
  dsp_->on_peripheral_reset([ssi] { ssi->reset(); });
  dsp_->attach(DspSpace::Y, kOpl2Index, kOpl2Data, *add_model<Opl2>());
  fpga_->attach_design(
      [this](std::uint16_t port, std::uint8_t plain) { return capture_->design_read(port, plain); },
      [this](std::uint8_t before, std::uint8_t now) {
        capture_->control_written(before, now);
        if ((now & 0x80) && !(before & 0x80)) dspcapt_->clear();  // capture on: the FIFO empties
        capcode_->control_written();
        dsp_ports_->control_written(now);
      });
  capture_->on_irq9_pulse([this] { pc_->pulse(9); });
  capture_->on_link_interrupt([this] { return c012_->interrupt_output(); });
  capture_->on_dsp_element([this](std::uint8_t db, std::uint8_t eb) { return dspcapt_->push(db, eb); });
  // The IDE drive on the card's interface: nothing wired, the programs poll it.
  add_model<Ide>();
  // A halted HYL system's registers are what analyse stores in its node.
  hyl_ = add_model<HylHalted>();
  t425_->on_analyse([this](int node, std::array<std::uint32_t, 7>& regs) {
    if (const auto* h = hyl_->halted_regs(node)) regs = *h;
  });
  for (unsigned p = 0; p < watched_.size(); ++p) watched_[p] = FpgaCapture::watched(static_cast<std::uint16_t>(p));
}

void SimBoard::sample_irq_lines() {
  // This runs after every access; nearly always IRQ 10 is off in the capture
  // control and its line already low, so nothing can change.
  const BoardState& s = state();
  if (!(s.fpga.live.control & FpgaCapture::kControlIrq10) && !(s.pc.live.pic[1].lines & (1u << (10 - 8)))) return;
  pc_->set_line(10, capture_->irq10_level());
}

SimBoard::~SimBoard() = default;

bool SimBoard::port_claimed(std::uint16_t port) const {
  return port < readers_.size() && (readers_[port] || writers_[port]);
}

// Every byte cycle on a port the capture logic watches is reported to it
// with the data on the bus, whoever answered (0xFF when nobody did).
std::uint8_t SimBoard::read_byte(std::uint16_t port) {
  std::uint8_t v = 0xFF;
  if (state().t425.opt.a2_base && a2_->claims(port)) v = a2_->read(port);
  else if (port < readers_.size() && readers_[port]) v = readers_[port]->read(port);
  else if (state().runtools.offcard.armed && state().runtools.offcard.port == port) {
    v = state().runtools.offcard.value;  // a device off the card answers (kel2sim bus play)
    state().runtools.offcard.armed = 0;
  }
  if (port < watched_.size() && watched_[port]) capture_->bus_cycle(port, v, true);
  return v;
}

void SimBoard::write_byte(std::uint16_t port, std::uint8_t value) {
  if (state().t425.opt.a2_base && a2_->claims(port)) a2_->write(port, value);
  else if (port < writers_.size() && writers_[port]) writers_[port]->write(port, value);
  if (port < watched_.size() && watched_[port]) capture_->bus_cycle(port, value, false);
}

std::uint8_t SimBoard::inb(std::uint16_t port) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card == Fitted::absent && !Pc::owns(port)) return 0xFF;
  std::uint8_t v = read_byte(port);
  sample_irq_lines();
  return v;
}

void SimBoard::outb(std::uint16_t port, std::uint8_t value) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card == Fitted::absent && !Pc::owns(port)) return;
  write_byte(port, value);
  sample_irq_lines();
}

// A word access is one 16-bit cycle for a register declared as one; for
// 8-bit ports the bus splits it into two byte cycles, low port first.
std::uint16_t SimBoard::inw(std::uint16_t port) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card == Fitted::absent) return 0xFFFF;
  if (port < readers_.size() && readers_[port] && word_read_[port]) return readers_[port]->readw(port);
  std::uint8_t lo = read_byte(port);
  std::uint8_t hi = read_byte(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

void SimBoard::outw(std::uint16_t port, std::uint16_t value) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card == Fitted::absent) return;
  if (port < writers_.size() && writers_[port] && word_write_[port]) {
    writers_[port]->writew(port, value);
    return;
  }
  write_byte(port, static_cast<std::uint8_t>(value));
  write_byte(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t SimBoard::win_read(std::uint32_t linear) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  std::uint8_t v = 0xFF;
  if (b.opt.card != Fitted::present) return v;
  qram_->mem_read(linear, v);  // the DSP catches up first
  return v;
}

void SimBoard::win_write(std::uint32_t linear, std::uint8_t value) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card != Fitted::present || !qram_->mem_write(linear, value)) return;
  std::uint32_t off = linear - (static_cast<std::uint32_t>(state().qram.opt.window) << 4);
  capcode_->window_written(off, value);
}

void SimBoard::power_on() {
  for (auto& m : models_) m->power_on();
}

void SimBoard::set_defaults() { options_.set_defaults(state()); }

void SimBoard::initialise() {
  set_defaults();
  flash_->factory();
  state_is_new_ = true;
  power_on();
  state_is_new_ = false;
}

std::string SimBoard::status() {
  for (auto& m : models_) m->catch_up();
  std::string out;
  for (auto& m : models_) m->status(out);
  return out;
}

std::string SimBoard::show_options() const {
  std::string out;
  for (auto& d : options_.all()) out += d.key + "=" + d.get(state()) + "\n";
  return out;
}

void initialise_board_state(StateStore& store) {
  SimBoard b(store);
  b.initialise();
}

}  // namespace kel2::sim
