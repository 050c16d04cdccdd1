#include "programs/kel2vcd/trace_vcd.h"

#include <map>
#include <string>

#include "programs/kel2vcd/port_names.h"

namespace kel2 {
namespace {

// One signal of the dump, keyed so that the header lists them in a fixed
// order: control lines, the interrupt flag, ports by number, the window,
// the keys.
struct Key {
  int group;
  std::uint32_t n;
  auto operator<=>(const Key&) const = default;
};

struct Decl {
  std::string name;
  unsigned width = 1;
  bool event = false;
  int handle = -1;
};

bool is_write(TraceKind k) { return k == TraceKind::out || k == TraceKind::outw || k == TraceKind::wr; }

}  // namespace

bool trace_to_vcd(const std::vector<TraceOp>& ops, std::FILE* out, const VcdOptions& opt) {
  enum Group { kLine, kIf, kPort, kQram, kKey };
  std::map<Key, Decl> decls;
  // Each port access is one signal per name: a port read and written under
  // two names (0x164: FPGA_MODE / FPGA_DONE) is two signals.
  // The direction signal sorts right after its port's value.
  auto port_key = [](std::uint16_t port, bool read, bool dir) {
    return Key{kPort, (std::uint32_t{port} << 2) | (read ? 2u : 0u) | (dir ? 1u : 0u)};
  };
  auto port_keyed_by_name = [](std::uint16_t port, bool read) {
    // Ports whose read has no name of its own share one signal.
    return port_name(port, read) == port_name(port, false) ? false : read;
  };

  // First pass: which signals, and how wide.
  for (const TraceOp& op : ops) {
    switch (op.kind) {
      case TraceKind::out:
      case TraceKind::in:
      case TraceKind::outw:
      case TraceKind::inw: {
        auto port = static_cast<std::uint16_t>(op.where);
        bool read = !is_write(op.kind);
        if (!read && op.kind == TraceKind::out && is_control_line(port)) {
          decls[Key{kLine, port}] = Decl{port_name(port, false)};
          break;
        }
        bool r = port_keyed_by_name(port, read);
        Decl& d = decls[port_key(port, r, false)];
        d.name = port_name(port, r);
        if (op.kind == TraceKind::outw || op.kind == TraceKind::inw) d.width = 16;
        else if (d.width < 8) d.width = 8;
        decls[port_key(port, r, true)] = Decl{d.name + "_wr"};
        break;
      }
      case TraceKind::wr:
      case TraceKind::rd:
        decls[Key{kQram, 0}] = Decl{"QRAM_ADDR", 20};
        decls[Key{kQram, 1}] = Decl{"QRAM_DATA", 8};
        decls[Key{kQram, 2}] = Decl{"QRAM_wr", 1};
        break;
      case TraceKind::cli:
      case TraceKind::sti: decls[Key{kIf, 0}] = Decl{"IF", 1}; break;
      case TraceKind::getch:
        decls[Key{kKey, 0}] = Decl{"KEY", 1, true};
        decls[Key{kKey, 1}] = Decl{"KEY_CODE", 8};
        break;
      default: break;
    }
  }

  VcdWriter w(out, opt);
  for (auto& [k, d] : decls) d.handle = d.event ? w.add_event(d.name) : w.add_wire(d.name, d.width);
  w.begin();
  auto h = [&decls](Key k) { return decls.at(k).handle; };

  for (const TraceOp& op : ops) {
    const std::uint64_t t = op.time_us;
    switch (op.kind) {
      case TraceKind::out:
      case TraceKind::in:
      case TraceKind::outw:
      case TraceKind::inw: {
        auto port = static_cast<std::uint16_t>(op.where);
        bool read = !is_write(op.kind);
        if (!read && op.kind == TraceKind::out && is_control_line(port)) {
          w.change(t, h(Key{kLine, port}), op.value & 1u);
          break;
        }
        bool r = port_keyed_by_name(port, read);
        w.change(t, h(port_key(port, r, false)), op.value);
        w.change(t, h(port_key(port, r, true)), read ? 0 : 1);
        break;
      }
      case TraceKind::wr:
      case TraceKind::rd:
        w.change(t, h(Key{kQram, 0}), op.where);
        w.change(t, h(Key{kQram, 1}), op.value);
        w.change(t, h(Key{kQram, 2}), op.kind == TraceKind::wr ? 1 : 0);
        break;
      case TraceKind::cli: w.change(t, h(Key{kIf, 0}), 0); break;
      case TraceKind::sti: w.change(t, h(Key{kIf, 0}), 1); break;
      case TraceKind::getch:
        w.trigger(t, h(Key{kKey, 0}));
        w.change(t, h(Key{kKey, 1}), op.value);
        break;
      default: break;
    }
  }
  // The dump ends when the last operation ends: a delay at the end still counts.
  std::uint64_t end = 0;
  if (!ops.empty()) {
    const TraceOp& last = ops.back();
    end = last.time_us;
    if (last.kind == TraceKind::delay_ms) end += std::uint64_t{last.value} * 1000u;
    if (last.kind == TraceKind::delay_us) end += last.value;
  }
  w.finish(end);
  return w.ok();
}

}  // namespace kel2
