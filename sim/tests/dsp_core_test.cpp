// The simulated DSP56000 core: instruction words with their disassembly and
// their effects, address modifiers, the stack, limiting, stalls, the time
// each takes, and the idle-loop skip landing where stepping lands.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/regs.h"
#include "sim/models/dsp_core.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_interrupts.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/tests/a56_assemble.h"

namespace kel2::sim {
namespace {

constexpr std::uint16_t kAt = 0x0100;

// Register values as tests name them: the six-bit codes, and a few more.
enum : int { A56 = 100, B56, SR, SP, PC, SSH1, SSL1, OGDB };

struct Reg {
  int code;
  std::uint64_t value;
};
struct Mem {
  DspSpace space;
  std::uint16_t addr;
  std::uint32_t value;
};

class Core {
 public:
  Core() {
    DspHost& d = tb_.board().dsp();
    d.st().live.in_reset = 0;
    d.start_program(kAt);
  }
  DspHost& dsp() { return tb_.board().dsp(); }
  SimBoard& board() { return tb_.board(); }
  DspCoreState& c() { return dsp().st().live.core; }
  void set(const Reg& r) {
    auto& s = c();
    switch (r.code) {
      case A56: s.d.a = static_cast<std::int64_t>(r.value << 8) >> 8; break;
      case B56: s.d.b = static_cast<std::int64_t>(r.value << 8) >> 8; break;
      case SR: s.d.sr = static_cast<std::uint32_t>(r.value); break;
      case SP: s.sp = static_cast<std::uint16_t>(r.value); break;
      case SSH1: s.ssh[1] = static_cast<std::uint32_t>(r.value); break;
      case SSL1: s.ssl[1] = static_cast<std::uint32_t>(r.value); break;
      default: ASSERT_TRUE(dsp().core().write_reg(r.code, static_cast<std::uint32_t>(r.value))); break;
    }
  }
  std::uint64_t get(int code) {
    auto& s = c();
    switch (code) {
      case A56: return static_cast<std::uint64_t>(s.d.a) & 0xFFFFFFFFFFFFFFull;
      case B56: return static_cast<std::uint64_t>(s.d.b) & 0xFFFFFFFFFFFFFFull;
      case SR: return s.d.sr;
      case SP: return s.sp;
      case PC: return s.pc;
      case SSH1: return s.ssh[1];
      case SSL1: return s.ssl[1];
      case OGDB: return s.periph[kOgdbrAddress - kPeriphBase];
      default: {
        DspCoreState copy = s;  // reading SSH would pop
        std::uint32_t v = 0;
        EXPECT_TRUE(dsp().core().read_reg(code, v));
        s = copy;
        return v;
      }
    }
  }
  void load(const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i)
      dsp().poke(DspSpace::P, static_cast<std::uint16_t>(kAt + i), words[i]);
  }

 private:
  ScopedTestBoard tb_;
};

struct Case {
  const char* text;  // the disassembler's text of the first word(s)
  std::vector<std::uint32_t> words;
  std::vector<Reg> in;
  std::vector<Mem> mem_in;
  std::vector<Reg> out;
  std::vector<Mem> mem_out;
  std::uint16_t pc;
  std::uint64_t ns;
};

const std::vector<Case>& cases() {
  using S = DspSpace;
  static const std::vector<Case> t = {
      // What the OnCE library and its idle program feed and boot.
      {"nop", {0x000000}, {}, {}, {}, {}, 0x101, 50},
      // LUA: the updated address without the update.
      {"lua\t(r0)+n0,r1", {0x044811}, {{16, 0x10}, {24, 5}}, {}, {{17, 0x15}, {16, 0x10}}, {}, 0x101, 100},
      {"lua\t(r0)+,n4", {0x04581C}, {{16, 0x13}, {32, 3}}, {}, {{28, 0x10}, {16, 0x13}}, {}, 0x101, 100},
      // REP keeps LC aside and counts the next instruction in LC.
      {"rep\t#1280", {0x0600A5}, {{63, 7}}, {}, {{63, 0x500}}, {}, 0x101, 100},
      // DO stacks LA:LC, then PC:SR, and sets LF.
      {"do\tx0,$0110",
       {0x06C400, 0x000110},
       {{4, 3}, {62, 0x1234}, {63, 9}},
       {},
       {{62, 0x110}, {63, 3}, {SP, 2}, {SR, 0x8300}, {SSH1, 0x1234}, {SSL1, 9}},
       {},
       0x102,
       150},
      {"jmp\t>$0040", {0x0AF080, 0x000040}, {}, {}, {}, {}, 0x40, 150},
      {"jmp\t<$43", {0x0C0043}, {}, {}, {}, {}, 0x43, 100},
      {"move\t#$1f000a,x0", {0x44F400, 0x1F000A}, {}, {}, {{4, 0x1F000A}}, {}, 0x102, 100},
      {"movep\tx0,X:<<$fffd", {0x08C43D}, {{4, 0x1F000A}}, {}, {}, {{S::X, 0xFFFD, 0x1F000A}}, 0x101, 100},
      {"movep\tr0,X:<<$fffc", {0x08D03C}, {{16, 0x1234}}, {}, {{OGDB, 0x1234}}, {}, 0x101, 100},
      {"movep\ta2,X:<<$fffc", {0x08CA3C}, {{A56, 0x80000000000000}}, {}, {{OGDB, 0xFFFF80}}, {}, 0x101, 100},
      {"movep\ta,X:<<$fffc",
       {0x08CE3C},
       {{A56, 0x01000000000000}},
       {},
       {{OGDB, 0x7FFFFF}, {SR, 0x0340}},
       {},
       0x101,
       100},
      {"movep\tb,X:<<$fffc",
       {0x08CF3C},
       {{B56, 0xFE000000000000}},
       {},
       {{OGDB, 0x800000}, {SR, 0x0340}},
       {},
       0x101,
       100},
      {"movep\tssh,X:<<$fffc",
       {0x08FC3C},
       {{SP, 1}, {SSH1, 0x0222}},
       {},
       {{OGDB, 0x0222}, {SP, 0}},
       {},
       0x101,
       100},
      {"movep\tsr,X:<<$fffc", {0x08F93C}, {}, {}, {{OGDB, 0x0300}}, {}, 0x101, 100},
      {"movep\tX:(r0)+,X:<<$fffc",
       {0x08D8BC},
       {{16, 0x210}},
       {{S::X, 0x210, 0x123456}},
       {{OGDB, 0x123456}, {16, 0x211}},
       {},
       0x101,
       100},
      {"movep\tP:(r0)+,X:<<$fffc",
       {0x08D87C},
       {{16, 0x40}},
       {{S::P, 0x40, 0x44F400}},
       {{OGDB, 0x44F400}, {16, 0x41}},
       {},
       0x101,
       100},
      {"movep\tY:(r0)+,X:<<$fffc",
       {0x08D8FC},
       {{16, 0x7}},
       {{S::Y, 0x7, 0xABCDEF}},
       {{OGDB, 0xABCDEF}, {16, 0x8}},
       {},
       0x101,
       100},
      {"movep\tX:<<$fffd,y1", {0x08473D}, {}, {{S::X, 0xFFFD, 0x00BEEF}}, {{7, 0x00BEEF}}, {}, 0x101, 100},
      {"movep\t#$000007,X:<<$fffe", {0x08F4BE, 0x000007}, {}, {}, {}, {{S::X, 0xFFFE, 7}}, 0x102, 150},
      {"move\t#$000100,r0", {0x60F400, 0x000100}, {}, {}, {{16, 0x100}}, {}, 0x102, 100},
      {"move\t#$123456,a1",
       {0x54F400, 0x123456},
       {{A56, 0x11222222333333}},
       {},
       {{A56, 0x11123456333333}},
       {},
       0x102,
       100},
      {"move\tx0,X:(r0)+",
       {0x445800},
       {{4, 0x654321}, {16, 0x200}},
       {},
       {{16, 0x201}},
       {{S::X, 0x200, 0x654321}},
       0x101,
       50},
      {"move\tx0,Y:(r0)+",
       {0x4C5800},
       {{4, 0x654321}, {16, 0x20}},
       {},
       {{16, 0x21}},
       {{S::Y, 0x20, 0x654321}},
       0x101,
       50},
      {"movem\tx0,P:(r0)+",
       {0x075884},
       {{4, 0x0C0043}, {16, 0x300}},
       {},
       {{16, 0x301}},
       {{S::P, 0x300, 0x0C0043}},
       0x101,
       150},
      {"move\t#$0000ff,m3", {0x05F423, 0x0000FF}, {}, {}, {{35, 0xFF}}, {}, 0x102, 100},
      {"move\t#$00ffff,m0", {0x05F420, 0x00FFFF}, {{32, 3}}, {}, {{32, 0xFFFF}}, {}, 0x102, 100},
      {"move\t#$000040,n0", {0x70F400, 0x000040}, {}, {}, {{24, 0x40}}, {}, 0x102, 100},
      {"move\t#$000003,b0", {0x59F400, 0x000003}, {}, {}, {{B56, 0x00000000000003}}, {}, 0x102, 100},
      {"move\t#$000000,sr", {0x05F439, 0x000000}, {}, {}, {{SR, 0}}, {}, 0x102, 100},
      // Parallel-move forms with ALU byte 0.
      {"move\t#$12,x0", {0x241200}, {}, {}, {{4, 0x120000}}, {}, 0x101, 50},
      {"move\t#$12,r0", {0x301200}, {}, {}, {{16, 0x12}}, {}, 0x101, 50},
      {"move\t#$80,a", {0x2E8000}, {}, {}, {{A56, 0xFF800000000000}}, {}, 0x101, 50},
      {"move\tx0,y0", {0x208600}, {{4, 0x345678}}, {}, {{6, 0x345678}}, {}, 0x101, 50},
      {"move\ta,x0", {0x21C400}, {{A56, 0x01000000000000}}, {}, {{4, 0x7FFFFF}, {SR, 0x0340}}, {}, 0x101, 50},
      {"move\t(r0)+", {0x205800}, {{16, 0x10}}, {}, {{16, 0x11}}, {}, 0x101, 50},
      {"move\tX:<$05,x0", {0x448500}, {}, {{S::X, 5, 0x000555}}, {{4, 0x000555}}, {}, 0x101, 50},
      {"move\tL:(r0),a10",
       {0x40E000},
       {{16, 0x30}, {A56, 0x7F000000000000}},
       {{S::X, 0x30, 0x111111}, {S::Y, 0x30, 0x222222}},
       {{A56, 0x7F111111222222}},
       {},
       0x101,
       50},
      {"move\tab,L:(r0)",
       {0x4A6000},
       {{16, 0x31}, {A56, 0x00123456000000}, {B56, 0xFF800000000001}},
       {},
       {},
       {{S::X, 0x31, 0x123456}, {S::Y, 0x31, 0x800000}},
       0x101,
       50},
      {"move\tX:(r0)+,x0\tY:(r4)+,y0",
       {0xF09800},
       {{16, 0x10}, {20, 0x20}},
       {{S::X, 0x10, 0xAAAAAA}, {S::Y, 0x20, 0xBBBBBB}},
       {{4, 0xAAAAAA}, {6, 0xBBBBBB}, {16, 0x11}, {20, 0x21}},
       {},
       0x101,
       50},
      {"move\tX:(r0),x0\ta,y0",
       {0x10A000},
       {{16, 0x40}, {A56, 0x00400000000000}},
       {{S::X, 0x40, 0x000123}},
       {{4, 0x000123}, {6, 0x400000}},
       {},
       0x101,
       50},
      {"move\tb,x1\tY:(r4)+,y1",
       {0x1DDC00},
       {{20, 0x50}, {B56, 0x00654321000000}},
       {{S::Y, 0x50, 0x000777}},
       {{5, 0x654321}, {7, 0x000777}, {20, 0x51}},
       {},
       0x101,
       50},
      {"move\ta,X:(r0)\tx0,a",
       {0x082000},
       {{16, 0x60}, {A56, 0x00111111000000}, {4, 0x222222}},
       {},
       {{A56, 0x00222222000000}},
       {{S::X, 0x60, 0x111111}},
       0x101,
       50},
      // Address modifiers: modulo 4, and reverse carry.
      {"move\tx0,X:(r0)+", {0x445800}, {{32, 3}, {16, 0x103}}, {}, {{16, 0x100}}, {}, 0x101, 50},
      {"move\tx0,X:(r0)-", {0x445000}, {{32, 3}, {16, 0x100}}, {}, {{16, 0x103}}, {}, 0x101, 50},
      // Modulo 256 in the block at $100 (not the first aligned block).
      {"move\tx0,X:(r0)+", {0x445800}, {{32, 0xFF}, {16, 0x1FF}}, {}, {{16, 0x100}}, {}, 0x101, 50},
      {"move\tx0,X:(r0)-", {0x445000}, {{32, 0xFF}, {16, 0x180}}, {}, {{16, 0x17F}}, {}, 0x101, 50},
      {"move\tx0,X:(r0)+n0", {0x444800}, {{32, 0xFF}, {16, 0x1F8}, {24, 0x10}}, {}, {{16, 0x108}}, {}, 0x101, 50},
      {"move\tx0,X:(r0)+n0", {0x444800}, {{32, 0}, {16, 8}, {24, 8}}, {}, {{16, 4}}, {}, 0x101, 50},
      {"move\tx0,X:-(r0)", {0x447800}, {{16, 0x10}}, {}, {{16, 0xF}}, {{S::X, 0xF, 0}}, 0x101, 50},
      // Program control and the stack.
      {"jsr\t>$0200",
       {0x0BF080, 0x000200},
       {{SR, 0x0301}},
       {},
       {{SP, 1}, {SSH1, 0x102}, {SSL1, 0x0301}},
       {},
       0x200,
       150},
      {"rts", {0x00000C}, {{SP, 1}, {SSH1, 0x150}, {SSL1, 0x0001}}, {}, {{SP, 0}, {SR, 0x0300}}, {}, 0x150, 100},
      {"rti", {0x000004}, {{SP, 1}, {SSH1, 0x150}, {SSL1, 0x0001}}, {}, {{SP, 0}, {SR, 0x0001}}, {}, 0x150, 100},
      {"jne \t$0077", {0x0AF0A2, 0x000077}, {}, {}, {}, {}, 0x77, 150},
      {"jne \t$0077", {0x0AF0A2, 0x000077}, {{SR, 0x0304}}, {}, {}, {}, 0x102, 100},
      {"jset\t#3,x:<<$fffd,$0088", {0x0ABDA3, 0x000088}, {}, {{S::X, 0xFFFD, 0x8}}, {}, {}, 0x88, 150},
      {"jclr\t#3,x:<<$fffd,$0088", {0x0ABD83, 0x000088}, {}, {{S::X, 0xFFFD, 0x8}}, {}, {}, 0x102, 150},
      {"bset\t#5,X:(r0)",
       {0x0A6025},
       {{16, 0x70}},
       {{S::X, 0x70, 0x1}},
       {{SR, 0x0300}},
       {{S::X, 0x70, 0x21}},
       0x101,
       100},
      {"bchg\t#0,X:(r0)",
       {0x0B6000},
       {{16, 0x70}},
       {{S::X, 0x70, 0x1}},
       {{SR, 0x0301}},
       {{S::X, 0x70, 0x0}},
       0x101,
       100},
      {"btst\t#0,r0", {0x0BD060}, {{16, 0x3}}, {}, {{SR, 0x0301}, {16, 0x3}}, {}, 0x101, 100},
      {"andi\t#$00fe,ccr", {0x00FEB9}, {{SR, 0x0305}}, {}, {{SR, 0x0304}}, {}, 0x101, 50},
      {"ori\t#$0003,mr", {0x0003F8}, {{SR, 0x0000}}, {}, {{SR, 0x0300}}, {}, 0x101, 50},
      {"movep\ty1,Y:<<$ffe6", {0x09C726}, {{7, 0x0ABCDE}}, {}, {}, {{S::Y, 0xFFE6, 0x0ABCDE}}, 0x101, 100},
      {"move\tx0,X:(r0+n0)",
       {0x446800},
       {{4, 0x77}, {16, 0x10}, {24, 5}},
       {},
       {{16, 0x10}},
       {{S::X, 0x15, 0x77}},
       0x101,
       50},
      {"move\tx0,X:(r0)-n0",
       {0x444000},
       {{4, 0x66}, {16, 0x10}, {24, 5}},
       {},
       {{16, 0xB}},
       {{S::X, 0x10, 0x66}},
       0x101,
       50},
      {"move\tX:>$0033,x1", {0x45F000, 0x000033}, {}, {{S::X, 0x33, 0x313131}}, {{5, 0x313131}}, {}, 0x102, 100},
      {"move\tX:(r0),m1", {0x05E021}, {{16, 0x12}}, {{S::X, 0x12, 0x00FF}}, {{33, 0xFF}}, {}, 0x101, 50},
      {"move\t#$12,m2", {0x0512A2}, {}, {}, {{34, 0x12}}, {}, 0x101, 50},
      {"movem\tP:<05,x0", {0x078504}, {}, {{S::P, 5, 0x050505}}, {{4, 0x050505}}, {}, 0x101, 150},
      {"jscc\t<$40", {0x0F0040}, {}, {}, {{SP, 1}, {SSH1, 0x101}}, {}, 0x40, 100},
      {"jsset\t#0,r0,$0099", {0x0BD020, 0x000099}, {{16, 1}}, {}, {{SP, 1}, {SSH1, 0x102}}, {}, 0x99, 150},
      {"jsclr\t#0,r0,$0099", {0x0BD000, 0x000099}, {{16, 1}}, {}, {{SP, 0}}, {}, 0x102, 150},
      {"debugeq", {0x00030A}, {}, {}, {}, {}, 0x101, 50},
      {"move\tx0,ssh", {0x04C4BC}, {{4, 0x0456}}, {}, {{SP, 1}, {SSH1, 0x0456}}, {}, 0x101, 50},
      // Data ALU operations with their parallel moves.  The operation reads
      // its operands before the moves write (mac uses the old x0 and y0), and
      // a move out of A reads it before the operation changes it.  SR values:
      // 0x0300 (interrupt mask) plus the CCR bits as the family manual gives
      // them, worked out by hand from the operands.
      {"mac\ty0,x0,a\tX:(r0)+,x0\tY:(r4)+,y0",
       {0xF098D2},
       {{4, 0x400000}, {6, 0x200000}, {16, 0x10}, {20, 0x20}},
       {{S::X, 0x10, 0x111111}, {S::Y, 0x20, 0x222222}},
       {{A56, 0x00100000000000}, {4, 0x111111}, {6, 0x222222}, {16, 0x11}, {20, 0x21}, {SR, 0x0310}},
       {},
       0x101,
       50},
      {"add\tb,a\ta,x0",
       {0x21C410},
       {{A56, 0x00400000000000}, {B56, 0x00400000000000}},
       {},
       {{A56, 0x00800000000000}, {4, 0x400000}, {SR, 0x03A0}},
       {},
       0x101,
       50},  // S from a's bits 46/45, E from the sum
      {"add\ta,b\ta,X:(r0)\tx0,a",
       {0x082018},
       {{16, 0x60}, {A56, 0x00111111000000}, {B56, 0x00000001000000}, {4, 0x222222}},
       {},
       {{A56, 0x00222222000000}, {B56, 0x00111112000000}, {SR, 0x0310}},
       {{S::X, 0x60, 0x111111}},
       0x101,
       50},
      {"clr\ta\ta,L:(r0)",
       {0x486013},
       {{16, 0x31}, {A56, 0x01000000000000}},
       {},
       {{A56, 0}, {SR, 0x0354}},
       {{S::X, 0x31, 0x7FFFFF}, {S::Y, 0x31, 0xFFFFFF}},
       0x101,
       50},  // limited 48-bit move, L
      {"move\tL:(r0),a",
       {0x48E000},
       {{16, 0x30}, {A56, 0x00123456789ABC}},
       {{S::X, 0x30, 0x800000}, {S::Y, 0x30, 0x000001}},
       {{A56, 0xFF800000000001}},
       {},
       0x101,
       50},
      {"sub\ty0,b\t#$12,x0",
       {0x24125C},
       {{6, 0x000001}},
       {},
       {{B56, 0xFFFFFFFF000000}, {4, 0x120000}, {SR, 0x0319}},
       {},
       0x101,
       50},
      {"add\tx0,a",
       {0x200040},
       {{A56, 0x7FFFFFFF000000}, {4, 0x7FFFFF}},
       {},
       {{A56, 0x807FFFFE000000}, {SR, 0x036A}},
       {},
       0x101,
       50},
      // The data shifter under the scaling modes: scale down moves bits 48-25
      // (S from bits 47/46), scale up bits 46-23 (S from bits 45/44).
      {"move\ta,x0",
       {0x21C400},
       {{SR, 0x0700}, {A56, 0x00400000000000}},
       {},
       {{4, 0x200000}, {SR, 0x0780}},
       {},
       0x101,
       50},
      {"move\ta,x0",
       {0x21C400},
       {{SR, 0x0700}, {A56, 0x00C00000000000}},
       {},
       {{4, 0x600000}, {SR, 0x0700}},
       {},
       0x101,
       50},
      {"move\ta,x0",
       {0x21C400},
       {{SR, 0x0300}, {A56, 0x00C00000000000}},
       {},
       {{4, 0x7FFFFF}, {SR, 0x03C0}},
       {},
       0x101,
       50},  // limited (L), S from bits 46/45
      {"move\ta,x0",
       {0x21C400},
       {{SR, 0x0B00}, {A56, 0x00200000000000}},
       {},
       {{4, 0x400000}, {SR, 0x0B80}},
       {},
       0x101,
       50},
      // The data ALU instructions outside the parallel-move class.
      {"norm\tr1,a",
       {0x01D915},
       {{SR, 0x0310}, {A56, 0x00200000000000}, {17, 5}},
       {},
       {{A56, 0x00400000000000}, {17, 4}, {SR, 0x0300}},
       {},
       0x101,
       50},
      {"norm\tr1,a",
       {0x01D915},
       {{SR, 0x0320}, {A56, 0x01000000000000}, {17, 5}},
       {},
       {{A56, 0x00800000000000}, {17, 6}, {SR, 0x0320}},
       {},
       0x101,
       50},
      {"teq\tx0,a\tr0,r1",
       {0x03A041},
       {{SR, 0x0304}, {4, 0x123456}, {16, 0x77}},
       {},
       {{A56, 0x00123456000000}, {17, 0x77}, {SR, 0x0304}},
       {},
       0x101,
       50},
      {"teq\tx0,a\tr0,r1",
       {0x03A041},
       {{4, 0x123456}, {16, 0x77}},
       {},
       {{A56, 0}, {17, 0}, {SR, 0x0300}},
       {},
       0x101,
       50},
      {"div\tx0,a",
       {0x018040},
       {{SR, 0x0301}, {A56, 0x00100000000000}, {4, 0x400000}},
       {},
       {{A56, 0xFFE00000000001}, {SR, 0x0300}},
       {},
       0x101,
       50},
      {"div\tx0,a",
       {0x018040},
       {{A56, 0xFFE00000000001}, {4, 0x400000}},
       {},
       {{A56, 0x00000000000002}, {SR, 0x0301}},
       {},
       0x101,
       50},
      {"mpy\ty1,#1,a",
       {0x0101C0},
       {{7, 0x400000}, {4, 0x100000}, {6, 0x080000}, {5, 0x040000}},
       {},
       {{A56, 0x00200000000000}, {SR, 0x0310}},
       {},
       0x101,
       50},
      {"inc\ta",
       {0x000008},
       {{A56, 0x00000000FFFFFF}},
       {},
       {{A56, 0x00000001000000}, {SR, 0x0310}},
       {},
       0x101,
       50},
      {"dec\tb", {0x00000B}, {}, {}, {{B56, 0xFFFFFFFFFFFFFF}, {SR, 0x0319}}, {}, 0x101, 50},
      {"mac\ty1,#1,a",
       {0x0101C2},
       {{7, 0x400000}, {4, 0x100000}, {A56, 0x00100000000000}},
       {},
       {{A56, 0x00300000000000}, {SR, 0x0310}},
       {},
       0x101,
       50},
  };
  return t;
}

TEST(DspCore, InstructionTable) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.text);
    Core core;
    core.load(k.words);
    for (const Reg& r : k.in) core.set(r);
    for (const Mem& m : k.mem_in) core.dsp().poke(m.space, m.addr, m.value);
    EXPECT_EQ(dsp_disasm_text(kAt, k.words[0], k.words.size() > 1 ? k.words[1] : 0), k.text);
    const std::uint64_t t0 = core.dsp().st().live.next_ns;
    ASSERT_TRUE(core.dsp().core().step());
    EXPECT_EQ(core.c().mode, CoreMode::run);
    EXPECT_EQ(core.get(PC), k.pc);
    EXPECT_EQ(core.dsp().st().live.next_ns - t0, k.ns);
    for (const Reg& r : k.out) EXPECT_EQ(core.get(r.code), r.value) << "register " << r.code;
    for (const Mem& m : k.mem_out) EXPECT_EQ(core.dsp().peek(m.space, m.addr), m.value) << "address " << m.addr;
    EXPECT_EQ(core.c().fifo[(core.c().fifo_next + kPabFifo - 1) % kPabFifo], kAt) << "the newest FIFO entry";
  }
}

TEST(DspCore, EveryRegisterCodeReadsToTheGlobalDataBus) {
  // movep <code>,X:$FFFC for every code the OnCE library reads.
  for (int code :
       {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 23, 24, 27, 31, 32, 36, 39, 57, 58, 59, 61, 62, 63}) {
    Core core;
    const std::uint32_t v = code == 10 || code == 11 || code == 58 ? 0x5A
                            : code == 59                           ? 0x2A
                            : code == 57                           ? 0x0A5A
                                                                   : 0x5A5A;
    core.set({code, v});
    core.load({0x08C03C | static_cast<std::uint32_t>(code) << 8});
    const std::uint64_t want = core.get(code);
    ASSERT_TRUE(core.dsp().core().step());
    EXPECT_EQ(core.get(OGDB), want) << "code " << code;
    EXPECT_EQ(want, v) << "code " << code;
  }
}

// SWI raises its level-3 interrupt: the two words at P:0006 run next as a
// fast interrupt, then the program goes on after the SWI.
TEST(DspCore, SwiRunsTheFastInterruptAtItsVector) {
  Core core;
  core.load({0x000006, 0x000000});
  core.dsp().poke(DspSpace::P, kVecSwi, 0x205800);      // move (r0)+
  core.dsp().poke(DspSpace::P, kVecSwi + 1, 0x205800);  // move (r0)+
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.c().pc, kAt + 1);
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.c().last_vector, kVecSwi);
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.c().pc, kAt + 1) << "back after two words";
  EXPECT_EQ(core.get(16), 2u);
  EXPECT_EQ(core.get(SP), 0u) << "a fast interrupt stacks nothing";
  EXPECT_EQ(core.get(SR), 0x0300u) << "nor changes SR";
}

// Wait states count on each external access, the program fetch included;
// the clock sets the length of a clock.
TEST(DspCore, WaitStatesAndTheClock) {
  struct T {
    std::uint16_t at, data;
    std::uint32_t ws, mhz;
    std::uint64_t ns;
  };
  for (const T& t : {T{0x100, 0x50, 3, 40, 100}, T{0x300, 0x50, 3, 40, 250}, T{0x300, 0x400, 3, 40, 325},
                     T{0x100, 0x400, 1, 40, 125}, T{0x100, 0x50, 0, 20, 200}}) {
    Core core;
    core.dsp().st().opt.wait_states = t.ws;
    core.dsp().st().opt.clock_mhz = t.mhz;
    core.dsp().poke(DspSpace::P, t.at, 0x44F000);  // move X:$xxxx,x0
    core.dsp().poke(DspSpace::P, static_cast<std::uint16_t>(t.at + 1), t.data);
    core.dsp().poke(DspSpace::X, t.data, 0x123456);
    core.c().pc = t.at;
    const std::uint64_t t0 = core.dsp().st().live.next_ns;
    ASSERT_TRUE(core.dsp().core().step());
    EXPECT_EQ(core.get(4), 0x123456u);
    EXPECT_EQ(core.dsp().st().live.next_ns - t0, t.ns)
        << std::hex << t.at << " " << t.data << std::dec << " ws " << t.ws << " MHz " << t.mhz;
  }
}

// A stuck program word is fetched as 0 (a NOP), stepped or in a run.
TEST(DspCore, AStuckProgramWordIsFetchedAsZero) {
  for (const bool stuck : {false, true}) {
    for (const bool run : {false, true}) {
      Core core;
      core.dsp().poke(DspSpace::P, kAt, 0x241200);                                  // move #$12,x0
      core.dsp().poke(DspSpace::P, static_cast<std::uint16_t>(kAt + 1), 0x0C0101);  // jmp <$0101
      if (stuck) core.dsp().st().opt.ram_stuck = ram_stuck_key(DspSpace::P, kAt);
      core.c().pc = kAt;
      if (run) core.dsp().core().run_until(core.dsp().st().live.next_ns + 1000);
      else ASSERT_TRUE(core.dsp().core().step());
      EXPECT_EQ(core.get(4), stuck ? 0u : 0x120000u) << "stuck " << stuck << " run " << run;
      EXPECT_EQ(core.c().pc, kAt + 1) << "stuck " << stuck << " run " << run;
    }
  }
}

// Words that are no instruction change nothing but PC and take the
// illegal-instruction interrupt: a long interrupt through P:003E that
// stacks the address after the word.
TEST(DspCore, IllegalWordsTakeTheIllegalInterrupt) {
  const std::uint32_t words[] = {
      0x200004,              // an undefined ALU byte
      0x20001D,              // an undefined ALU byte
      0x000005,              // illegal
      0x000001,              // nothing in the 0x00 class
      0x0000BB,              // andi with no fourth destination
      0x0AC0B8,              // jcc through an immediate
      0x0A7000 | 0x40 | 24,  // bset of bit 24
      0x06F400,              // do from register code 0x34, which names none
      0x445800 | 0x0C,       // a move with an undefined ALU byte
      0xF09815,              // an XY move with an undefined ALU byte
  };
  for (const std::uint32_t w : words) {
    Core core;
    core.load({w, 0});
    core.dsp().poke(DspSpace::P, kVecIllegal, 0x0BF080);  // jsr >$0200
    core.dsp().poke(DspSpace::P, kVecIllegal + 1, 0x000200);
    core.set({16, 0x1234});
    const DspCoreState before = core.c();
    ASSERT_TRUE(core.dsp().core().step()) << std::hex << w;
    EXPECT_EQ(core.c().r, before.r) << std::hex << w;
    EXPECT_EQ(core.c().d.a, before.d.a) << std::hex << w;
    EXPECT_EQ(core.c().pc, kAt + 1) << std::hex << w;
    ASSERT_TRUE(core.dsp().core().step()) << std::hex << w;
    EXPECT_EQ(core.c().pc, 0x200) << std::hex << w;
    EXPECT_EQ(core.get(SSH1), kAt + 1u) << std::hex << w;
    EXPECT_EQ(core.get(SR) & 0x300, 0x300u) << "level 3";
    EXPECT_EQ(core.c().last_vector, kVecIllegal);
    std::string out;
    core.dsp().core().status(out);
    EXPECT_NE(out.find("last illegal word"), std::string::npos) << out;
  }
}

TEST(DspCore, StackWrapsAndFlagsErrors) {
  Core core;
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(core.dsp().core().write_reg(60, 0x100u + i));
  EXPECT_EQ(core.get(SP), 15u);
  ASSERT_TRUE(core.dsp().core().write_reg(60, 0x999));
  EXPECT_EQ(core.get(SP), 0x10u) << "overflow wraps to 0 with the stack error flag";
  Core core2;
  std::uint32_t v = 0;
  ASSERT_TRUE(core2.dsp().core().read_reg(60, v));
  EXPECT_EQ(core2.get(SP), 0x3Fu) << "underflow wraps to 15 with error and underflow";
}

TEST(DspCore, ARequestEndsWaitAndHaltsAfterIt) {
  for (std::uint32_t word : {0x000086u, 0x000087u}) {
    Core core;
    core.load({word});
    ASSERT_TRUE(core.dsp().core().step());
    ASSERT_EQ(core.c().mode, word == 0x000086u ? CoreMode::wait : CoreMode::stop);
    core.dsp().set_debug_request(1);
    EXPECT_EQ(core.c().mode, CoreMode::debug);
    EXPECT_EQ(core.c().pabd, 0x101);
    EXPECT_EQ(core.c().cause, HaltCause::request);
  }
}

TEST(DspCore, DebugccHaltsOnlyWhenTheConditionHolds) {
  Core core;
  core.load({0x00030A});
  core.set({SR, 0x0304});  // Z: eq holds
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.c().mode, CoreMode::debug);
  EXPECT_EQ(core.c().cause, HaltCause::debug_instruction);
}

TEST(DspCore, DebugAndWaitInstructions) {
  Core core;
  core.load({0x000200, 0x000000, 0x000086});
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.c().mode, CoreMode::debug);
  EXPECT_EQ(core.c().pabd, 0x101);
  EXPECT_EQ(core.c().opilr, 0u);
  EXPECT_EQ(core.c().oscr & 0x100, 0x100u);
  EXPECT_EQ(core.c().cause, HaltCause::debug_instruction);
  core.c().mode = CoreMode::run;
  core.c().pc = 0x102;
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.c().mode, CoreMode::wait);
  EXPECT_EQ(core.c().pc, 0x103);
}

// Two boards run the idle loop for the same time: one as the board runs it
// (skipping whole idle passes), one stepped instruction by instruction.
TEST(DspCore, SkippingIdlePassesLandsWhereSteppingLands) {
  // nop, nop, jmp <$100; and a jump to itself (a pass of one instruction).
  for (const auto& loop : {std::vector<std::uint32_t>{0x000000, 0x000000, 0x0C0100}, {0x0C0100}})
    for (std::uint64_t span : {450ull, 1'000ull, 1'234'567ull, 10'000'050ull}) {
      Core skip, stepped;
      for (Core* c : {&skip, &stepped}) c->load(loop);
      const std::uint64_t until = skip.dsp().st().live.next_ns + span;
      skip.dsp().core().run_until(until);
      while (stepped.dsp().st().live.next_ns <= until) ASSERT_TRUE(stepped.dsp().core().step());
      const DspCoreState& a = skip.c();
      const DspCoreState& b = stepped.c();
      EXPECT_EQ(a.pc, b.pc) << span;
      EXPECT_EQ(a.fifo, b.fifo) << span;
      EXPECT_EQ(a.fifo_next, b.fifo_next) << span;
      EXPECT_EQ(a.instructions, b.instructions) << span;
      EXPECT_EQ(skip.dsp().st().live.next_ns, stepped.dsp().st().live.next_ns) << span;
      if (span > 1'000'000) {
        EXPECT_GT(a.passes_skipped, 0u) << span;
      }
      EXPECT_EQ(b.passes_skipped, 0u);
    }
}

TEST(DspCore, NoSkippingWithATraceOrBreakpointArmed) {
  for (std::uint32_t oscr : {0x10u, 0xCu}) {
    Core core;
    core.dsp().poke(DspSpace::P, 0x100, 0x0C0100);
    core.c().oscr = oscr;
    core.c().otc = 0xFFFFFF;
    core.c().ombc = 0xFFFFFF;
    core.c().omllr = core.c().omulr = 0x100;
    core.dsp().core().run_until(core.dsp().st().live.next_ns + 1'000'000);
    EXPECT_EQ(core.c().passes_skipped, 0u);
    EXPECT_EQ(core.c().instructions, 10001u);
  }
}

TEST(DspCore, ALoopThatWritesIsNeverSkipped) {
  Core core;
  core.load({0x445800, 0x0C0100});  // move x0,X:(r0)+ ; jmp <$100
  core.set({16, 0x1000});
  core.dsp().core().run_until(core.dsp().st().live.next_ns + 150 * 1000 - 1);
  EXPECT_EQ(core.c().passes_skipped, 0u);
  EXPECT_EQ(core.get(16), 0x1000u + 1000);
}

// A loop whose only change is a data ALU result is not an idle loop.
TEST(DspCore, ALoopOfDataAluOperationsIsNeverSkipped) {
  for (std::uint32_t word : {0x200040u, 0x000008u}) {  // add x0,a ; inc a
    Core core;
    core.load({word, 0x0C0100});  // ... ; jmp <$100
    core.set({4, 0x000001});
    core.dsp().core().run_until(core.dsp().st().live.next_ns + 150 * 1000 - 1);
    EXPECT_EQ(core.c().passes_skipped, 0u) << std::hex << word;
    EXPECT_EQ(core.get(A56), word == 0x200040u ? 1000ull << 24 : 1000ull) << std::hex << word;
  }
}

// ---- Assembled programs -------------------------------------------------------------

using a56::assemble;
using a56::Word;

// Loads the program and runs it from P:0100 until it jumps to itself (its
// last instruction); false when it stalls or has not ended after `limit`.
bool run_program(Core& core, const std::vector<Word>& words, int limit = 100000) {
  a56::poke_words(core.dsp(), words);
  for (int i = 0; i < limit; ++i) {
    const std::uint16_t pc = core.c().pc;
    if (!core.dsp().core().step()) return false;
    if (core.c().pc == pc) return true;
  }
  return false;
}

std::int64_t sext24(std::uint32_t w) {
  return static_cast<std::int64_t>(w & 0xFFFFFF) - ((w & 0x800000) ? 0x1000000 : 0);
}

// What a move out of an accumulator holding `acc` gives with no scaling.
std::uint32_t limited24(std::int64_t acc) {
  if (acc >= (1ll << 47)) return 0x7FFFFF;
  if (acc < -(1ll << 47)) return 0x800000;
  return static_cast<std::uint32_t>(acc >> 24) & 0xFFFFFF;
}

std::uint64_t bits56(std::int64_t v) { return static_cast<std::uint64_t>(v) & 0xFFFFFFFFFFFFFFull; }

// The sum of N words of X memory, a parallel move fetching the next word
// while ADD adds the last, in a loop of SUB and JNE.
std::string checksum_source(int n) {
  return "\torg\tp:$100\n"
         "\tmove\t#$0,r0\n"
         "\tmove\t#>" +
         std::to_string(n) +
         ",b\n"
         "\tmove\t#>1,y1\n"
         "\tclr\ta\tx:(r0)+,x0\n"
         "loop\tadd\tx0,a\tx:(r0)+,x0\n"
         "\tsub\ty1,b\n"
         "\tjne\tloop\n"
         "\tmove\ta,x:$300\n"
         "\tmove\ta1,x:$301\n"
         "\tmove\ta2,x:$302\n"
         "done\tjmp\tdone\n";
}

TEST(DspCoreProgram, BlockChecksum) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  std::mt19937 rng(20);
  // Small words (the sum fits 24 bits), words of the whole range, and the
  // largest and smallest words (the sum runs into A2 and the move out of A
  // limits it).
  for (int kind = 0; kind < 4; ++kind) {
    for (int n : {1, 7, 64}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " n " << n);
      Core core;
      std::vector<std::uint32_t> data(n);
      std::int64_t sum = 0;
      for (int i = 0; i < n; ++i) {
        const std::uint32_t fixed[4] = {0, 0, 0x7FFFFF, 0x800000};
        data[i] = kind == 0 ? rng() % 0x1000 : kind == 1 ? rng() % 0x1000000 : fixed[kind];
        sum += sext24(data[i]);
        core.dsp().poke(DspSpace::X, static_cast<std::uint16_t>(i), data[i]);
      }
      const std::vector<Word> prog = assemble(checksum_source(n));
      ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
      ASSERT_TRUE(run_program(core, prog)) << "stopped at P:" << std::hex << core.c().pc;
      const std::int64_t acc = sum * (1ll << 24);
      EXPECT_EQ(bits56(core.c().d.a), bits56(acc));
      EXPECT_EQ(core.dsp().peek(DspSpace::X, 0x300), limited24(acc));
      EXPECT_EQ(core.dsp().peek(DspSpace::X, 0x301), static_cast<std::uint32_t>(sum) & 0xFFFFFF);
      EXPECT_EQ(core.dsp().peek(DspSpace::X, 0x302), static_cast<std::uint32_t>(sum >> 24) & 0xFFFFFF);
      EXPECT_EQ((core.c().d.sr & kSrL) != 0, sum >= 0x800000 || sum < -0x800000)
          << "L exactly when the move limited";
      EXPECT_EQ(core.c().r[0], n + 1) << "one word fetched ahead";
    }
  }
}

// A dot product: MAC with the next X and Y words fetched in the same
// instruction (the operation takes the values before the moves).
std::string mac_source(int n) {
  return "\torg\tp:$100\n"
         "\tmove\t#$0,r0\n"
         "\tmove\t#$0,r4\n"
         "\tmove\t#>" +
         std::to_string(n) +
         ",b\n"
         "\tmove\t#>1,y1\n"
         "\tclr\ta\tx:(r0)+,x0\ty:(r4)+,y0\n"
         "loop\tmac\tx0,y0,a\tx:(r0)+,x0\ty:(r4)+,y0\n"
         "\tsub\ty1,b\n"
         "\tjne\tloop\n"
         "\tmove\ta,x:$300\n"
         "done\tjmp\tdone\n";
}

TEST(DspCoreProgram, MultiplyAccumulateOverTwoVectors) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  std::mt19937 rng(56);
  // Small positive times small negative words, words of the whole range,
  // -1 * -1 (each product is +1: the sum needs the extension and the move
  // limits it) and the largest times -1.
  for (int kind = 0; kind < 4; ++kind) {
    for (int n : {1, 5, 32}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " n " << n);
      Core core;
      std::int64_t acc = 0;
      for (int i = 0; i < n; ++i) {
        std::uint32_t x = 0x800000, y = 0x800000;
        if (kind == 0) x = rng() % 0x800, y = 0x1000000 - rng() % 0x800;
        if (kind == 1) x = rng() % 0x1000000, y = rng() % 0x1000000;
        if (kind == 3) x = 0x7FFFFF;
        acc += sext24(x) * sext24(y) * 2;  // fractional product: the integer product shifted left once
        core.dsp().poke(DspSpace::X, static_cast<std::uint16_t>(i), x);
        core.dsp().poke(DspSpace::Y, static_cast<std::uint16_t>(i), y);
      }
      const std::vector<Word> prog = assemble(mac_source(n));
      ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
      ASSERT_TRUE(run_program(core, prog)) << "stopped at P:" << std::hex << core.c().pc;
      EXPECT_EQ(bits56(core.c().d.a), bits56(acc));
      EXPECT_EQ(core.dsp().peek(DspSpace::X, 0x300), limited24(acc));
      EXPECT_EQ(core.c().r[0], n + 1);
      EXPECT_EQ(core.c().r[4], n + 1);
    }
  }
}

// ---- The decode cache -------------------------------------------------------------

// A program that runs the subroutine at `sub` twice and rewrites its first
// word in between with `store` (x1 holds the new word, r0 its address):
// the second call must run the new word.  "add x0,a" is 200040; the new
// words are "add x0,b" (200048, the same class) and "inc b" (000009,
// outside the parallel-move class).
std::string rewrite_source(const std::string& sub, const std::string& store, std::uint32_t word) {
  char w[16];
  std::snprintf(w, sizeof w, "$%06x", word);
  return "\torg\tp:$100\n"
         "\tclr\ta\n"
         "\tclr\tb\n"
         "\tmove\t#>1,x0\n"
         "\tmove\t#routine,r0\n"
         "\tmove\t#>" +
         std::string(w) +
         ",x1\n"
         "\tjsr\troutine\n" +
         "\t" + store + "\n" +
         "\tjsr\troutine\n"
         "done\tjmp\tdone\n"
         "\torg\tp:" +
         sub +
         "\n"
         "routine\tadd\tx0,a\n"
         "\trts\n";
}

TEST(DspCoreDecodeCache, SelfModifyingCodeRunsTheNewWord) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  struct {
    const char* sub;    // where the subroutine is (internal P RAM or the shared RAM)
    const char* store;  // how the program rewrites it
    std::uint32_t word;
    std::uint64_t a1, b;  // A1 and B after the two calls
  } cases[] = {
      {"$300", "move\tx1,x:(r0)", 0x200048, 1, 1ull << 24},   // through X: P and X share $0100 up
      {"$300", "movem\tx1,p:(r0)", 0x200048, 1, 1ull << 24},  // through P
      {"$40", "movem\tx1,p:(r0)", 0x200048, 1, 1ull << 24},   // internal P RAM
      {"$300", "move\tx1,x:(r0)", 0x000009, 1, 1},            // into another class: inc b
      {"$300", "movem\tx1,p:(r0)", 0x200040, 2, 0},           // the same word again: still add x0,a
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.sub << " " << t.store << " " << std::hex << t.word);
    Core core;
    const std::vector<Word> prog = assemble(rewrite_source(t.sub, t.store, t.word));
    ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
    ASSERT_TRUE(run_program(core, prog)) << "stopped at P:" << std::hex << core.c().pc;
    EXPECT_EQ(core.get(12), t.a1);
    EXPECT_EQ(core.get(B56), t.b);
  }
}

// What the OnCE feeds runs once and leaves the word in memory as the
// program's: the core runs the memory's word after it.
TEST(DspCoreDecodeCache, FedInstructionsBypassTheCache) {
  Core core;
  core.load({0x200040, 0x200040, 0x0C0102});  // add x0,a ; add x0,a ; jmp <$102
  core.set({4, 1});
  ASSERT_TRUE(core.dsp().core().step());  // P:0100 decoded and run
  core.dsp().core().enter_debug(0x100, HaltCause::request);
  core.c().opilr = 0x200048;  // add x0,b fed at the address of add x0,a
  core.dsp().core().execute_fed();
  EXPECT_EQ(core.get(B56), 1ull << 24) << "the fed word ran";
  EXPECT_EQ(core.get(A56), 1ull << 24);
  EXPECT_EQ(core.c().pc, 0x101);
  // Resumed with the memory's own word at P:0100: add x0,a runs there.
  core.c().pabd = 0x100;
  core.c().opilr = 0x200040;
  core.dsp().core().resume();
  EXPECT_EQ(core.get(A56), 2ull << 24);
  core.c().pc = 0x100;
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.get(A56), 3ull << 24) << "memory's word, not the fed one";
  EXPECT_EQ(core.get(B56), 1ull << 24);
  // A fed word at an address the core ran: the next step there runs the memory.
  core.dsp().core().enter_debug(0x101, HaltCause::request);
  core.c().opilr = 0x000009;  // inc b
  core.dsp().core().execute_fed();
  EXPECT_EQ(core.get(B56), (1ull << 24) + 1);
  core.c().mode = CoreMode::run;
  core.c().pc = 0x101;
  ASSERT_TRUE(core.dsp().core().step());
  EXPECT_EQ(core.get(A56), 4ull << 24);
  EXPECT_EQ(core.get(B56), (1ull << 24) + 1);
}

// Random parallel-move words, each at P:0100 and P:0180 of two boards:
// both run it first with registers s1 (one board at P:0100, so it keeps the
// word's record, the other at P:0180), then at P:0100 with registers s2.
// The second run, from the record on one board and a fresh decode on the
// other, must agree: the record holds nothing of the registers of its
// first run.
TEST(DspCoreDecodeCache, ARecordRunsLikeAFreshDecode) {
  std::mt19937 rng(2020);
  const std::uint16_t kMods[] = {0xFFFF, 0xFFFF, 0x0000, 0x0007, 0x00FF, 0x3FFF};
  auto randomise = [&](Core& core, std::uint32_t seed) {
    std::mt19937 r(seed);
    auto& c = core.c();
    c.mode = CoreMode::run;
    c.exc_pending = c.fast_left = c.rep = 0;
    c.d.a = static_cast<std::int64_t>(static_cast<std::uint64_t>(r()) << 32 | r()) << 8 >> 8;
    c.d.b = static_cast<std::int64_t>(static_cast<std::uint64_t>(r()) << 32 | r()) << 8 >> 8;
    c.d.x0 = r() & 0xFFFFFF, c.d.x1 = r() & 0xFFFFFF, c.d.y0 = r() & 0xFFFFFF, c.d.y1 = r() & 0xFFFFFF;
    c.d.sr = (r() & 0x0CFF) | 0x0300;
    for (int i = 0; i < 8; ++i) {
      c.r[i] = static_cast<std::uint16_t>(0x200 + r() % 0x1000);
      c.n[i] = static_cast<std::uint16_t>(r() % 16 - 8);
      c.m[i] = kMods[r() % 6];
    }
  };
  // The boards stay alike from word to word (the test stops where they
  // differ); a slot of the other board holds another word's record.
  Core warm, fresh;
  for (int i = 0; i < 8000; ++i) {
    const std::uint32_t w0 = 0x100000 + rng() % 0xF00000, w1 = rng() & 0xFFFFFF;
    const std::uint32_t s1 = rng(), s2 = rng();
    for (Core* k : {&warm, &fresh}) {
      k->load({w0, w1});
      k->dsp().poke(DspSpace::P, 0x180, w0);
      k->dsp().poke(DspSpace::P, 0x181, w1);
      randomise(*k, s1);
    }
    warm.c().pc = kAt;
    fresh.c().pc = 0x180;
    ASSERT_TRUE(warm.dsp().core().step());
    ASSERT_TRUE(fresh.dsp().core().step());
    for (Core* k : {&warm, &fresh}) {
      randomise(*k, s2);
      k->c().pc = kAt;
      k->c().exc_pending = 0;  // no interrupt before the word
    }
    ASSERT_TRUE(warm.dsp().core().step());
    ASSERT_TRUE(fresh.dsp().core().step());
    const DspCoreState &a = warm.c(), &b = fresh.c();
    SCOPED_TRACE(testing::Message() << std::hex << w0 << " " << w1);
    ASSERT_EQ(a.d.a, b.d.a);
    ASSERT_EQ(a.d.b, b.d.b);
    ASSERT_EQ(a.d.x0, b.d.x0);
    ASSERT_EQ(a.d.x1, b.d.x1);
    ASSERT_EQ(a.d.y0, b.d.y0);
    ASSERT_EQ(a.d.y1, b.d.y1);
    ASSERT_EQ(a.d.sr, b.d.sr);
    ASSERT_EQ(a.r, b.r);
    ASSERT_EQ(a.n, b.n);
    ASSERT_EQ(a.m, b.m);
    ASSERT_EQ(a.pc, b.pc);
    ASSERT_EQ(a.exc_pending, b.exc_pending);
    ASSERT_EQ(a.periph, b.periph);
    const auto& la = warm.dsp().st().live;
    const auto& lb = fresh.dsp().st().live;
    ASSERT_EQ(la.next_ns, lb.next_ns);
    ASSERT_TRUE(la.ext_px == lb.ext_px && la.ext_y == lb.ext_y && la.x_int == lb.x_int && la.y_int == lb.y_int)
        << "memories differ";
  }
}

// Random words of the forms the decode cache runs from records (parallel
// moves, short jumps, RTS, bit-test jumps on X/Y:pp, MOVEP with a register,
// REP #xxx) and of their neighbours, on random registers: one board steps
// the word at P:0100 (from its record), the other resumes from debug mode
// with the word fed (execute's own decoding).  Both must agree.
TEST(DspCoreDecodeCache, RecordsRunAsExecuteRunsTheWord) {
  std::mt19937 rng(1956);
  const std::uint8_t kTops[] = {0x00, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                0x0D, 0x0E, 0x0F, 0x20, 0x45, 0x84, 0xF3};
  const std::uint16_t kMods[] = {0xFFFF, 0xFFFF, 0x0000, 0x0007, 0x00FF};
  Core cached, fed;
  for (int i = 0; i < 8000; ++i) {
    std::uint32_t w0 = static_cast<std::uint32_t>(kTops[rng() % std::size(kTops)]) << 16 | (rng() & 0xFFFF);
    if (i % 16 == 0) w0 = 0x00000C;                     // rts
    if (i % 16 == 1) w0 = 0x0600A0 | (rng() & 0xFF0F);  // rep #xxx
    const std::uint32_t w1 = rng() & 0xFFFF;
    const std::uint32_t seed = rng();
    for (Core* k : {&cached, &fed}) {
      std::mt19937 r(seed);
      auto& c = k->c();
      c.mode = CoreMode::run;
      c.exc_pending = c.fast_left = c.rep = 0;
      c.d.a = static_cast<std::int64_t>(static_cast<std::uint64_t>(r()) << 32 | r()) << 8 >> 8;
      c.d.b = static_cast<std::int64_t>(static_cast<std::uint64_t>(r()) << 32 | r()) << 8 >> 8;
      c.d.x0 = r() & 0xFFFFFF, c.d.x1 = r() & 0xFFFFFF, c.d.y0 = r() & 0xFFFFFF, c.d.y1 = r() & 0xFFFFFF;
      c.d.sr = (r() & 0x8CFF) | 0x0300;
      c.la = static_cast<std::uint16_t>(r() % 3 ? 0x100 : r());
      c.lc = static_cast<std::uint16_t>(r() % 4);
      c.sp = static_cast<std::uint16_t>(1 + r() % 14);
      for (int j = 1; j <= kDspStackDepth; ++j) c.ssh[j] = r() & 0xFFFF, c.ssl[j] = r() & 0xFFFF;
      for (int j = 0; j < 8; ++j) {
        c.r[j] = static_cast<std::uint16_t>(0x200 + r() % 0x1000);
        c.n[j] = static_cast<std::uint16_t>(r() % 16 - 8);
        c.m[j] = kMods[r() % 5];
      }
      k->load({w0, w1});
    }
    cached.c().pc = kAt;
    ASSERT_TRUE(cached.dsp().core().step());
    auto& f = fed.c();
    f.mode = CoreMode::debug;
    f.pabd = kAt;
    f.opilr = w0;
    f.opdbr = w1;
    fed.dsp().core().resume();
    const DspCoreState &a = cached.c(), &b = f;
    SCOPED_TRACE(testing::Message() << std::hex << w0 << " " << w1 << " \"" << dsp_disasm_text(kAt, w0, w1)
                                    << "\"");
    ASSERT_EQ(a.d.a, b.d.a);
    ASSERT_EQ(a.d.b, b.d.b);
    ASSERT_EQ(a.d.x0, b.d.x0);
    ASSERT_EQ(a.d.x1, b.d.x1);
    ASSERT_EQ(a.d.y0, b.d.y0);
    ASSERT_EQ(a.d.y1, b.d.y1);
    ASSERT_EQ(a.d.sr, b.d.sr);
    ASSERT_EQ(a.r, b.r);
    ASSERT_EQ(a.n, b.n);
    ASSERT_EQ(a.m, b.m);
    ASSERT_EQ(a.pc, b.pc);
    ASSERT_EQ(a.sp, b.sp);
    ASSERT_EQ(a.ssh, b.ssh);
    ASSERT_EQ(a.ssl, b.ssl);
    ASSERT_EQ(a.la, b.la);
    ASSERT_EQ(a.lc, b.lc);
    ASSERT_EQ(a.rep, b.rep);
    ASSERT_EQ(a.rep_lc, b.rep_lc);
    ASSERT_EQ(a.exc_pending, b.exc_pending);
    ASSERT_EQ(a.mode, b.mode);
    ASSERT_EQ(a.periph, b.periph);
    ASSERT_EQ(a.clocks, b.clocks);
    const auto& la = cached.dsp().st().live;
    const auto& lb = fed.dsp().st().live;
    ASSERT_EQ(la.next_ns, lb.next_ns);
    ASSERT_TRUE(la.ext_px == lb.ext_px && la.ext_y == lb.ext_y && la.x_int == lb.x_int && la.y_int == lb.y_int)
        << "memories differ";
  }
}

// ---- Idle DO loops ------------------------------------------------------------------

// The state that stepping and skipping must leave alike.
void expect_same_core(Core& skip, Core& stepped, const std::string& what) {
  const DspCoreState& a = skip.c();
  const DspCoreState& b = stepped.c();
  SCOPED_TRACE(what);
  EXPECT_EQ(a.pc, b.pc);
  EXPECT_EQ(a.lc, b.lc);
  EXPECT_EQ(a.la, b.la);
  EXPECT_EQ(a.sp, b.sp);
  EXPECT_EQ(a.ssh, b.ssh);
  EXPECT_EQ(a.ssl, b.ssl);
  EXPECT_EQ(a.d.sr, b.d.sr);
  EXPECT_EQ(a.d.a, b.d.a);
  EXPECT_EQ(a.r, b.r);
  EXPECT_EQ(a.fifo, b.fifo);
  EXPECT_EQ(a.fifo_next, b.fifo_next);
  EXPECT_EQ(a.instructions, b.instructions);
  EXPECT_EQ(a.clocks, b.clocks);
  EXPECT_EQ(a.clock_ps, b.clock_ps);
  EXPECT_EQ(skip.dsp().st().live.next_ns, stepped.dsp().st().live.next_ns);
  EXPECT_EQ(b.passes_skipped, 0u);
}

// Runs one board as the board runs (run_until, skipping idle passes) and
// one stepped to the same time, both from the program at P:`org`.
void run_both(Core& skip, Core& stepped, const std::vector<Word>& prog, std::uint64_t span) {
  for (Core* c : {&skip, &stepped}) a56::poke_words(c->dsp(), prog);
  const std::uint64_t until = skip.dsp().st().live.next_ns + span;
  skip.dsp().core().run_until(until);
  while (stepped.dsp().st().live.next_ns <= until) ASSERT_TRUE(stepped.dsp().core().step());
}

// The delay loops of the shipped programs: DO over two NOPs (probe's
// "do #480", adtest's "do #1600"), here also with a count of 0 (65536
// passes), at the 40 MHz clock and at one whose clock is no whole number
// of ns, with wait states on external program memory.
std::string delay_source(const char* org, const char* count, int nops) {
  std::string body;  // a56 takes the label after the loop's last word
  for (int i = 0; i < nops; ++i) body += "\tnop\n";
  return std::string("\torg\tp:") + org +
         "\n"
         "start\tmove\t#>5,x0\n"
         "\tdo\t" +
         count + ",waited\n" + body +
         "waited\tmove\t#>7,x1\n"
         "\tmove\tlc,y1\n"
         "done\tjmp\tdone\n";
}

TEST(DspCoreIdleLoops, SkippingADelayLoopLandsWhereSteppingLands) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  struct {
    const char* org;
    const char* count;
    std::uint32_t mhz, wait_states;
    int nops;  // the body
  } cases[] = {{"$100", "#480", 40, 0, 2},  {"$100", "#1600", 40, 0, 2}, {"$400", "#1600", 33, 3, 2},
               {"$100", "#0", 40, 0, 2},    {"$100", "#1", 40, 0, 2},    {"$100", "#2", 27, 0, 2},
               {"$100", "#1000", 40, 0, 1}, {"$400", "#999", 33, 2, 1},  {"$100", "#300", 40, 0, 3}};
  for (const auto& t : cases) {
    const std::vector<Word> prog = assemble(delay_source(t.org, t.count, t.nops));
    ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
    for (std::uint64_t span : {50ull, 1'234ull, 20'000ull, 77'777ull, 250'000ull, 30'000'000ull}) {
      Core skip, stepped;
      for (Core* c : {&skip, &stepped}) {
        c->dsp().st().opt.clock_mhz = t.mhz;
        c->dsp().st().opt.wait_states = t.wait_states;
        c->c().pc = static_cast<std::uint16_t>(std::stoul(t.org + 1, nullptr, 16));
      }
      run_both(skip, stepped, prog, span);
      const std::string what =
          std::string(t.count) + " " + std::to_string(t.mhz) + " MHz, span " + std::to_string(span);
      expect_same_core(skip, stepped, what);
      EXPECT_EQ(skip.c().d.x1, stepped.c().d.x1) << what;
      EXPECT_EQ(skip.c().d.y1, stepped.c().d.y1) << what;
      const bool long_loop = std::string(t.count) != "#1" && std::string(t.count) != "#2";
      if (span == 20'000ull && long_loop) {
        EXPECT_NE(skip.c().d.x1, 7u) << what << ": still in the loop";
        EXPECT_GT(skip.c().passes_skipped, 0u) << what << ": its passes were skipped";
      }
      if (span == 30'000'000ull) {
        EXPECT_EQ(skip.c().d.x1, 7u) << what << ": the loop ended";
      }
    }
  }
}

// A loop whose body tests LC changes its way as LC counts down: never idle.
// Here it leaves the loop once LC's bit 8 is clear (LC 255).
TEST(DspCoreIdleLoops, ALoopThatReadsLcIsNeverSkipped) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  const std::vector<Word> prog = assemble(
      "\torg\tp:$100\n"
      "\tdo\t#300,last\n"
      "\tjclr\t#8,lc,out\n"
      "\tnop\n"
      "last\tnop\n"
      "fell\tjmp\tfell\n"
      "out\tjmp\tout\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  Core skip, stepped;
  run_both(skip, stepped, prog, 1'000'000);
  expect_same_core(skip, stepped, "jclr on lc");
  EXPECT_EQ(skip.c().lc, 255u);
  EXPECT_EQ(skip.c().pc, 0x108u) << "left the loop at LC 255 (out), did not run it out (fell)";
}

// A DO loop whose body writes is no idle loop: every pass runs.
TEST(DspCoreIdleLoops, ADoLoopThatWritesIsNeverSkipped) {
  Core core;
  core.load({0x06E883, 0x000103, 0x000000, 0x445800, 0x0C0104});  // do #1000,$103 ; nop ; move x0,x:(r0)+
  core.set({16, 0x1000});
  // Half way (DO 150 ns, then 100 ns a pass): each pass so far wrote.
  core.dsp().core().run_until(core.dsp().st().live.next_ns + 50'000);
  EXPECT_EQ(core.c().passes_skipped, 0u);
  EXPECT_GT(core.c().lc, 400u);
  EXPECT_EQ(core.get(16) - 0x1000u + core.c().lc, 1000u);
}

// ---- A parked poll -------------------------------------------------------------------
//
// After a skip of a pass of one polling instruction the core may skip that
// pass again at once, at the next run_until or on arriving there by a jump,
// without stepping the instruction first.  Each test runs one board as the
// board runs and one stepped instruction by instruction through the same
// events at the same board times, and compares them.

// Brings a stepped board up to `until` as run_until would, by single steps.
void step_to(Core& stepped, std::uint64_t until) {
  while (stepped.dsp().st().live.next_ns <= until)
    if (!stepped.dsp().core().step()) break;
}

void load_both(Core& a, Core& b, const std::vector<Word>& prog, std::uint16_t start) {
  for (Core* c : {&a, &b}) {
    a56::poke_words(c->dsp(), prog);
    c->c().pc = start;
  }
}

// The PC's side of the host port on both boards at the same board times.  An
// access brings the DSP up to the board's clock after its bus cycle; the
// stepped board is stepped there first, so its access finds nothing to run.
struct BothHostPorts {
  Core& run;
  Core& stepped;
  bool apart = false;  // the boards answered differently (reported once)
  std::uint8_t in(std::uint16_t port) {
    step_to(stepped, stepped.board().now_ns() + stepped.board().state().bus.opt.bus_ns);
    const std::uint8_t a = run.board().inb(port);
    const std::uint8_t b = stepped.board().inb(port);
    if (a != b && !apart) ADD_FAILURE() << "port " << std::hex << port << ": " << +a << " against " << +b;
    apart = apart || a != b;
    return a;
  }
  void out(std::uint16_t port, std::uint8_t v) {
    step_to(stepped, stepped.board().now_ns() + stepped.board().state().bus.opt.bus_ns);
    run.board().outb(port, v);
    stepped.board().outb(port, v);
  }
  void wait(std::uint64_t ns) {
    run.board().advance_ns(ns);
    stepped.board().advance_ns(ns);
  }
  // HOSTBOOT's word transfers: ISR polled (with `gap` between polls), three bytes.
  void write_word(std::uint32_t w, std::uint64_t gap) {
    for (int i = 0; i < 1000 && !(in(HOST_ISR)&0x02); ++i) wait(gap);
    out(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    if (gap) wait(gap);
    out(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    out(HOST_TXL, static_cast<std::uint8_t>(w));
  }
  std::uint32_t read_word(std::uint64_t gap) {
    for (int i = 0; i < 1000 && !(in(HOST_ISR)&0x01); ++i) wait(gap);
    std::uint32_t w = static_cast<std::uint32_t>(in(HOST_TXH)) << 16;
    w |= static_cast<std::uint32_t>(in(HOST_TXM)) << 8;
    return w | in(HOST_TXL);
  }
};

// A block load in the shape of HOSTBOOT's preboot program: a DO loop calling
// a routine that polls HRDF and reads HRX, storing and summing each word,
// the sum answered through HTX, then an idle jump.
std::string block_load_source(const char* org, int words) {
  return std::string("\torg\tp:") + org +
         "\n"
         "\tmove\t#$200,r0\n"
         "\tclr\tb\n"
         "\tdo\t#" +
         std::to_string(words) +
         ",done\n"
         "\tjsr\t<get\n"
         "\tadd\ta,b\ta1,x:(r0)+\n"
         "done\tmove\tb1,x0\n"
         "\tjsr\t<put\n"
         "idle\tjmp\t<idle\n"
         "get\tjclr\t#0,x:$ffe9,get\n"
         "\tmovep\tx:$ffeb,a1\n"
         "\trts\n"
         "put\tjclr\t#1,x:$ffe9,put\n"
         "\tmovep\tx0,x:$ffeb\n"
         "\trts\n";
}

TEST(DspCoreParkedPoll, AHostPortLoadLandsWhereSteppingLands) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  struct {
    const char* org;
    std::uint32_t mhz, wait_states;
    std::uint64_t gap_ns;  // between the PC's polls and between a word's bytes
  } cases[] = {{"$100", 40, 0, 0}, {"$100", 40, 0, 3'000}, {"$100", 40, 0, 250'000},
               {"$400", 33, 0, 0}, {"$400", 40, 2, 700},   {"$400", 27, 3, 40'000}};
  constexpr int kWords = 64;
  for (const auto& t : cases) {
    const std::vector<Word> prog = assemble(block_load_source(t.org, kWords));
    ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
    const std::string what = std::string(t.org) + " " + std::to_string(t.mhz) + " MHz, " +
                             std::to_string(t.wait_states) + " wait states, gap " + std::to_string(t.gap_ns);
    Core run, stepped;
    for (Core* c : {&run, &stepped}) {
      c->dsp().st().opt.clock_mhz = t.mhz;
      c->dsp().st().opt.wait_states = t.wait_states;
    }
    load_both(run, stepped, prog, static_cast<std::uint16_t>(std::stoul(t.org + 1, nullptr, 16)));
    BothHostPorts host{run, stepped};
    std::uint32_t sum = 0;
    for (int i = 0; i < kWords; ++i) {
      const std::uint32_t w = (0x9E3779u * static_cast<std::uint32_t>(i + 1)) & 0xFFFFFF;
      sum += w;
      host.write_word(w, t.gap_ns);
      if (host.apart) break;
    }
    EXPECT_EQ(host.read_word(t.gap_ns), sum & 0xFFFFFF) << what;
    host.wait(1'000'000);
    run.dsp().core().run_until(run.board().now_ns());
    step_to(stepped, stepped.board().now_ns());
    expect_same_core(run, stepped, what);
    EXPECT_EQ(run.c().d.b, stepped.c().d.b) << what;
    for (std::uint16_t a = 0x200; a < 0x200 + kWords; ++a)
      EXPECT_EQ(run.dsp().peek(DspSpace::X, a), stepped.dsp().peek(DspSpace::X, a)) << what << " X:" << a;
    EXPECT_EQ(run.dsp().peek(DspSpace::X, 0x200), 0x9E3779u) << what;
    EXPECT_GE(run.dsp().core().parked_skips(), static_cast<std::uint64_t>(kWords))
        << what << ": the poll was parked";
    EXPECT_EQ(stepped.dsp().core().parked_skips(), 0u) << what;
  }
}

// The other way: the core sends words, polling HTDE between them, while
// the PC reads them.  Reading the low byte empties HTX for the core at that
// bus cycle; the status reads around it change nothing a parked poll reads.
TEST(DspCoreParkedPoll, WordsToThePcLandWhereSteppingLands) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  constexpr int kWords = 40;
  const std::vector<Word> prog = assemble(
      "\torg\tp:$100\n"
      "\tmove\t#>1,x0\n"
      "\tmove\t#>3,x1\n"
      "\tdo\t#" +
      std::to_string(kWords) +
      ",done\n"
      "\tjsr\t<put\n"
      "\tmove\tx0,a\n"
      "\tadd\tx1,a\n"
      "\tmove\ta1,x0\n"
      "done\tnop\n"
      "idle\tjmp\t<idle\n"
      "put\tjclr\t#1,x:$ffe9,put\n"
      "\tmovep\tx0,x:$ffeb\n"
      "\trts\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  struct {
    std::uint32_t mhz, wait_states;
    std::uint64_t gap_ns;
  } cases[] = {{40, 0, 0}, {40, 0, 3'000}, {40, 0, 250'000}, {33, 2, 700}, {27, 3, 40'000}};
  for (const auto& t : cases) {
    const std::string what = std::to_string(t.mhz) + " MHz, " + std::to_string(t.wait_states) +
                             " wait states, gap " + std::to_string(t.gap_ns);
    Core run, stepped;
    for (Core* c : {&run, &stepped}) {
      c->dsp().st().opt.clock_mhz = t.mhz;
      c->dsp().st().opt.wait_states = t.wait_states;
    }
    load_both(run, stepped, prog, 0x100);
    BothHostPorts host{run, stepped};
    for (std::uint32_t i = 0; i < kWords && !host.apart; ++i) {
      host.wait(t.gap_ns);
      EXPECT_EQ(host.read_word(t.gap_ns), 1 + 3 * i) << what;
    }
    host.wait(1'000'000);
    run.dsp().core().run_until(run.board().now_ns());
    step_to(stepped, stepped.board().now_ns());
    expect_same_core(run, stepped, what);
    EXPECT_GE(run.dsp().core().parked_skips(), static_cast<std::uint64_t>(kWords))
        << what << ": the poll was parked";
  }
}

// Two programs on one board (each process has its own core object, so its
// own parked poll) take turns at the host port; a board used only by
// processes that never park (a new one for each access) is loaded the same
// way.  Both land in the same state, the idle passes counted alike.
TEST(DspCoreParkedPoll, TwoProcessesLandWhereProcessesThatNeverParkLand) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  const std::vector<Word> prog = assemble(block_load_source("$100", 48));
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  auto shared = StateStore::in_memory(initialise_board_state);
  auto fresh = StateStore::in_memory(initialise_board_state);
  SimBoard first(*shared), second(*shared);
  for (StateStore* s : {shared.get(), fresh.get()}) {
    SimBoard b(*s);
    a56::poke_words(b.dsp(), prog);
    b.dsp().st().live.in_reset = 0;
    b.dsp().start_program(0x100);
  }
  int turn = 0;
  // One access on both boards: by one of the two programs on the first, by a
  // new process on the other; the answers agree.
  auto access = [&](std::uint16_t port, int value) {
    SimBoard& mine = (turn++ / 5) % 2 ? second : first;
    SimBoard once(*fresh);
    if (value < 0) {
      const std::uint8_t a = mine.inb(port), b = once.inb(port);
      EXPECT_EQ(a, b) << std::hex << port;
      return a;
    }
    mine.outb(port, static_cast<std::uint8_t>(value));
    once.outb(port, static_cast<std::uint8_t>(value));
    return std::uint8_t{0};
  };
  std::uint32_t sum = 0;
  for (int i = 0; i < 48 && !::testing::Test::HasFailure(); ++i) {
    const std::uint32_t w = (0x5851F4u * static_cast<std::uint32_t>(i + 3)) & 0xFFFFFF;
    sum += w;
    for (int k = 0; k < 1000 && !(access(HOST_ISR, -1) & 0x02); ++k) {
    }
    access(HOST_TXH, static_cast<int>(w >> 16));
    access(HOST_TXM, static_cast<int>(w >> 8) & 0xFF);
    access(HOST_TXL, static_cast<int>(w) & 0xFF);
  }
  for (int k = 0; k < 1000 && !(access(HOST_ISR, -1) & 0x01); ++k) {
  }
  std::uint32_t got = 0;
  for (std::uint16_t p : {HOST_TXH, HOST_TXM, HOST_TXL}) got = got << 8 | access(p, -1);
  EXPECT_EQ(got, sum & 0xFFFFFF);
  const DspCoreState& a = shared->state().dsp.live.core;
  const DspCoreState& b = fresh->state().dsp.live.core;
  EXPECT_EQ(a.pc, b.pc);
  EXPECT_EQ(a.fifo, b.fifo);
  EXPECT_EQ(a.fifo_next, b.fifo_next);
  EXPECT_EQ(a.instructions, b.instructions);
  EXPECT_EQ(a.clocks, b.clocks);
  EXPECT_EQ(a.clock_ps, b.clock_ps);
  EXPECT_EQ(a.passes_skipped, b.passes_skipped);
  EXPECT_GT(a.passes_skipped, 0u);
  EXPECT_EQ(a.d.b, b.d.b);
  EXPECT_EQ(shared->state().dsp.live.next_ns, fresh->state().dsp.live.next_ns);
  EXPECT_GT(first.dsp().core().parked_skips(), 0u);
  EXPECT_GT(second.dsp().core().parked_skips(), 0u);
}

// A DO loop whose first instruction is the parked poll and whose last is
// WAIT: the loop goes back to the poll in WAIT, which no look skips out of.
TEST(DspCoreParkedPoll, AWaitAtTheEndOfThePollsLoopWaits) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  const std::vector<Word> prog = assemble(
      "\torg\tp:$400\n"
      "\tdo\t#100,back\n"
      "poll\tjclr\t#0,x:$ffe9,poll\n"
      "\tmovep\tx:$ffeb,x0\n"
      "\twait\n"
      "back\tmove\t#>9,x1\n"
      "self\tjmp\t<self\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  Core run, stepped;
  load_both(run, stepped, prog, 0x400);
  BothHostPorts host{run, stepped};
  host.wait(20'000);
  host.write_word(0x123456, 0);
  host.wait(20'000);
  host.in(HOST_ISR);
  run.dsp().core().run_until(run.board().now_ns());
  step_to(stepped, stepped.board().now_ns());
  expect_same_core(run, stepped, "wait in the poll's loop");
  EXPECT_EQ(run.c().mode, CoreMode::wait);
  EXPECT_EQ(run.c().pc, 0x402u);
  EXPECT_EQ(run.c().d.x0, 0x123456u);
  EXPECT_GE(run.dsp().core().parked_skips(), 1u);
}

// Between two looks at the parked poll the program runs another idle loop
// (a DO loop of two NOPs, skipped too): arriving back at the poll, its pass
// is the poll's again.
TEST(DspCoreParkedPoll, APollBetweenDelayLoopsLandsWhereSteppingLands) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  const std::vector<Word> prog = assemble(
      "\torg\tp:$400\n"
      "poll\tjclr\t#0,x:$ffe9,poll\n"
      "\tmovep\tx:$ffeb,x0\n"
      "\tmove\tx0,x:(r0)+\n"
      "\tdo\t#200,delay\n"
      "\tnop\n"
      "\tnop\n"
      "delay\tjmp\t<poll\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  // Words queued in the host port (no gap: the DSP takes 20 us a word), or
  // each waited for at the parked poll.
  for (std::uint64_t gap : {0ull, 30'000ull, 100'000ull}) {
    SCOPED_TRACE("gap " + std::to_string(gap));
    Core run, stepped;
    load_both(run, stepped, prog, 0x400);
    for (Core* c : {&run, &stepped}) c->c().r[0] = 0x300;
    BothHostPorts host{run, stepped};
    for (std::uint32_t w = 1; w <= 12 && !host.apart; ++w) host.write_word(w * 0x10101, gap);
    host.wait(200'000);
    run.dsp().core().run_until(run.board().now_ns());
    step_to(stepped, stepped.board().now_ns());
    expect_same_core(run, stepped, "delay loops");
    EXPECT_EQ(run.dsp().peek(DspSpace::X, 0x300 + 11), 12u * 0x10101);
    if (gap > 0) {
      EXPECT_GE(run.dsp().core().parked_skips(), 11u);
    }
    EXPECT_GT(run.c().passes_skipped, 0u);
  }
}

// What the parked instruction depends on changes while it is parked (at a
// moment both boards have reached): the board that runs notices, as the
// stepped one does.
TEST(DspCoreParkedPoll, AChangeOfWhatThePollDependsOnIsNoticed) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  const std::vector<Word> prog = assemble(
      "\torg\tp:$400\n"
      "hsr\tjclr\t#0,x:$ffe9,hsr\n"  // 400: HRDF
      "\tmove\t#>1,x1\n"
      "pbc\tjclr\t#3,x:$ffe0,pbc\n"  // 404: a plain peripheral word
      "\tmove\t#>2,x1\n"
      "ne\tjne\t<ne\n"  // 408: a short jump on the condition codes
      "\tmove\t#>3,x1\n"
      "self\tjmp\t<self\n"           // 40B
      "cap\tjclr\t#0,y:$ffc0,cap\n"  // 40C: a device's status (the capture input)
      "\tmove\t#>4,x1\n"
      "\tjmp\t<self\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  struct Change {
    const char* what;
    std::uint16_t start;
    std::uint32_t x1_after;  // 0: still polling
    void (*change)(Core&, bool stepped);
  };
  const Change changes[] = {
      {"nothing changes", 0x400, 0, [](Core&, bool) {}},
      {"a word arrives in HRX", 0x400, 1,
       [](Core& c, bool stepped) {
         for (std::uint16_t p : {HOST_TXH, HOST_TXM, HOST_TXL}) {
           if (stepped) step_to(c, c.board().now_ns() + c.board().state().bus.opt.bus_ns);
           c.board().outb(p, 0x12);
         }
       }},
      {"the polled word changes", 0x404, 2, [](Core& c, bool) { c.dsp().poke(DspSpace::X, 0xFFE0, 0x8); }},
      {"the polled word changes elsewhere", 0x404, 0,
       [](Core& c, bool) { c.dsp().poke(DspSpace::X, 0xFFE0, 0x4); }},
      {"SR's Z is set", 0x408, 3, [](Core& c, bool) { c.c().d.sr |= 0x04; }},
      {"SR's carry is set", 0x408, 0, [](Core& c, bool) { c.c().d.sr |= 0x01; }},
      {"the instruction is replaced", 0x400, 1,
       [](Core& c, bool) { c.dsp().poke(DspSpace::P, 0x400, 0x0AA981); }},  // jclr #1: HTDE is set
      {"its jump target is replaced", 0x400, 1, [](Core& c, bool) { c.dsp().poke(DspSpace::P, 0x401, 0x000402); }},
      {"wait states", 0x404, 0, [](Core& c, bool) { c.dsp().st().opt.wait_states = 4; }},
      {"the clock", 0x408, 0, [](Core& c, bool) { c.dsp().st().opt.clock_mhz = 33; }},
      {"a trace is armed", 0x400, 0,
       [](Core& c, bool) {
         c.c().oscr = 0x10;
         c.c().otc = 0xFFFFFF;
       }},
      {"SR's trace bit", 0x404, 0, [](Core& c, bool) { c.c().d.sr |= 0x2000; }},
      {"a capture element arrives", 0x40C, 4, [](Core& c, bool) { c.board().dspcapt().push(0x5A, 0x01); }},
      {"an interrupt is let through", 0x400, 0,
       [](Core& c, bool) {
         c.dsp().poke(DspSpace::X, kHcrAddress, 0x02);  // HTIE: HTX is empty
         c.dsp().poke(DspSpace::X, 0xFFFF, 0xC00);      // the host's level
         c.c().d.sr &= ~0x300u;                         // the mask lets it through
       }},
      {"an interrupt is enabled", 0x400, 0,
       [](Core& c, bool) { c.dsp().poke(DspSpace::X, kHcrAddress, 0x01); }},  // HRIE, HRX empty
  };
  for (const Change& t : changes) {
    SCOPED_TRACE(t.what);
    Core run, stepped;
    load_both(run, stepped, prog, t.start);
    // Parked, and once more at the next run (no step), then the change.
    for (std::uint64_t span : {20'000ull, 30'000ull}) {
      const std::uint64_t until = run.dsp().st().live.next_ns + span;
      run.board().advance_ns(until - run.board().now_ns());
      stepped.board().advance_ns(until - stepped.board().now_ns());
      run.dsp().core().run_until(until);
      step_to(stepped, until);
    }
    // A device's read has its own bound and effects: that poll is never parked.
    EXPECT_EQ(run.dsp().core().parked_skips() > 0, t.start != 0x40C);
    for (Core* c : {&run, &stepped}) {
      t.change(*c, c == &stepped);
      c->board().advance_ns(50'000);
    }
    run.dsp().core().run_until(run.board().now_ns());
    step_to(stepped, stepped.board().now_ns());
    expect_same_core(run, stepped, t.what);
    EXPECT_EQ(run.c().d.x1, t.x1_after);
    EXPECT_EQ(stepped.c().d.x1, t.x1_after);
    EXPECT_EQ(run.c().oscr, stepped.c().oscr);
    EXPECT_EQ(run.c().otc, stepped.c().otc);
    EXPECT_EQ(run.c().exc_pending, stepped.c().exc_pending);
    EXPECT_EQ(run.c().interrupts, stepped.c().interrupts);
  }
}

}  // namespace
}  // namespace kel2::sim
