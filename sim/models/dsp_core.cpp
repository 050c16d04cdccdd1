#include "sim/models/dsp_core.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "dis56/disasm56.h"
#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_interrupts.h"

namespace kel2::sim {
namespace {

constexpr std::uint32_t kW24 = 0xFFFFFF;
constexpr std::uint32_t kSrMask = 0xAFFF;  // bits 12 and 14 are reserved and read 0
constexpr std::uint16_t kSpError = 0x10, kSpUnderflow = 0x20;
constexpr std::uint32_t kSrLF = 1u << 15, kSrT = 1u << 13;

std::uint16_t bitrev16(std::uint16_t v) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i) r = static_cast<std::uint16_t>(r << 1 | ((v >> i) & 1));
  return r;
}

// One address update of Rn by `off` under modifier m: the linear case
// inline, the others in agu_update_modified.
std::uint16_t agu_update_modified(std::uint16_t r, std::uint16_t m, std::int32_t off);
[[gnu::always_inline]] inline std::uint16_t agu_update(std::uint16_t r, std::uint16_t m, std::int32_t off) {
  if (m == 0xFFFF) [[likely]]
    return static_cast<std::uint16_t>(r + off);
  return agu_update_modified(r, m, off);
}

std::uint16_t agu_update_modified(std::uint16_t r, std::uint16_t m, std::int32_t off) {
  if (m == 0) {
    const std::uint16_t rr = bitrev16(r);
    const std::uint16_t ro = bitrev16(static_cast<std::uint16_t>(off < 0 ? -off : off));
    return bitrev16(static_cast<std::uint16_t>(off < 0 ? rr - ro : rr + ro));
  }
  if (m <= 0x7FFF) {
    const std::int32_t size = m + 1;
    if (off > size || off < -size) return static_cast<std::uint16_t>(r + off);
    const std::uint32_t block = std::bit_ceil(static_cast<std::uint32_t>(size));
    const std::int32_t base = r & ~static_cast<std::int32_t>(block - 1);
    std::int32_t lo = (r - base) + off;
    if (lo >= size) lo -= size;
    if (lo < 0) lo += size;
    return static_cast<std::uint16_t>(base + lo);
  }
  return static_cast<std::uint16_t>(r + off);
}

bool condition(unsigned cccc, std::uint32_t sr) { return condition_true(cccc & 0xF, sr); }

enum class Sp : std::uint8_t { P, X, Y };

DspSpace space_of(Sp s) { return s == Sp::P ? DspSpace::P : s == Sp::X ? DspSpace::X : DspSpace::Y; }

}  // namespace

// What one instruction did, for timing, the FIFO, breakpoints and the
// idle-loop detector.
struct DspCore::Exec {
  std::uint32_t w1;
  int words = 1;
  bool dirty = false;  // changed something besides PC
  bool fed = false;    // fed through OnCE: no breakpoints
  // DEBUG, WAIT or STOP: finishing the instruction takes the slow path.
  enum Special : std::uint8_t { kNone = 0, kDebug = 1, kWait = 2, kStop = 4 };
  std::uint8_t special = kNone;
  bool call = false;         // a subroutine call (makes a fast interrupt long)
  bool rep_started = false;  // REP: the next instruction repeats
  int extra = 0;             // clocks beyond two per word and two per change of flow
  struct Access {
    Sp space;
    std::uint16_t addr;
    bool write;
  };
  std::array<Access, 2> acc;  // the first naccess entries count
  int naccess = 0;
  std::uint32_t ext() {
    words = 2;
    return w1 & kW24;
  }
};

DspCoreState& DspCore::st() { return host_.st().live.core; }
const DspCoreState& DspCore::st() const { return host_.st().live.core; }

void DspCore::reset() {
  DspCoreState& c = st();
  // Peripheral words are kept like memory; the request line is the port's.
  const auto periph = c.periph;
  const auto request = c.request;
  c = {};
  c.periph = periph;
  c.request = request;
  c.m.fill(0xFFFF);
  c.d.sr = 0x0300;  // interrupts masked
  c.mode = CoreMode::run;
  c.loop_len = kLoopMaxWords + 1;
}

void DspCore::start(std::uint16_t pc) {
  DspCoreState& c = st();
  c.pc = pc;
  c.mode = CoreMode::run;
  c.stall = StallCause::none;
  c.loop_len = kLoopMaxWords + 1;
  c.rep = 0;
  c.fast_left = 0;
  c.hrx_reads = 0;
}

bool DspCore::debug_armed() const {
  const DspCoreState& c = st();
  return (c.oscr & 0x1F) != 0 || c.data_bp_pending;
}

// ---- Registers ------------------------------------------------------------------

namespace {

// Accumulators go through the data ALU's functions: parts unshifted (A2
// sign-extended), A and B whole through its data shifter and limiter on the
// way out (setting S and L) and sign-extended on the way in.
constexpr Acc kA = Acc::a, kB = Acc::b;

// SSH: a read pops the stack, a write pushes it (SP as the top comment
// says); calls and returns take these without the register switch.
[[gnu::always_inline]] inline std::uint32_t pop_ssh(DspCoreState& c) {
  const unsigned p = c.sp & 0xF;
  const std::uint32_t v = c.ssh[p];
  if (p == 0) [[unlikely]] {
    c.sp = static_cast<std::uint16_t>((c.sp & ~0xFu) | 0xF | kSpError | kSpUnderflow);
    c.stack_fault = 1;
    c.exc_pending |= kExcStackError;
  } else {
    c.sp = static_cast<std::uint16_t>((c.sp & ~0xFu) | (p - 1));
  }
  return v;
}

[[gnu::always_inline]] inline void push_ssh(DspCoreState& c, std::uint16_t w16) {
  unsigned p = (c.sp & 0xF) + 1;
  std::uint16_t flags = c.sp & (kSpError | kSpUnderflow);
  if (p > 15) [[unlikely]] {
    p = 0;
    flags |= kSpError;
    c.stack_fault = 1;
    c.exc_pending |= kExcStackError;
  }
  c.sp = static_cast<std::uint16_t>(flags | p);
  c.ssh[p] = w16;
}

// X0-Y1 and the accumulator parts A0, B0, A2, B2, A1, B1 (codes 4-13),
// the moves' commonest registers: inline, no effect but the value.
[[gnu::always_inline]] inline bool read_data_reg(const DataAlu& d, int code, std::uint32_t& v) {
  switch (code) {
    case 4: v = d.x0; return true;
    case 5: v = d.x1; return true;
    case 6: v = d.y0; return true;
    case 7: v = d.y1; return true;
    case 8: v = acc_part(d, kA, 0); return true;
    case 9: v = acc_part(d, kB, 0); return true;
    case 10: v = acc_part(d, kA, 2); return true;
    case 11: v = acc_part(d, kB, 2); return true;
    case 12: v = acc_part(d, kA, 1); return true;
    case 13: v = acc_part(d, kB, 1); return true;
    default: return false;
  }
}

// A move into an accumulator part (codes 8-13; v already 24 bits).
[[gnu::always_inline]] inline bool write_acc_part_reg(DataAlu& d, int code, std::uint32_t v) {
  switch (code) {
    case 8: set_acc_part(d, kA, 0, v); return true;
    case 9: set_acc_part(d, kB, 0, v); return true;
    case 10: set_acc_part(d, kA, 2, v); return true;
    case 11: set_acc_part(d, kB, 2, v); return true;
    case 12: set_acc_part(d, kA, 1, v); return true;
    case 13: set_acc_part(d, kB, 1, v); return true;
    default: return false;
  }
}

// The other register codes: A and B whole (14, 15), the AGU's (16-39) and
// the program controller's (57-63); v already 24 bits for a write.
bool read_other_reg(DspCoreState& c, int code, std::uint32_t& v) {
  switch (code) {
    case 14: v = read_acc24(c.d, kA); return true;
    case 15: v = read_acc24(c.d, kB); return true;
    default: break;
  }
  if (code >= 16 && code < 24) return v = c.r[code - 16], true;
  if (code >= 24 && code < 32) return v = c.n[code - 24], true;
  if (code >= 32 && code < 40) return v = c.m[code - 32], true;
  const unsigned p = c.sp & 0xF;
  switch (code) {
    case 57: v = c.d.sr; return true;
    case 58: v = c.omr; return true;
    case 59: v = c.sp; return true;
    case 60: v = pop_ssh(c); return true;
    case 61: v = c.ssl[p]; return true;
    case 62: v = c.la; return true;
    case 63: v = c.lc; return true;
    default: return false;
  }
}

bool write_other_reg(DspCoreState& c, int code, std::uint32_t v) {
  switch (code) {
    case 14: write_acc24(c.d, kA, v); return true;
    case 15: write_acc24(c.d, kB, v); return true;
    default: break;
  }
  const auto w16 = static_cast<std::uint16_t>(v);
  if (code >= 16 && code < 24) return c.r[code - 16] = w16, true;
  if (code >= 24 && code < 32) return c.n[code - 24] = w16, true;
  if (code >= 32 && code < 40) return c.m[code - 32] = w16, true;
  switch (code) {
    case 57: c.d.sr = v & kSrMask; return true;
    case 58: c.omr = static_cast<std::uint16_t>(v & 0xFF); return true;
    case 59: c.sp = static_cast<std::uint16_t>(v & 0x3F); return true;
    case 60: push_ssh(c, w16); return true;
    case 61: c.ssl[c.sp & 0xF] = w16; return true;
    case 62: c.la = w16; return true;
    case 63: c.lc = w16; return true;
    default: return false;
  }
}

}  // namespace

bool DspCore::read_reg(DspCoreState& c, int code, std::uint32_t& v) {
  return read_data_reg(c.d, code, v) || read_other_reg(c, code, v);
}

bool DspCore::write_reg(DspCoreState& c, int code, std::uint32_t v) {
  v &= kW24;
  if (write_acc_part_reg(c.d, code, v)) return true;
  switch (code) {
    case 4: c.d.x0 = v; return true;
    case 5: c.d.x1 = v; return true;
    case 6: c.d.y0 = v; return true;
    case 7: c.d.y1 = v; return true;
    default: return write_other_reg(c, code, v);
  }
}

// ---- The instruction set -----------------------------------------------------------

namespace {

// An effective address: where it points and the address register update
// it makes (applied only once the instruction is sure to complete).
struct Ea {
  bool ok = false;
  bool immediate = false;
  std::uint32_t value = 0;  // the immediate value
  std::uint16_t addr = 0;
  int reg = -1;  // register to update, -1 none
  std::uint16_t new_r = 0;
};

// The parallel-move class: top bytes 0x10-0xFF, and 0x08/0x09 without bit 14.
bool is_parallel_move(std::uint32_t w0) {
  const unsigned top = w0 >> 16;
  return top >= 0x10 || ((top == 0x08 || top == 0x09) && !(w0 & 0x4000));
}

}  // namespace

// The memory and register access of one instruction, noted for timing,
// breakpoints and the idle-loop detector (dirty: it changed more than PC).
struct DspCore::Ops {
  DspHost& host;
  DspHostState& h;
  DspCoreState& c;
  Exec& x;

  Ea ea_of(int mmmrrr) {
    Ea e;
    const int rn = mmmrrr & 7;
    const std::uint16_t r = c.r[rn], n = c.n[rn], m = c.m[rn];
    const auto n16 = static_cast<std::int16_t>(n);
    switch ((mmmrrr >> 3) & 7) {
      case 0: e = {true, false, 0, r, rn, agu_update(r, m, -n16)}; break;
      case 1: e = {true, false, 0, r, rn, agu_update(r, m, n16)}; break;
      case 2: e = {true, false, 0, r, rn, agu_update(r, m, -1)}; break;
      case 3: e = {true, false, 0, r, rn, agu_update(r, m, 1)}; break;
      case 4: e = {true, false, 0, r, -1, 0}; break;
      case 5: e = {true, false, 0, agu_update(r, m, n16), -1, 0}; break;
      case 6:
        if (rn == 0) e = {true, false, 0, static_cast<std::uint16_t>(x.ext()), -1, 0};
        else if (rn == 4) e = {true, true, x.ext(), 0, -1, 0};
        break;
      default: {
        const std::uint16_t a = agu_update(r, m, -1);
        e = {true, false, 0, a, rn, a};
        break;
      }
    }
    return e;
  }
  void commit(const Ea& e) {
    if (e.reg >= 0) {
      c.r[e.reg] = e.new_r;
      x.dirty = true;
    }
  }
  void note(Sp s, std::uint16_t a, bool write) {
    if (x.naccess < 2) x.acc[x.naccess++] = {s, a, write};
  }
  // Pages with a bus device or the host interface go through the bus.
  std::uint32_t rd(Sp s, std::uint16_t a) {
    if (host.bus_page(space_of(s), a)) [[unlikely]] {
      if (dsp_host_register(space_of(s), a)) return rd_host(a);
      note(s, a, false);
      return host.bus_read(h, space_of(s), a, x.dirty);
    }
    note(s, a, false);
    return dsp_peek(h, space_of(s), a);
  }
  // rd of the host interface's X:FFE8-FFEB (HSR, the status the core polls,
  // read directly); the decoder calls it for an address it knows is one.
  std::uint32_t rd_host(std::uint16_t a) {
    note(Sp::X, a, false);
    if (a == kHsrAddress) return dsp_hsr(h);
    return host.core_side_read(h, a, x.dirty);
  }
  void wr(Sp s, std::uint16_t a, std::uint32_t v) {
    note(s, a, true);
    x.dirty = true;
    if (host.bus_page(space_of(s), a)) [[unlikely]]
      host.bus_write(h, space_of(s), a, v);
    else dsp_poke(h, space_of(s), a, v);
  }
  // X0-Y1 and the accumulator parts inline (the moves' commonest
  // registers), the rest through read_reg / write_reg.
  bool reg_in(int code, std::uint32_t& v) {
    if (read_data_reg(c.d, code, v)) return true;
    switch (code) {
      case 14:
      case 15:
      case 60:
      case 63: x.dirty = true; break;  // may set L, pops, or LC (which an idle DO loop counts)
      default: break;
    }
    return read_other_reg(c, code, v);
  }
  // A move into X0-Y1 of the value the register holds changes nothing (a
  // polling pass that reads the same status each time stays idle).
  bool reg_out(int code, std::uint32_t v) {
    auto input = [&](std::uint32_t& r) {
      if (r != (v & kW24)) x.dirty = true;
      r = v & kW24;
      return true;
    };
    switch (code) {
      case 4: return input(c.d.x0);
      case 5: return input(c.d.x1);
      case 6: return input(c.d.y0);
      case 7: return input(c.d.y1);
      default:
        x.dirty = true;
        return write_acc_part_reg(c.d, code, v & kW24) || write_other_reg(c, code, v & kW24);
    }
  }
  static bool valid_reg(int code) { return (code >= 4 && code < 40) || (code >= 57 && code < 64); }
  // A subroutine call; among the words of a fast interrupt it makes the
  // interrupt long: the interrupted program's PC and SR are stacked, LF, T
  // and the scaling mode cleared, the mask raised above the level taken.
  void push(std::uint32_t pc, std::uint32_t sr) {
    x.call = true;
    if (c.fast_left) {
      reg_out(60, c.fast_return);
      reg_out(61, sr);
      const std::uint32_t mask = c.fast_ipl >= 2 ? 3 : c.fast_ipl + 1;
      c.d.sr = ((sr & ~(kSrLF | kSrT | kSrS1 | kSrS0 | 0x300u)) | mask << 8) & kSrMask;
      return;
    }
    x.dirty = true;
    push_ssh(c, static_cast<std::uint16_t>(pc));
    c.ssl[c.sp & 0xF] = static_cast<std::uint16_t>(sr);
  }
  // The data ALU instructions outside the parallel-move class; the data ALU
  // leaves NORM's change of Rn and Tcc's R transfer to the core.
  Flow data_alu_word(std::uint32_t w0, std::uint16_t next) {
    const NonParallelResult r = execute_nonparallel(c.d, w0);
    if (!r.handled) return Flow::illegal;
    x.dirty = true;
    if (r.rn_delta != 0) c.r[r.rn & 7] = static_cast<std::uint16_t>(c.r[r.rn & 7] + r.rn_delta);
    if (r.r_transfer && r.cond_true) c.r[r.r_dst & 7] = c.r[r.r_src & 7];
    c.pc = next;
    return Flow::next;
  }
};

namespace {

// A memory move of a parallel-move word: its space, its effective address
// (the mmmrrr field, or an absolute short address), the register and the
// direction.
struct MemMove {
  Sp space;
  bool short_addr;
  std::uint8_t mode;
  std::uint16_t addr;
  std::int8_t reg;
  bool to_reg;
};

}  // namespace

// The forms of the parallel-move class, as the core runs them.
enum class DspCore::MoveForm : std::uint8_t {
  alu_only,  // no move
  update,    // U: an address update alone
  copy,      // R: register to register
  imm,       // I: a short immediate
  mem,       // X: or Y: one memory move
  mem_copy,  // X:R, R:Y and class II: one memory move and one register copy
  lmove,     // L: two words at one address
  xy,        // X: and Y: two memory moves
};

// A parallel-move word decoded: what depends on the word alone (the
// addresses and values its effective addresses give are worked out when it
// runs, from the registers as they are then).
struct DspCore::MoveRecord {
  MoveForm form;
  AluInstr op;
  AluFunction alu;  // op's function
  bool has_alu;
  std::array<MemMove, 2> mv;   // mem, mem_copy: mv[0]; xy: both; lmove: mv[0] (the address)
  std::int8_t cp_from, cp_to;  // copy, mem_copy
  std::uint8_t lll;            // lmove: the register pair
  bool l_to_reg;
  std::int8_t imm_reg;  // imm
  std::uint32_t imm_value;
  std::uint8_t update_mode;  // update
  // The commonest words outside the class (the host port's polling and
  // transfer routines, subroutine calls, REP), decoded the same way.
  struct Other {
    std::uint16_t target;  // short jumps: the target; peripheral forms: the address
    std::uint8_t cccc;     // short Jcc/JScc: the condition
    std::uint8_t bit;      // bit-test jumps
    bool conditional, sub, set_form, to_periph;
    bool host;  // the address is X:FFE8-FFEB, the host interface's (peripheral forms)
    Sp space;
    std::int8_t reg;      // MOVEP's register
    std::uint16_t count;  // REP #xxx
  } o;
};

// The forms of those words.
enum class DspCore::OtherForm : std::uint8_t { short_jump, rts, bit_jump_pp, movep_reg, rep_imm };

namespace {

// Whether an effective-address field names an address this move can use:
// mode 6 is only absolute (rrr 0) or immediate (rrr 4), and an immediate
// only as a source.
bool ea_field_ok(int mode, bool immediate_ok) {
  if (((mode >> 3) & 7) != 6) return true;
  return (mode & 7) == 0 || ((mode & 7) == 4 && immediate_ok);
}
bool ea_field_immediate(int mode) { return ((mode >> 3) & 7) == 6 && (mode & 7) == 4; }

bool valid_reg_code(int code) { return (code >= 4 && code < 40) || (code >= 57 && code < 64); }

}  // namespace

// Decodes a parallel-move word; false for a word that is no instruction.
bool DspCore::decode_move(std::uint32_t w0, MoveRecord& r) {
  const unsigned top = w0 >> 16;
  const auto alu = static_cast<std::uint8_t>(w0);
  r.op = decode_alu_byte(alu);
  if (r.op.op == AluOp::invalid) return false;
  r.alu = alu_function(r.op.op);
  r.has_alu = alu != 0;
  r.form = MoveForm::alu_only;
  if ((w0 & 0xFFFF00) == 0x200000) return true;
  const bool to_reg = w0 & 0x8000;
  static constexpr std::int8_t kXReg[4] = {4, 5, 14, 15};  // x0 x1 a b
  static constexpr std::int8_t kYReg[4] = {6, 7, 14, 15};  // y0 y1 a b
  auto ea_move = [](Sp s, int mode, int reg, bool into_reg) {
    return MemMove{s, false, static_cast<std::uint8_t>(mode), 0, static_cast<std::int8_t>(reg), into_reg};
  };
  if (top < 0x10) {  // class II: A -> X:ea, X0 -> A / Y0 -> A, A -> Y:ea
    const int acc = (w0 & 0x10000) ? 15 : 14;
    const int mode = (w0 >> 8) & 0x3F;
    if (!ea_field_ok(mode, false)) return false;
    r.form = MoveForm::mem_copy;
    r.mv[0] = ea_move(to_reg ? Sp::Y : Sp::X, mode, acc, false);
    r.cp_from = static_cast<std::int8_t>(to_reg ? 6 : 4);
    r.cp_to = static_cast<std::int8_t>(acc);
    return true;
  }
  if (top < 0x20) {  // X:R and R:Y
    const int mode = (w0 >> 8) & 0x3F;
    if (!ea_field_ok(mode, to_reg)) return false;
    r.form = MoveForm::mem_copy;
    if (!(w0 & 0x4000)) {
      r.mv[0] = ea_move(Sp::X, mode, kXReg[(w0 >> 18) & 3], to_reg);
      r.cp_from = static_cast<std::int8_t>((w0 & 0x20000) ? 15 : 14);
      r.cp_to = static_cast<std::int8_t>((w0 & 0x10000) ? 7 : 6);
    } else {
      r.cp_from = static_cast<std::int8_t>((w0 & 0x80000) ? 15 : 14);
      r.cp_to = static_cast<std::int8_t>((w0 & 0x40000) ? 5 : 4);
      r.mv[0] = ea_move(Sp::Y, mode, kYReg[(w0 >> 16) & 3], to_reg);
    }
    return true;
  }
  if (top < 0x40) {  // no move, U, R, I
    if ((w0 & 0x1FFF00) == 0) return true;
    if ((w0 & 0x1F0000) == 0 && (w0 & 0xE000) == 0x4000) {
      r.form = MoveForm::update;
      r.update_mode = static_cast<std::uint8_t>((w0 >> 8) & 0x1F);
      return true;
    }
    if ((w0 & 0x1C0000) == 0) {
      const int from = (w0 >> 13) & 0x1F, to = (w0 >> 8) & 0x1F;
      if (!valid_reg_code(from) || !valid_reg_code(to)) return false;
      r.form = MoveForm::copy;
      r.cp_from = static_cast<std::int8_t>(from);
      r.cp_to = static_cast<std::int8_t>(to);
      return true;
    }
    r.form = MoveForm::imm;
    r.imm_reg = static_cast<std::int8_t>((w0 >> 16) & 0x1F);
    const std::uint32_t imm = (w0 >> 8) & 0xFF;
    const bool fraction = (r.imm_reg >= 4 && r.imm_reg < 8) || r.imm_reg == 14 || r.imm_reg == 15;
    r.imm_value = fraction ? imm << 16 : imm;
    return true;
  }
  if (top < 0x80) {  // X, Y, L
    const bool with_ea = w0 & 0x4000;
    const int field = (w0 >> 8) & 0x3F;
    if (with_ea && !ea_field_ok(field, to_reg)) return false;
    MemMove m = with_ea ? ea_move(Sp::X, field, 0, to_reg)
                        : MemMove{Sp::X, true, 0, static_cast<std::uint16_t>(field), 0, to_reg};
    if ((w0 & 0x340000) == 0) {
      if (with_ea && ea_field_immediate(field)) return false;
      r.form = MoveForm::lmove;
      r.lll = static_cast<std::uint8_t>(((w0 >> 17) & 4) | ((w0 >> 16) & 3));
      r.l_to_reg = to_reg;
      r.mv[0] = m;
      return true;
    }
    const unsigned v = (w0 >> 16) & 0x3F;
    const int reg = static_cast<int>(((v >> 1) & 0x18) | (v & 7));
    if (!valid_reg_code(reg)) return false;
    m.space = (w0 & 0x80000) ? Sp::Y : Sp::X;
    m.reg = static_cast<std::int8_t>(reg);
    r.form = MoveForm::mem;
    r.mv[0] = m;
    return true;
  }
  // XY: 1wmmeeff WrrMMRRR
  static constexpr int kMode2[4] = {4, 1, 2, 3};
  const int xr = (w0 >> 8) & 7;
  const int yr = static_cast<int>(((w0 >> 13) & 3) | ((xr ^ 4) & 4));
  r.form = MoveForm::xy;
  r.mv[0] = ea_move(Sp::X, kMode2[(w0 >> 11) & 3] << 3 | xr, kXReg[(w0 >> 18) & 3], to_reg);
  r.mv[1] = ea_move(Sp::Y, kMode2[(w0 >> 20) & 3] << 3 | yr, kYReg[(w0 >> 16) & 3], (w0 & 0x400000) != 0);
  return true;
}

// Runs a decoded parallel move in the chip's order: every source read (an
// accumulator through the data shifter and limiter), then the data ALU
// operation, then the destinations written and the address registers
// updated.
template <DspCore::MoveForm F>
DspCore::Flow DspCore::run_move(Ops& o, const MoveRecord& r, std::uint16_t at) {
  DspCoreState& c = o.c;
  Exec& x = o.x;
  if constexpr (F == MoveForm::alu_only) {
    if (r.has_alu) {
      r.alu(c.d, r.op);
      x.dirty = true;
    }
    c.pc = static_cast<std::uint16_t>(at + 1);
    return Flow::next;
  } else {
    constexpr int kMoves = F == MoveForm::xy ? 2 : (F == MoveForm::mem || F == MoveForm::mem_copy) ? 1 : 0;
    constexpr bool kCopies = F == MoveForm::copy || F == MoveForm::mem_copy;
    auto ea = [&](const MemMove& m) { return m.short_addr ? Ea{true, false, 0, m.addr, -1, 0} : o.ea_of(m.mode); };
    std::array<Ea, 2> e;
    std::array<std::uint32_t, 2> value;
    for (int i = 0; i < kMoves; ++i) e[i] = ea(r.mv[i]);
    Ea lea;
    if constexpr (F == MoveForm::lmove) lea = ea(r.mv[0]);
    Ea update;
    if constexpr (F == MoveForm::update) update = o.ea_of(r.update_mode);

    // Read every source first.
    for (int i = 0; i < kMoves; ++i) {
      const MemMove& m = r.mv[i];
      if (m.to_reg) value[i] = e[i].immediate ? e[i].value : o.rd(m.space, e[i].addr);
      else o.reg_in(m.reg, value[i]);
    }
    std::uint32_t copied = 0;
    if constexpr (kCopies) o.reg_in(r.cp_from, copied);
    std::uint32_t lx = 0, ly = 0;
    if constexpr (F == MoveForm::lmove) {
      if (!r.l_to_reg) {
        const std::uint32_t sr = c.d.sr;
        switch (r.lll) {
          case 0: lx = acc_part(c.d, kA, 1), ly = acc_part(c.d, kA, 0); break;
          case 1: lx = acc_part(c.d, kB, 1), ly = acc_part(c.d, kB, 0); break;
          case 2: lx = c.d.x1, ly = c.d.x0; break;
          case 3: lx = c.d.y1, ly = c.d.y0; break;
          case 4:
          case 5: {
            const std::uint64_t v = read_acc48(c.d, r.lll == 4 ? kA : kB);
            lx = static_cast<std::uint32_t>(v >> 24) & kW24;
            ly = static_cast<std::uint32_t>(v) & kW24;
            break;
          }
          case 6: lx = read_acc24(c.d, kA), ly = read_acc24(c.d, kB); break;
          default: lx = read_acc24(c.d, kB), ly = read_acc24(c.d, kA); break;
        }
        if (sr != c.d.sr) x.dirty = true;
      } else {
        lx = o.rd(Sp::X, lea.addr);
        ly = o.rd(Sp::Y, lea.addr);
      }
    }

    // The data ALU operation, after every source read and before any write.
    if (r.has_alu) {
      r.alu(c.d, r.op);
      x.dirty = true;
    }

    for (int i = 0; i < kMoves; ++i) {
      const MemMove& m = r.mv[i];
      if (m.to_reg) o.reg_out(m.reg, value[i]);
      else o.wr(m.space, e[i].addr, value[i]);
    }
    if constexpr (kCopies) o.reg_out(r.cp_to, copied);
    if constexpr (F == MoveForm::imm) o.reg_out(r.imm_reg, r.imm_value);
    if constexpr (F == MoveForm::lmove) {
      if (!r.l_to_reg) {
        o.wr(Sp::X, lea.addr, lx);
        o.wr(Sp::Y, lea.addr, ly);
      } else {
        x.dirty = true;
        switch (r.lll) {
          case 0: set_acc_part(c.d, kA, 1, lx), set_acc_part(c.d, kA, 0, ly); break;
          case 1: set_acc_part(c.d, kB, 1, lx), set_acc_part(c.d, kB, 0, ly); break;
          case 2: c.d.x1 = lx, c.d.x0 = ly; break;
          case 3: c.d.y1 = lx, c.d.y0 = ly; break;
          case 4: write_acc48(c.d, kA, std::uint64_t{lx} << 24 | ly); break;
          case 5: write_acc48(c.d, kB, std::uint64_t{lx} << 24 | ly); break;
          case 6: write_acc24(c.d, kA, lx), write_acc24(c.d, kB, ly); break;
          default: write_acc24(c.d, kB, lx), write_acc24(c.d, kA, ly); break;
        }
      }
    }
    for (int i = 0; i < kMoves; ++i) o.commit(e[i]);
    if constexpr (F == MoveForm::lmove) o.commit(lea);
    if constexpr (F == MoveForm::update) o.commit(update);
    c.pc = static_cast<std::uint16_t>(at + x.words);
    return Flow::next;
  }
}

// Decodes the words of OtherForm; false for any other word (execute runs it).
bool DspCore::decode_other(std::uint32_t w0, MoveRecord& r, RunMove& run) {
  const unsigned top = w0 >> 16;
  auto& o = r.o;
  if (top >= 0x0C && top <= 0x0F) {  // jmp, jsr, jcc, jscc <xxx
    o.target = static_cast<std::uint16_t>(w0 & 0xFFF);
    o.conditional = top >= 0x0E;
    o.sub = top & 1;
    o.cccc = static_cast<std::uint8_t>((w0 >> 12) & 0xF);
    run = &DspCore::run_other<OtherForm::short_jump>;
    return true;
  }
  if (w0 == 0x00000C) {
    run = &DspCore::run_other<OtherForm::rts>;
    return true;
  }
  if ((top == 0x0A || top == 0x0B) && ((w0 >> 14) & 3) == 2 && (w0 & 0x80) && (w0 & 0x1F) <= 23) {
    // jclr, jset, jsclr, jsset #n,X/Y:pp,xxxx
    o.sub = top & 1;
    o.set_form = (w0 & 0x20) != 0;
    o.bit = static_cast<std::uint8_t>(w0 & 0x1F);
    o.space = (w0 & 0x40) ? Sp::Y : Sp::X;
    o.target = static_cast<std::uint16_t>(0xFFC0 | ((w0 >> 8) & 0x3F));
    o.host = dsp_host_register(space_of(o.space), o.target);
    run = &DspCore::run_other<OtherForm::bit_jump_pp>;
    return true;
  }
  if ((top == 0x08 || top == 0x09) && (w0 & 0x4000) && (w0 & 0xC0) == 0 && valid_reg_code((w0 >> 8) & 0x3F)) {
    // movep X/Y:pp <-> a register
    o.space = (w0 & 0x10000) ? Sp::Y : Sp::X;
    o.target = static_cast<std::uint16_t>(0xFFC0 | (w0 & 0x3F));
    o.host = dsp_host_register(space_of(o.space), o.target);
    o.to_periph = (w0 & 0x8000) != 0;
    o.reg = static_cast<std::int8_t>((w0 >> 8) & 0x3F);
    run = &DspCore::run_other<OtherForm::movep_reg>;
    return true;
  }
  if (top == 0x06 && ((w0 & 0xF0) == 0xA0)) {  // rep #xxx
    o.count = static_cast<std::uint16_t>(((w0 >> 8) & 0xFF) | ((w0 & 0xF) << 8));
    run = &DspCore::run_other<OtherForm::rep_imm>;
    return true;
  }
  return false;
}

// Runs them exactly as execute does.
template <DspCore::OtherForm F>
DspCore::Flow DspCore::run_other(Ops& ops, const MoveRecord& r, std::uint16_t at) {
  DspCoreState& c = ops.c;
  Exec& x = ops.x;
  const auto& o = r.o;
  const auto next = static_cast<std::uint16_t>(at + 1);
  if constexpr (F == OtherForm::short_jump) {
    if (o.conditional && !condition(o.cccc, c.d.sr)) {
      c.pc = next;
      return Flow::next;
    }
    if (o.sub) ops.push(next, c.d.sr);
    c.pc = o.target;
    return Flow::jump;
  } else if constexpr (F == OtherForm::rts) {
    x.dirty = true;
    c.pc = static_cast<std::uint16_t>(pop_ssh(c));
    return Flow::jump;
  } else if constexpr (F == OtherForm::bit_jump_pp) {
    const std::uint32_t v = o.host ? ops.rd_host(o.target) : ops.rd(o.space, o.target);
    const bool was_set = (v >> o.bit) & 1;
    x.extra = 2;
    const auto target = static_cast<std::uint16_t>(x.ext());
    const auto after = static_cast<std::uint16_t>(at + 2);
    if (was_set == o.set_form) {
      if (o.sub) ops.push(after, c.d.sr);
      x.extra = 0;  // six clocks, as when the test fails
      c.pc = target;
      return Flow::jump;
    }
    c.pc = after;
    return Flow::next;
  } else if constexpr (F == OtherForm::movep_reg) {
    if (o.to_periph) {
      std::uint32_t v = 0;
      ops.reg_in(o.reg, v);
      ops.wr(o.space, o.target, v);
    } else {
      ops.reg_out(o.reg, o.host ? ops.rd_host(o.target) : ops.rd(o.space, o.target));
    }
    x.extra = 2;
    c.pc = next;
    return Flow::next;
  } else {
    x.dirty = true;
    x.extra = 2;
    c.rep_lc = c.lc;
    c.lc = o.count;
    x.rep_started = true;
    c.pc = next;
    return Flow::next;
  }
}

DspCore::RunMove DspCore::move_runner(MoveForm f) {
  switch (f) {
    case MoveForm::alu_only: return &DspCore::run_move<MoveForm::alu_only>;
    case MoveForm::update: return &DspCore::run_move<MoveForm::update>;
    case MoveForm::copy: return &DspCore::run_move<MoveForm::copy>;
    case MoveForm::imm: return &DspCore::run_move<MoveForm::imm>;
    case MoveForm::mem: return &DspCore::run_move<MoveForm::mem>;
    case MoveForm::mem_copy: return &DspCore::run_move<MoveForm::mem_copy>;
    case MoveForm::lmove: return &DspCore::run_move<MoveForm::lmove>;
    case MoveForm::xy: return &DspCore::run_move<MoveForm::xy>;
  }
  return &DspCore::run_move<MoveForm::alu_only>;
}

DspCore::Flow DspCore::execute_move(DspHostState& h, std::uint32_t w0, std::uint16_t at, Exec& x) {
  MoveRecord r;
  if (!decode_move(w0, r)) return Flow::illegal;
  Ops o{host_, h, h.live.core, x};
  return move_runner(r.form)(o, r, at);
}

DspCore::Flow DspCore::execute(DspHostState& h, std::uint32_t w0, std::uint32_t w1, std::uint16_t at, Exec& x) {
  const unsigned top = w0 >> 16;
  // Parallel moves: the hottest path, in a function of its own that builds
  // only what it needs.
  if (is_parallel_move(w0)) {
    x.w1 = w1;
    return execute_move(h, w0, at, x);
  }
  DspCoreState& c = h.live.core;
  x.w1 = w1;
  const std::uint16_t next = static_cast<std::uint16_t>(at + 1);

  Ops o{host_, h, c, x};

  switch (top) {
    case 0x00: {
      if (w0 == 0x000000) {
        c.pc = next;
        return Flow::next;
      }
      if (w0 == 0x000200 || ((w0 & 0xFFFFF0) == 0x000300 && condition(w0 & 0xF, c.d.sr))) {
        x.special |= Exec::kDebug;
        c.pc = next;
        return Flow::next;
      }
      if ((w0 & 0xFFFFF0) == 0x000300) {  // debugcc, condition false
        c.pc = next;
        return Flow::next;
      }
      switch (w0) {
        case 0x000004:    // rti
        case 0x00000C: {  // rts
          std::uint32_t pc = 0, sr = 0;
          if (w0 == 0x000004) sr = c.ssl[c.sp & 0xF];
          o.reg_in(60, pc);
          if (w0 == 0x000004) c.d.sr = sr & kSrMask;
          c.pc = static_cast<std::uint16_t>(pc);
          return Flow::jump;
        }
        case 0x000005: return Flow::illegal;  // illegal: the illegal-instruction interrupt
        case 0x000006:                        // swi
          c.exc_pending |= kExcSwi;
          x.dirty = true;
          x.extra = 6;
          c.pc = next;
          return Flow::next;
        case 0x000008:
        case 0x000009:
        case 0x00000A:
        case 0x00000B: return o.data_alu_word(w0, next);  // inc, dec
        case 0x000084:                                    // reset: the on-chip peripherals
          host_.reset_peripherals();
          x.dirty = true;
          x.extra = 2;
          c.pc = next;
          return Flow::next;
        case 0x000086:  // wait
        case 0x000087:  // stop
          if (w0 == 0x000086) x.special |= Exec::kWait;
          if (w0 == 0x000087) x.special |= Exec::kStop;
          x.dirty = true;
          c.pc = next;
          return Flow::next;
        case 0x00008C: {  // enddo: LF from the stacked SR, then LA and LC
          std::uint32_t v = 0;
          const std::uint32_t sr = c.ssl[c.sp & 0xF];
          o.reg_in(60, v);
          c.d.sr = (c.d.sr & ~kSrLF) | (sr & kSrLF);
          const std::uint32_t lc = c.ssl[c.sp & 0xF];
          o.reg_in(60, v);
          c.la = static_cast<std::uint16_t>(v);
          c.lc = static_cast<std::uint16_t>(lc);
          c.pc = next;
          return Flow::next;
        }
        default: break;
      }
      const unsigned low = w0 & 0xFF00FC;
      if ((low == 0xB8 || low == 0xF8) && (w0 & 3) != 3) {  // andi, ori
        const std::uint32_t imm = (w0 >> 8) & 0xFF;
        const bool is_and = low == 0xB8;
        x.dirty = true;
        switch (w0 & 3) {
          case 0: {
            const std::uint32_t mr = (c.d.sr >> 8) & 0xFF;
            c.d.sr = ((is_and ? mr & imm : mr | imm) << 8 | (c.d.sr & 0xFF)) & kSrMask;
            break;
          }
          case 1: {
            const std::uint32_t ccr = c.d.sr & 0xFF;
            c.d.sr = ((c.d.sr & 0xFF00) | (is_and ? ccr & imm : ccr | imm)) & kSrMask;
            break;
          }
          default: c.omr = static_cast<std::uint16_t>(is_and ? c.omr & imm : c.omr | imm); break;
        }
        c.pc = next;
        return Flow::next;
      }
      return Flow::illegal;
    }
    case 0x01:                                    // mpy/mac with an immediate shift, div, norm
    case 0x02:                                    // tcc
    case 0x03: return o.data_alu_word(w0, next);  // tcc with an R transfer
    case 0x04: {                                  // lua, movec S,D (register to register)
      if ((w0 & 0xFFE0F0) == 0x044010) {
        const Ea e = o.ea_of((w0 >> 8) & 0x1F);
        const int d = w0 & 7;
        if (w0 & 8) c.n[d] = e.new_r;
        else c.r[d] = e.new_r;
        x.dirty = true;
        x.extra = 2;
        c.pc = next;
        return Flow::next;
      }
      if ((w0 & 0x40E0) != 0x40A0) return Flow::illegal;
      const int ctl = static_cast<int>(w0 & 0x3F), other = (w0 >> 8) & 0x3F;
      const int from = (w0 & 0x8000) ? other : ctl, to = (w0 & 0x8000) ? ctl : other;
      if (!o.valid_reg(from) || !o.valid_reg(to)) return Flow::illegal;
      std::uint32_t v = 0;
      o.reg_in(from, v);
      o.reg_out(to, v);
      c.pc = next;
      return Flow::next;
    }
    case 0x05: {  // movec with memory or an immediate
      const int ctl = static_cast<int>(w0 & 0x3F);
      if (!o.valid_reg(ctl) || ctl < 32) return Flow::illegal;
      if ((w0 & 0xE0) == 0xA0) {
        o.reg_out(ctl, (w0 >> 8) & 0xFF);
        c.pc = next;
        return Flow::next;
      }
      if ((w0 & 0xA0) != 0x20) return Flow::illegal;
      const Sp s = (w0 & 0x40) ? Sp::Y : Sp::X;
      const bool to_reg = w0 & 0x8000;
      const Ea e = (w0 & 0x4000) ? o.ea_of((w0 >> 8) & 0x3F)
                                 : Ea{true, false, 0, static_cast<std::uint16_t>((w0 >> 8) & 0x3F), -1, 0};
      if (!e.ok || (e.immediate && !to_reg)) return Flow::illegal;
      if (to_reg) {
        o.reg_out(ctl, e.immediate ? e.value : o.rd(s, e.addr));
      } else {
        std::uint32_t v = 0;
        o.reg_in(ctl, v);
        o.wr(s, e.addr, v);
      }
      o.commit(e);
      c.pc = static_cast<std::uint16_t>(at + x.words);
      return Flow::next;
    }
    case 0x06: {  // do, rep
      const bool is_rep = (w0 & 0x20) != 0;
      std::uint32_t count = 0;
      Ea e;
      const Sp s = (w0 & 0x40) ? Sp::Y : Sp::X;
      if ((w0 & 0xF0) == 0x80 || (w0 & 0xF0) == 0xA0) {  // #xxx
        count = ((w0 >> 8) & 0xFF) | ((w0 & 0xF) << 8);
      } else if ((w0 & 0xC0DF) == 0xC000) {  // a register
        const int reg = (w0 >> 8) & 0x3F;
        if (!o.valid_reg(reg)) return Flow::illegal;
        o.reg_in(reg, count);
      } else if ((w0 & 0xC09F) == 0x4000) {  // X:ea or Y:ea
        const int mode = (w0 >> 8) & 0x3F;
        if ((mode >> 3) == 6) return Flow::illegal;
        e = o.ea_of(mode);
        count = o.rd(s, e.addr);
      } else if ((w0 & 0xC09F) == 0x0000) {  // X:aa or Y:aa
        count = o.rd(s, static_cast<std::uint16_t>((w0 >> 8) & 0x3F));
      } else {
        return Flow::illegal;
      }
      count &= 0xFFFF;  // 0: 65536 times
      o.commit(e);
      x.dirty = true;
      x.extra = 2;
      if (is_rep) {
        c.rep_lc = c.lc;
        c.lc = static_cast<std::uint16_t>(count);
        x.rep_started = true;
        c.pc = next;
        return Flow::next;
      }
      const std::uint16_t la = static_cast<std::uint16_t>(x.ext());
      const std::uint16_t after = static_cast<std::uint16_t>(at + 2);
      o.reg_out(60, c.la);
      o.reg_out(61, c.lc);
      o.reg_out(60, after);
      o.reg_out(61, c.d.sr);
      c.la = la;
      c.lc = static_cast<std::uint16_t>(count);
      c.d.sr |= kSrLF;
      c.pc = after;
      return Flow::next;
    }
    case 0x07: {  // movem
      const int reg = static_cast<int>(w0 & 0x3F);
      if (!o.valid_reg(reg)) return Flow::illegal;
      Ea e;
      if ((w0 & 0x40C0) == 0) e = {true, false, 0, static_cast<std::uint16_t>((w0 >> 8) & 0x3F), -1, 0};
      else if ((w0 & 0x40C0) == 0x4080) e = o.ea_of((w0 >> 8) & 0x3F);
      else return Flow::illegal;
      const bool to_reg = w0 & 0x8000;
      if (!e.ok || (e.immediate && !to_reg)) return Flow::illegal;
      if (to_reg) {
        o.reg_out(reg, e.immediate ? e.value : o.rd(Sp::P, e.addr));
      } else {
        std::uint32_t v = 0;
        o.reg_in(reg, v);
        o.wr(Sp::P, e.addr, v);
      }
      o.commit(e);
      x.extra = 4;
      c.pc = static_cast<std::uint16_t>(at + x.words);
      return Flow::next;
    }
    case 0x08:
    case 0x09: {  // movep (bit 14 set; the rest are parallel moves above)
      const Sp ps = (w0 & 0x10000) ? Sp::Y : Sp::X;
      const auto pp = static_cast<std::uint16_t>(0xFFC0 | (w0 & 0x3F));
      const bool to_periph = w0 & 0x8000;
      if ((w0 & 0xC0) == 0) {
        const int reg = (w0 >> 8) & 0x3F;
        if (!o.valid_reg(reg)) return Flow::illegal;
        std::uint32_t v = 0;
        if (to_periph) {
          o.reg_in(reg, v);
          o.wr(ps, pp, v);
        } else {
          o.reg_out(reg, o.rd(ps, pp));
        }
      } else {
        const Sp s = (w0 & 0x80) ? ((w0 & 0x40) ? Sp::Y : Sp::X) : Sp::P;
        const Ea e = o.ea_of((w0 >> 8) & 0x3F);
        if (!e.ok || (e.immediate && !to_periph)) return Flow::illegal;
        if (to_periph) {
          o.wr(ps, pp, e.immediate ? e.value : o.rd(s, e.addr));
        } else {
          o.wr(s, e.addr, o.rd(ps, pp));
        }
        o.commit(e);
      }
      x.extra = 2;
      c.pc = static_cast<std::uint16_t>(at + x.words);
      return Flow::next;
    }
    case 0x0A:
    case 0x0B: {
      const bool sub = w0 & 0x10000;
      if ((w0 & 0xC0D0) == 0xC080) {  // jmp, jsr, jcc, jscc through an effective address
        if (!(w0 & 0x20) && (w0 & 0xF)) return Flow::illegal;
        const Ea e = o.ea_of((w0 >> 8) & 0x3F);
        if (!e.ok || e.immediate) return Flow::illegal;
        const std::uint16_t after = static_cast<std::uint16_t>(at + x.words);
        o.commit(e);
        if ((w0 & 0x20) && !condition(w0 & 0xF, c.d.sr)) {
          c.pc = after;
          return Flow::next;
        }
        if (sub) o.push(after, c.d.sr);
        c.pc = e.addr;
        return Flow::jump;
      }
      // Bit manipulation and bit-test jumps.
      const unsigned m = (w0 >> 14) & 3;
      const unsigned bit = w0 & 0x1F;
      const bool set_form = w0 & 0x20;
      bool jump_form;
      if (m == 3) {
        if ((w0 & 0xC0) == 0) jump_form = true;
        else if ((w0 & 0xC0) == 0x40) jump_form = false;
        else return Flow::illegal;
      } else {
        jump_form = (w0 & 0x80) != 0;
      }
      if (bit > 23) return Flow::illegal;
      const Sp s = (w0 & 0x40) ? Sp::Y : Sp::X;
      Ea e;
      int reg = -1;
      switch (m) {
        case 0: e = {true, false, 0, static_cast<std::uint16_t>((w0 >> 8) & 0x3F), -1, 0}; break;
        case 1: {
          // The bit-test jumps have no absolute form (their extension word is
          // the target); none has an immediate one.
          const int mode = (w0 >> 8) & 0x3F;
          if ((mode >> 3) == 6 && (jump_form || mode != 0x30)) return Flow::illegal;
          e = o.ea_of(mode);
          break;
        }
        case 2: e = {true, false, 0, static_cast<std::uint16_t>(0xFFC0 | ((w0 >> 8) & 0x3F)), -1, 0}; break;
        default:
          reg = (w0 >> 8) & 0x3F;
          if (!o.valid_reg(reg)) return Flow::illegal;
          break;
      }
      std::uint32_t v = 0;
      if (reg >= 0) o.reg_in(reg, v);
      else v = o.rd(s, e.addr);
      const bool was_set = (v >> bit) & 1;
      x.extra = 2;
      if (jump_form) {
        const std::uint32_t target = x.ext();
        const auto after = static_cast<std::uint16_t>(at + 2);
        o.commit(e);
        if (was_set == set_form) {
          if (sub) o.push(after, c.d.sr);
          x.extra = 0;  // six clocks, as when the test fails
          c.pc = static_cast<std::uint16_t>(target);
          return Flow::jump;
        }
        c.pc = after;
        return Flow::next;
      }
      // bclr (sub 0, set 0), bset (0, 1), bchg (1, 0), btst (1, 1).
      std::uint32_t nv = v;
      if (!sub && !set_form) nv = v & ~(1u << bit);
      else if (!sub) nv = v | (1u << bit);
      else if (!set_form) nv = v ^ (1u << bit);
      x.dirty = true;
      if (!(sub && set_form)) {
        if (reg >= 0) o.reg_out(reg, nv);
        else o.wr(s, e.addr, nv);
      }
      // C takes the bit as it was (after a write to SR itself, too).
      c.d.sr = was_set ? (c.d.sr | kSrC) : (c.d.sr & ~kSrC);
      o.commit(e);
      c.pc = static_cast<std::uint16_t>(at + x.words);
      return Flow::next;
    }
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F: {
      const auto target = static_cast<std::uint16_t>(w0 & 0xFFF);
      const bool cond = top >= 0x0E;
      const bool sub = top & 1;
      if (cond && !condition((w0 >> 12) & 0xF, c.d.sr)) {
        c.pc = next;
        return Flow::next;
      }
      if (sub) o.push(next, c.d.sr);
      c.pc = target;
      return Flow::jump;
    }
    default: return Flow::illegal;
  }
}

bool DspCore::parallel_alu_supported(std::uint8_t alu) const {
  static const std::array<bool, 256> kDefined = [] {
    std::array<bool, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = decode_alu_byte(static_cast<std::uint8_t>(i)).op != AluOp::invalid;
    return t;
  }();
  return kDefined[alu];
}

// ---- Stepping ---------------------------------------------------------------------------

namespace {

bool external(Sp s, std::uint16_t a) {
  if (s == Sp::P) return a >= 0x200;
  if (s == Sp::X) return a >= kDspXYIntWords && a < kPeriphBase;
  return a >= kDspXYIntWords;
}

}  // namespace

[[gnu::always_inline]] inline void DspCore::after_instruction(DspHostState& h, std::uint16_t at, Exec& x,
                                                              Flow& flow) {
  DspCoreState& c = h.live.core;
  if (!x.rep_started && !c.rep && !c.fast_left && !(c.d.sr & kSrLF)) return;
  if (x.rep_started) {
    c.rep = 1;
    return;
  }
  if (c.rep) {
    if (c.lc != 1 && flow == Flow::next) {
      c.lc = static_cast<std::uint16_t>(c.lc - 1);  // 0: 65536 times
      c.pc = at;
      return;
    }
    c.lc = c.rep_lc;
    c.rep = 0;
  }
  if (c.fast_left) {
    if (x.call || flow == Flow::jump) {
      c.fast_left = 0;
    } else {
      c.fast_left = static_cast<std::uint32_t>(x.words) >= c.fast_left ? 0 : c.fast_left - x.words;
      if (!c.fast_left) c.pc = c.fast_return;
    }
    return;
  }
  // The last word of a DO loop: another pass, or the loop ends and its
  // stack entries go (LF from the stacked SR, then LA and LC).
  if ((c.d.sr & kSrLF) && flow == Flow::next && static_cast<std::uint16_t>(at + x.words - 1) == c.la) {
    if (c.lc != 1) {
      // Back to the start: the pass closes with this instruction's changes
      // counted in it; LC's count is the loop's own (an idle DO loop).
      c.lc = static_cast<std::uint16_t>(c.lc - 1);
      c.pc = static_cast<std::uint16_t>(c.ssh[c.sp & 0xF]);
      if (x.dirty) c.loop_clean = 0;
      x.dirty = false;
      note_flow(h, c.pc, true);
      return;
    }
    x.dirty = true;
    std::uint32_t v = 0;
    const std::uint32_t sr = c.ssl[c.sp & 0xF];
    read_reg(c, 60, v);
    c.d.sr = (c.d.sr & ~kSrLF) | (sr & kSrLF);
    const std::uint32_t lc = c.ssl[c.sp & 0xF];
    read_reg(c, 60, v);
    c.la = static_cast<std::uint16_t>(v);
    c.lc = static_cast<std::uint16_t>(lc);
  }
}

bool DspCore::take_interrupt(DspHostState& h) {
  DspCoreState& c = h.live.core;
  DspInterrupt irq;
  if (!dsp_pending_interrupt(h, irq)) return false;
  c.exc_pending &= ~irq.exc;
  if (irq.source == IrqSource::host_command) h.live.cvr &= 0x7F;  // HC clears as the command is taken
  c.fast_return = c.pc;
  c.pc = irq.vector;
  c.fast_left = 2;
  c.fast_ipl = static_cast<std::uint32_t>(irq.ipl);
  c.last_vector = irq.vector;
  ++c.interrupts;
  c.loop_len = kLoopMaxWords + 1;  // no idle pass through an interrupt
  return true;
}

// kPlain: the board's 40 MHz with no ps carried, no wait states and nothing
// of OnCE armed (run_until's test for the whole run: an instruction changes
// none of them).
template <bool kPlain>
[[gnu::always_inline]] inline void DspCore::finish_instruction(DspHostState& h, std::uint16_t at, Exec& x,
                                                               Flow flow, std::uint64_t ps_per_clock) {
  DspCoreState& c = h.live.core;
  auto& l = h.live;
  // Clocks: two per word, two more for a change of flow, the instruction's
  // own extra, and the wait states of each external access.
  std::uint64_t clocks = 2 * static_cast<std::uint64_t>(x.words) + (flow == Flow::jump ? 2 : 0) + x.extra;
  if (const std::uint32_t ws = kPlain ? 0 : h.opt.wait_states) {
    if (external(Sp::P, at)) clocks += std::uint64_t{ws} * static_cast<std::uint64_t>(x.words);
    for (int i = 0; i < x.naccess; ++i)
      if (external(x.acc[i].space, x.acc[i].addr)) clocks += ws;
  }
  c.clocks += clocks;
  if (kPlain || (ps_per_clock == 25000 && c.clock_ps == 0)) {  // the board's 40 MHz: 25 ns a clock
    l.next_ns += clocks * 25;
  } else {
    const std::uint64_t ps = clocks * ps_per_clock + c.clock_ps;
    l.next_ns += ps / 1000;
    c.clock_ps = static_cast<std::uint32_t>(ps % 1000);
  }
  c.fifo[c.fifo_next] = at;
  c.fifo_next = c.fifo_next + 1 >= kPabFifo ? 0 : c.fifo_next + 1;
  ++c.instructions;
  if (flow == Flow::jump) c.rep = 0;

  // The idle-loop detector follows the pass since the last change of flow.
  if (c.loop_len < kLoopMaxWords) c.loop_addr[c.loop_len] = at;
  ++c.loop_len;
  const bool in_fast = c.fast_left != 0;  // the words of a fast interrupt are not traced
  after_instruction(h, at, x, flow);
  if ((c.d.sr & kSrT) && !in_fast) c.exc_pending |= kExcTrace;
  c.stack_fault = 0;
  if (x.dirty) c.loop_clean = 0;
  if (flow == Flow::jump) note_flow(h, c.pc, false);
  // Nothing of OnCE armed and no DEBUG, WAIT or STOP: done.
  if (((kPlain ? 0 : c.oscr & 0x1F) | c.data_bp_pending | x.special) == 0) [[likely]]
    return;
  finish_debug(h, at, x);
}

[[gnu::noinline]] void DspCore::finish_debug(DspHostState& h, std::uint16_t at, Exec& x) {
  DspCoreState& c = h.live.core;
  // Debug logic, in the order the chip reports it.
  std::uint32_t why = 0;
  HaltCause cause = HaltCause::none;
  auto halt = [&](std::uint32_t bit, HaltCause hc) {
    why |= bit;
    if (cause == HaltCause::none) cause = hc;
  };
  if (c.oscr & 0x10) {
    if (c.otc == 0) {
      if (!host_.no_trace_stop()) halt(0x400, HaltCause::trace);
    } else {
      c.otc = (c.otc - 1) & kW24;
    }
  }
  if (c.data_bp_pending == kHaltAsDebugInstruction) {
    c.data_bp_pending = 0;
    halt(0x100, HaltCause::debug_instruction);
  } else if (c.data_bp_pending) {
    c.data_bp_pending = 0;
    halt(0x200, HaltCause::data_breakpoint);
  }
  const std::uint32_t bc = c.oscr & 0xF;
  if (bc && !x.fed) {
    const unsigned space = (bc >> 2) & 3, kind = bc & 3;
    auto in_range = [&](std::uint16_t a) { return a >= c.omllr && a <= c.omulr; };
    auto count = [&]() {
      if (c.ombc == 0) return true;
      c.ombc = (c.ombc - 1) & kW24;
      return false;
    };
    if (space == 3 && kind == 0) {
      if (in_range(at) && count()) halt(0x200, HaltCause::fetch_breakpoint);
    } else if (space != 0 && kind != 0) {
      const Sp want = space == 1 ? Sp::X : space == 2 ? Sp::Y : Sp::P;
      for (int i = 0; i < x.naccess; ++i) {
        const auto& a = x.acc[i];
        const bool kind_ok = a.write ? (kind & 2) : (kind & 1);
        if (a.space == want && kind_ok && in_range(a.addr) && count()) {
          c.data_bp_pending = 1;
          break;
        }
      }
    }
  }
  if (x.special & Exec::kDebug) halt(0x100, HaltCause::debug_instruction);
  if (cause != HaltCause::none) {
    c.oscr |= why;
    enter_debug(c.pc, cause);
    return;
  }
  if (x.special & Exec::kWait) c.mode = CoreMode::wait;
  if (x.special & Exec::kStop) c.mode = CoreMode::stop;
}

[[gnu::always_inline]] inline void DspCore::note_flow(DspHostState& h, std::uint16_t target, bool loop_back) {
  DspCoreState& c = h.live.core;
  if (target == c.loop_target && c.loop_clean && c.loop_len > 0 && c.loop_len <= kLoopMaxWords) {
    c.pass_ready = 1;
    c.pass_loop_back = loop_back ? 1 : 0;
    c.pass_len = c.loop_len;
    c.pass_clocks = c.clocks - c.loop_mark_clocks;
    c.pass_stable_ns = c.loop_stable_ns;
  }
  c.loop_stable_ns = kStableForever;
  c.loop_target = target;
  c.loop_len = 0;
  c.loop_clean = 1;
  c.loop_mark_clocks = c.clocks;
}

// ---- The decode cache ------------------------------------------------------------------

// One slot per address modulo kDecodeSlots, tagged with the address and the
// word it was decoded from: a record is only used for the very word fetched,
// so any change of program memory (a move through X or P, the host port,
// OnCE, another process on the shared board) simply misses.
struct DspCore::Decoded {
  std::uint64_t key;  // (address << 24 | word) + 1; 0: empty
  RunMove run;        // null: a word execute decodes each time
  MoveRecord m;
  PollKind poll;  // what a pass of this instruction alone may be parked as
};

namespace {
constexpr std::size_t kDecodeSlots = 4096;
}

DspCore::DspCore(DspHost& host) : host_(host), decoded_(std::make_unique<Decoded[]>(kDecodeSlots)) {}
DspCore::~DspCore() = default;

[[gnu::always_inline]] inline const DspCore::Decoded& DspCore::decoded(std::uint16_t at, std::uint32_t w0) {
  Decoded& d = decoded_[at & (kDecodeSlots - 1)];
  const std::uint64_t key = (std::uint64_t{at} << 24 | w0) + 1;
  if (d.key != key) [[unlikely]] {
    d.key = key;
    d.run = nullptr;
    if (is_parallel_move(w0)) {
      d.run = decode_move(w0, d.m) ? move_runner(d.m.form)
                                   : [](Ops&, const MoveRecord&, std::uint16_t) { return Flow::illegal; };
    } else if (!decode_other(w0, d.m, d.run)) {
      d.run = nullptr;
    }
    d.poll = poll_kind(d);
  }
  return d;
}

// A short jump needs nothing but SR; a bit-test jump on a peripheral word
// reads it, and parks only when that read has no effect and no bound: HSR,
// or a plain word (no device, not the host interface).
DspCore::PollKind DspCore::poll_kind(const Decoded& d) const {
  if (d.run == &DspCore::run_other<OtherForm::short_jump>) return d.m.o.sub ? PollKind::none : PollKind::jump;
  if (d.run != &DspCore::run_other<OtherForm::bit_jump_pp>) return PollKind::none;
  const DspSpace space = space_of(d.m.o.space);
  const std::uint16_t a = d.m.o.target;
  if (space == DspSpace::X && a == kHsrAddress) return PollKind::hsr;
  if (dsp_host_register(space, a) || host_.attached(space, a)) return PollKind::none;
  return PollKind::word;
}

bool DspCore::step() {
  DspHostState& h = host_.st();
  if (h.live.core.mode != CoreMode::run) return false;
  Exec x;
  Ops o{host_, h, h.live.core, x};
  step_in<false>(h, dsp_clock_ps(h), o);
  return true;
}

// `o` is the run's (its Exec made afresh here for each instruction).
template <bool kPlain>
[[gnu::always_inline]] inline void DspCore::step_in(DspHostState& h, std::uint64_t ps_per_clock, Ops& o) {
  DspCoreState& c = h.live.core;
  if (dsp_any_request(c.exc_pending, c.periph[kHcrAddress - kPeriphBase]) && !c.fast_left && !c.rep) [[unlikely]]
    take_interrupt(h);
  const std::uint16_t at = c.pc;
  Exec& x = o.x;
  x = Exec{};
  std::uint32_t w0;
  if (host_.fetch_on_bus(at)) [[unlikely]] {
    bool changed = false;  // a fetch from a device (the flash window)
    w0 = host_.bus_read(h, DspSpace::P, at, changed);
    x.w1 = host_.bus_read(h, DspSpace::P, static_cast<std::uint16_t>(at + 1), changed);
  } else if (!kPlain && h.opt.ram_stuck != 0) [[unlikely]] {
    w0 = dsp_peek(h, DspSpace::P, at);
    x.w1 = dsp_peek(h, DspSpace::P, static_cast<std::uint16_t>(at + 1));
  } else {
    w0 = dsp_p_word(h, at);
    x.w1 = dsp_p_word(h, static_cast<std::uint16_t>(at + 1));
  }
  // The record of the very word fetched (from memory or a device).
  const Decoded& d = decoded(at, w0);
  last_ = &d;
  Flow flow;
  if (d.run) {
    flow = d.run(o, d.m, at);
  } else {
    flow = execute(h, w0, x.w1, at, x);
  }
  if (flow == Flow::illegal) {
    // The word is not an instruction: the illegal-instruction interrupt
    // follows it (its stacked PC is the next address).
    c.exc_pending |= kExcIllegal;
    c.stall_word = w0;
    c.pc = static_cast<std::uint16_t>(at + 1);
    x.words = 1;
    x.dirty = true;
    flow = Flow::next;
  }
  finish_instruction<kPlain>(h, at, x, flow, ps_per_clock);
}

// A pass from a change of flow back to the same target that changed nothing
// but PC, FIFO and time (and, closed by a DO loop's return, LC) repeats
// exactly: the whole passes after which the next instruction still starts by
// `until_ns` are done at once, leaving time (with its carried ps), clocks,
// instruction count, LC and FIFO (contents and pointer) as stepping them
// would.  A DO loop keeps its last pass (LC 1), which ends the loop, for
// stepping.
// kParked: the parked poll's pass (one instruction, no bound from its read,
// no exception pending, started by until_ns: run_until and repeats_poll
// have seen to that), which leaves only OnCE to test.  kPlain: 25 ns a
// clock and no ps carried, so the passes are counted in whole ns.
template <bool kParked, bool kPlain>
[[gnu::always_inline]] inline void DspCore::skip_passes(DspHostState& h, std::uint64_t until_ns,
                                                        std::uint64_t ps_per_clock) {
  DspCoreState& c = h.live.core;
  auto& l = h.live;
  if constexpr (kParked) {
    if ((c.oscr & 0x1F) != 0 || c.data_bp_pending || c.pass_clocks == 0) return;
  } else {
    // No pass is skipped past the moment a value it read may change.
    if (c.pass_stable_ns < until_ns) until_ns = c.pass_stable_ns;
    // An exception the pass raised (the trace interrupt of SR's T bit) is
    // taken before the next instruction: nothing is skipped past it.
    if ((c.oscr & 0x1F) != 0 || c.data_bp_pending || c.exc_pending || c.pass_clocks == 0 || c.pass_len == 0 ||
        l.next_ns > until_ns)
      return;
  }
  const bool one = kParked || c.pass_len == 1;
  // Bounded spans keep the products below 2^64; the loop skips again after
  // the next pass.
  constexpr std::uint64_t kMaxSpanNs = std::uint64_t{1} << 40;
  const std::uint64_t span = std::min(until_ns - l.next_ns, kMaxSpanNs);
  const std::uint64_t pass_ps = c.pass_clocks * ps_per_clock;
  // The largest k with next_ns + (clock_ps + k * pass_ps) / 1000 <= until_ns:
  // passes 0 to k start by until_ns.  A pass of one instruction is that
  // instruction, so all k + 1 of them go (the first to start after until_ns
  // is next); of a longer pass only the first k whole ones.  With no ps
  // carried and whole ns a pass, that k is span / pass_ns.
  const std::uint64_t room = kPlain ? span : (span + 1) * 1000 - 1 - c.clock_ps;
  const std::uint64_t per = kPlain ? c.pass_clocks * 25 : pass_ps;
  // A 32-bit division where the operands allow (a span of a few ms, the
  // polling the PC's port accesses leave between two looks).
  std::uint64_t k = (room >> 32) == 0 && (per >> 32) == 0
                        ? static_cast<std::uint32_t>(room) / static_cast<std::uint32_t>(per)
                        : room / per;
  if (one) ++k;
  if (k == 0) return;
  if (!kParked && c.pass_loop_back) {
    if (c.lc <= 1) return;
    k = std::min<std::uint64_t>(k, c.lc - 1u);
    c.lc = static_cast<std::uint16_t>(c.lc - k);
  }
  if constexpr (kPlain) {
    l.next_ns += k * per;
  } else {
    const std::uint64_t ps = c.clock_ps + k * pass_ps;
    l.next_ns += ps / 1000;
    c.clock_ps = static_cast<std::uint32_t>(ps % 1000);
  }
  c.clocks += k * c.pass_clocks;
  const std::uint64_t n = one ? k : k * c.pass_len;
  c.instructions += n;
  if (one) {
    // A pass of one instruction (a polling jump to itself): the FIFO's
    // last n entries are its address.
    const std::uint16_t at = c.loop_addr[0];
    if (n >= kPabFifo) {
      c.fifo.fill(at);
    } else {
      std::uint32_t slot = c.fifo_next;
      for (std::uint64_t i = 0; i < n; ++i) {
        c.fifo[slot] = at;
        slot = slot + 1 >= kPabFifo ? 0 : slot + 1;
      }
    }
    const std::uint32_t next = c.fifo_next + static_cast<std::uint32_t>(n % kPabFifo);
    c.fifo_next = next >= kPabFifo ? next - kPabFifo : next;
  } else {
    const std::uint64_t m = n < 2 * kPabFifo ? n : kPabFifo + n % kPabFifo;
    // The last m addresses of the n skipped, in order (one division, then
    // the index wraps by comparison).
    std::uint32_t j = static_cast<std::uint32_t>((n - m) % c.pass_len);
    for (std::uint64_t i = 0; i < m; ++i) {
      c.fifo[c.fifo_next] = c.loop_addr[j];
      c.fifo_next = c.fifo_next + 1 >= kPabFifo ? 0 : c.fifo_next + 1;
      if (++j == c.pass_len) j = 0;
    }
  }
  c.passes_skipped += k;
  c.loop_mark_clocks = c.clocks;
}

// The core is at the parked poll's instruction at the start of a pass (at
// run_until's start, or arriving there by a jump or call: no instruction of
// the pass stepped since that change of flow).  The pass of that
// instruction alone repeats when what it reads, its words, SR (a short
// jump's condition) and the wait states (its clocks) are what they were
// when it was parked (SR only for a short jump: a bit-test jump reads none
// of it) and no interrupt is pending (with OnCE armed skip_passes skips
// nothing, and the instruction is stepped).
// The read is tested first: it is what changes.
[[gnu::always_inline]] inline bool DspCore::repeats_poll(const DspHostState& h) const {
  const DspCoreState& c = h.live.core;
  const ParkedPoll& p = parked_;
  if (p.kind == PollKind::hsr ? dsp_hsr(h) != p.value
                              : p.kind == PollKind::word && dsp_peek(h, p.space, p.addr) != p.value)
    return false;
  if (dsp_peek(h, DspSpace::P, p.at) != p.w0 ||
      (p.kind != PollKind::jump && dsp_peek(h, DspSpace::P, static_cast<std::uint16_t>(p.at + 1)) != p.w1))
    return false;
  // A bit-test jump does not look at SR, a short jump at its condition codes;
  // the trace bit would raise an interrupt after it.
  if (p.kind == PollKind::jump ? c.d.sr != p.sr : (c.d.sr & kSrT) != 0) return false;
  return h.opt.wait_states == p.wait_states && c.mode == CoreMode::run && !c.fast_left && !c.rep &&
         !dsp_any_request(c.exc_pending, c.periph[kHcrAddress - kPeriphBase]);
}

// After a skip of a pass of one instruction: that instruction is the one
// stepped last, at PC (its record names its address and word).
void DspCore::park_poll(const DspHostState& h) {
  const DspCoreState& c = h.live.core;
  ParkedPoll& p = parked_;
  const Decoded& d = *last_;
  const std::uint16_t at = c.pc;
  p.armed = d.poll != PollKind::none && (d.key - 1) >> 24 == at && c.pass_len == 1 && !c.pass_loop_back &&
            c.pass_stable_ns == kStableForever && !(c.d.sr & kSrT) && !host_.fetch_on_bus(at);
  if (!p.armed) return;
  p.kind = d.poll;
  p.at = at;
  p.w0 = static_cast<std::uint32_t>(d.key - 1) & 0xFFFFFF;
  p.w1 = dsp_peek(h, DspSpace::P, static_cast<std::uint16_t>(at + 1));
  p.space = space_of(d.m.o.space);
  p.addr = d.m.o.target;
  p.value = p.kind == PollKind::hsr ? dsp_hsr(h) : p.kind == PollKind::word ? dsp_peek(h, p.space, p.addr) : 0;
  p.sr = c.d.sr;
  p.wait_states = h.opt.wait_states;
  p.pass_clocks = c.pass_clocks;
}

void DspCore::run_until(std::uint64_t until_ns, bool leave_parked) {
  DspHostState& h = host_.st();
  const DspCoreState& c = h.live.core;
  const std::uint64_t ps_per_clock = dsp_clock_ps(h);
  if (ps_per_clock == 25000 && c.clock_ps == 0 && h.opt.wait_states == 0 && h.opt.ram_stuck == 0 &&
      (c.oscr & 0x1F) == 0)
    run_loop<true>(h, until_ns, leave_parked, ps_per_clock);
  else run_loop<false>(h, until_ns, leave_parked, ps_per_clock);
}

template <bool kPlain>
void DspCore::run_loop(DspHostState& h, std::uint64_t until_ns, bool leave_parked, std::uint64_t ps_per_clock) {
  DspCoreState& c = h.live.core;
  auto& l = h.live;
  Exec x;
  Ops o{host_, h, c, x};
  while (l.next_ns <= until_ns) {
    if (parked_.armed && c.pc == parked_.at && c.loop_len == 0 && repeats_poll(h)) {
      // Left where it is (only where its passes could be skipped: nothing
      // of OnCE armed), the pass a run would step here is counted out of the
      // passes the next full run skips (a count of 0 is never taken below
      // 0: the passes are skipped now instead).
      if (leave_parked && c.passes_skipped != 0 && !debug_armed()) {
        --c.passes_skipped;
        return;
      }
      // The parked pass repeats: its record is what stepping the instruction
      // once would leave (the instruction at the pass's start, its clocks),
      // and all of its passes that start by until_ns go at once.
      c.loop_addr[0] = parked_.at;
      c.pass_len = 1;
      c.pass_loop_back = 0;
      c.pass_clocks = parked_.pass_clocks;
      c.pass_stable_ns = kStableForever;
      const std::uint64_t from = l.next_ns;
      skip_passes<true, kPlain>(h, until_ns, ps_per_clock);
      if (l.next_ns != from) {
        // Counted as before: the first pass of a look is the stepped one.
        --c.passes_skipped;
        ++parked_skips_;
        continue;
      }
      // Not skipped after all: the instruction is stepped.
    }
    if (c.mode != CoreMode::run) [[unlikely]] {
      // WAIT ends with an interrupt the mask lets through; debug mode and
      // STOP end the run.
      DspInterrupt irq;
      if (c.mode != CoreMode::wait || !dsp_any_request(h) || !dsp_pending_interrupt(h, irq)) break;
      c.mode = CoreMode::run;
    }
    step_in<kPlain>(h, ps_per_clock, o);
    // After a change of flow, a program the board knows may take over.
    // (Every shipped program begins with the word 0x46F400: a cheap look first.)
    if (c.loop_len == 0 && c.mode == CoreMode::run && dsp_peek(h, DspSpace::P, c.pc) == 0x46F400 &&
        host_.jumped_to_known_program(c.pc))
      break;
    if (c.pass_ready) {
      c.pass_ready = 0;
      if (c.mode == CoreMode::run) {
        skip_passes<false, kPlain>(h, until_ns, ps_per_clock);
        if (c.pass_len == 1) park_poll(h);
      }
    }
  }
}

// ---- OnCE -------------------------------------------------------------------------------

void DspCore::enter_debug(std::uint16_t pabd, HaltCause cause) {
  DspCoreState& c = st();
  c.mode = CoreMode::debug;
  c.cause = cause;
  c.pabd = pabd;
  c.pabf = static_cast<std::uint16_t>(pabd + 1);
  c.opilr = host_.peek(DspSpace::P, pabd);
  c.opdbr = host_.peek(DspSpace::P, c.pabf);
  c.opilr_load = 1;
  c.fifo_read = c.fifo_next;
  c.loop_len = kLoopMaxWords + 1;
  host_.entered_debug();
}

void DspCore::execute_fed() {
  DspCoreState& c = st();
  const std::uint16_t pc = c.pc;
  const std::uint32_t ilr = c.opilr, pdb = c.opdbr;
  Exec x;
  x.fed = true;
  execute(host_.st(), ilr, pdb, c.pabd, x);
  c.pc = pc;
  c.opilr_load = 1;
}

bool DspCore::resume() {
  DspCoreState& c = st();
  c.oscr &= ~0x700u;
  c.mode = CoreMode::run;
  c.stall = StallCause::none;
  const std::uint16_t at = c.pabd;
  Exec x;
  Flow flow = execute(host_.st(), c.opilr, c.opdbr, at, x);
  if (flow == Flow::illegal) {
    c.exc_pending |= kExcIllegal;
    c.stall_word = c.opilr;
    c.pc = static_cast<std::uint16_t>(at + 1);
    x.words = 1;
    x.dirty = true;
    flow = Flow::next;
  }
  finish_instruction<false>(host_.st(), at, x, flow, host_.clock_ps());
  return flow == Flow::jump;
}

std::uint32_t DspCore::read_fifo() {
  DspCoreState& c = st();
  const std::uint32_t v = c.fifo[c.fifo_read % kPabFifo];
  c.fifo_read = (c.fifo_read + 1) % kPabFifo;
  return v;
}

// ---- Status --------------------------------------------------------------------------------

namespace {

struct DisWords {
  std::uint32_t w0, w1;
};
// The disassembler's fetch routine takes no context: the two words are
// handed over through this slot for the one call.
thread_local DisWords dis_words{};
std::uint32_t dis_fetch(std::uint16_t, int n) { return n ? dis_words.w1 : dis_words.w0; }

const char* cause_text(HaltCause c) {
  switch (c) {
    case HaltCause::none: return "not halted";
    case HaltCause::request: return "debug request";
    case HaltCause::reset_request: return "debug request at reset";
    case HaltCause::trace: return "trace count reached";
    case HaltCause::fetch_breakpoint: return "program fetch breakpoint";
    case HaltCause::data_breakpoint: return "memory breakpoint";
    case HaltCause::debug_instruction: return "debug instruction";
  }
  return "?";
}

}  // namespace

std::string dsp_disasm_text(std::uint16_t at, std::uint32_t w0, std::uint32_t w1) {
  dis_words = {w0, w1};
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  if (!f) return "?";
  disasm56(at, dis_fetch, f);
  std::fclose(f);
  std::string line(buf, len);
  free(buf);
  // "AAAA: WWWWWW\t\ttext\n" or "AAAA: WWWWWW eeeeee\ttext\n": keep the text.
  std::string text;
  if (line.size() > 14 && line[12] == '\t') text = line.substr(14);
  else if (line.size() > 20) text = line.substr(20);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void DspCore::status(std::string& out) const {
  const DspCoreState& c = st();
  char line[256];
  const char* mode = "running";
  switch (c.mode) {
    case CoreMode::run: mode = "running"; break;
    case CoreMode::debug: mode = "halted in debug mode"; break;
    case CoreMode::stall: mode = "stalled"; break;
    case CoreMode::wait: mode = "waiting (wait)"; break;
    case CoreMode::stop: mode = "stopped (stop)"; break;
  }
  std::snprintf(line, sizeof line, "dsp core: %s at P:%04x; %llu instructions, %llu idle passes skipped\n", mode,
                c.mode == CoreMode::debug ? c.pabd : c.pc, static_cast<unsigned long long>(c.instructions),
                static_cast<unsigned long long>(c.passes_skipped));
  out += line;
  if (c.interrupts) {
    std::snprintf(line, sizeof line, "dsp core: %llu interrupts taken, the last at vector P:%04x\n",
                  static_cast<unsigned long long>(c.interrupts), c.last_vector);
    out += line;
  }
  if (c.exc_pending & kExcIllegal || c.last_vector == kVecIllegal) {
    std::snprintf(line, sizeof line, "dsp core: last illegal word %06x \"%s\"\n", c.stall_word,
                  dsp_disasm_text(0, c.stall_word, 0).c_str());
    out += line;
  }
  if (c.mode == CoreMode::debug) {
    std::snprintf(line, sizeof line, "dsp core: halted by %s; next P:%04x %06x \"%s\"\n", cause_text(c.cause),
                  c.pabd, c.opilr, dsp_disasm_text(c.pabd, c.opilr, c.opdbr).c_str());
    out += line;
  }
  auto a = [](std::int64_t v) {
    return static_cast<unsigned long long>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFFFFFFFull);
  };
  std::snprintf(
      line, sizeof line,
      "dsp core: x0=%06x x1=%06x y0=%06x y1=%06x a=%014llx b=%014llx sr=%04x omr=%02x sp=%02x la=%04x lc=%04x%s\n",
      c.d.x0, c.d.x1, c.d.y0, c.d.y1, a(c.d.a), a(c.d.b), c.d.sr, c.omr, c.sp, c.la, c.lc, c.rep ? " (rep)" : "");
  out += line;
  for (int bank = 0; bank < 3; ++bank) {
    const auto& v = bank == 0 ? c.r : bank == 1 ? c.n : c.m;
    const char name = "rnm"[bank];
    std::string s = "dsp core:";
    for (int i = 0; i < 8; ++i) {
      std::snprintf(line, sizeof line, " %c%d=%04x", name, i, v[i]);
      s += line;
    }
    out += s + "\n";
  }
  std::snprintf(line, sizeof line,
                "dsp once: OSCR=%04x OTC=%06x OMBC=%06x OMLLR=%04x OMULR=%04x OGDBR=%06x OPILR=%06x OPDBR=%06x\n",
                c.oscr, c.otc, c.ombc, c.omllr, c.omulr, c.periph[kOgdbrAddress - kPeriphBase], c.opilr, c.opdbr);
  out += line;
  std::snprintf(line, sizeof line, "dsp once: PABF=%04x PABD=%04x FIFO (oldest first)", c.pabf, c.pabd);
  std::string s = line;
  for (int i = 0; i < kPabFifo; ++i) {
    std::snprintf(line, sizeof line, " %04x", c.fifo[(c.fifo_next + i) % kPabFifo]);
    s += line;
  }
  out += s + "\n";
}

}  // namespace kel2::sim
