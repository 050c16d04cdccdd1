#include "sim/sim_board.h"

#include "board/platform.h"

#include <cstdio>
#include <cstdlib>

#include "sim/models/bus.h"
#include "sim/models/control_lines.h"
#include "sim/models/dsp_host.h"
#include "sim/models/fpga.h"
#include "sim/models/link_adapter.h"
#include "sim/models/once_port.h"
#include "sim/models/qram.h"
#include "sim/models/second_adapter.h"
#include "sim/models/transputer.h"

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

SimBoard::SimBoard(StateStore& store) : store_(store) {
  bus_ = add_model<BusModel>();
  control_ = add_model<ControlLines>();
  qram_ = add_model<Qram>();
  c012_ = add_model<LinkAdapter>();
  t425_ = add_model<Transputer>();

  // The link adapter's link goes to the root transputer, whose answers come
  // back into the adapter; both are reset by the transputer reset line.
  t425_->connect(*c012_);
  c012_->set_far_end([this](std::uint8_t b, std::uint64_t at) { return t425_->link_in(b, at); });
  control_->on_change(T_RESET, [this](int level) {
    t425_->set_reset(level);
    if (level) c012_->reset();
  });
  control_->on_change(T_ANALYSE, [this](int level) { t425_->set_analyse(level); });
  c012_->on_input_poll([this] { t425_->host_polls(); });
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

  fpga_ = add_model<Fpga>();
  control_->on_change(FPGA_PROGRAM, [this](int level) { fpga_->program_line(level); });
  control_->on_change(FPGA_MODE, [this](int) { fpga_->mode_select_changed(); });
}

SimBoard::~SimBoard() = default;

bool SimBoard::port_claimed(std::uint16_t port) const {
  return port < readers_.size() && (readers_[port] || writers_[port]);
}

std::uint8_t SimBoard::read_byte(std::uint16_t port) {
  if (state().t425.opt.a2_base && a2_->claims(port)) return a2_->read(port);
  if (port >= readers_.size() || !readers_[port]) return 0xFF;
  return readers_[port]->read(port);
}

void SimBoard::write_byte(std::uint16_t port, std::uint8_t value) {
  if (state().t425.opt.a2_base && a2_->claims(port)) {
    a2_->write(port, value);
    return;
  }
  if (port >= writers_.size() || !writers_[port]) return;
  writers_[port]->write(port, value);
}

std::uint8_t SimBoard::inb(std::uint16_t port) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card == Fitted::absent) return 0xFF;
  return read_byte(port);
}

void SimBoard::outb(std::uint16_t port, std::uint8_t value) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card == Fitted::absent) return;
  write_byte(port, value);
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
  if (b.opt.card == Fitted::present) qram_->mem_read(linear, v);
  return v;
}

void SimBoard::win_write(std::uint32_t linear, std::uint8_t value) {
  auto& b = state().bus;
  b.live.now_ns += b.opt.bus_ns;
  ++b.live.accesses;
  if (b.opt.card == Fitted::present) qram_->mem_write(linear, value);
}

void SimBoard::power_on() {
  for (auto& m : models_) m->power_on();
}

void SimBoard::set_defaults() { options_.set_defaults(state()); }

void SimBoard::initialise() {
  set_defaults();
  power_on();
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
