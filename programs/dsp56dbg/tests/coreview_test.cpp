// Tests of dsp56dbg's core view: SR's bits by name, the list of changed
// registers, and the whole core read through OnCE from a halted simulated
// DSP without moving its system stack.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "once/tests/once_fixture.h"
#include "programs/dsp56dbg/coreview.h"
#include "sim/models/dsp_alu.h"

namespace kel2::dsp56dbg {
namespace {

using test::OnceBoard;

// Each bit where the family manual puts it (the condition codes and the
// scaling bits as the simulated core defines them).
TEST(CoreView, SrBitsNameEachBitAlone) {
  // One SR mask and the name that sr_bits has to show as set for it.
  struct Case {
    std::uint32_t bit;
    const char* name;
  };
  const Case cases[] = {
      {sim::kSrC, "C"}, {sim::kSrV, "V"}, {sim::kSrZ, "Z"}, {sim::kSrN, "N"},   {sim::kSrU, "U"},
      {sim::kSrE, "E"}, {sim::kSrL, "L"}, {sim::kSrS, "S"}, {sim::kSrS0, "S0"}, {sim::kSrS1, "S1"},
      {1u << 8, "I0"},  {1u << 9, "I1"},  {1u << 13, "T"},  {1u << 15, "LF"},
  };
  // The whole text for zero fixes the order, from LF down to C, and the double space that sets the
  // condition codes apart from the upper bits.
  EXPECT_EQ(sr_bits(0), "LF=0 T=0 S1=0 S0=0 I1=0 I0=0  S=0 L=0 E=0 U=0 N=0 Z=0 V=0 C=0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = sr_bits(static_cast<std::uint16_t>(c.bit));
    std::istringstream words(s);
    std::vector<std::string> set;
    // Keeps just the words that end in "=1". For 1u << 13 that must leave the single word "T=1";
    // comparing the whole list also catches a second bit shown as set, which a search for the name
    // would miss.
    for (std::string w; words >> w;)
      if (w.ends_with("=1")) set.push_back(w);
    EXPECT_EQ(set, std::vector<std::string>{std::string(c.name) + "=1"}) << s;
  }
  // The reserved bits 12 and 14 name nothing.
  EXPECT_EQ(sr_bits(0x5000), sr_bits(0));
}

// Each case changes a default CoreRegs and compares the complete text, so an unrelated register
// that slips into the list fails the test too.
TEST(CoreView, ChangesNameEveryRegisterThatDiffers) {
  struct Case {
    std::function<void(CoreRegs&)> change;
    const char* text;
  };
  // Data registers print six digits, address and control registers four, and an accumulator its
  // three parts as 2, 6 and 6. A change in one part prints the whole accumulator: A0 = 0xABC gives
  // 00:000000:000abc on the right.
  const Case cases[] = {
      {[](CoreRegs& c) { c.r.X0 = 0x123456; }, "x0: 000000 -> 123456"},
      {[](CoreRegs& c) { c.r.X1 = 1; }, "x1: 000000 -> 000001"},
      {[](CoreRegs& c) { c.r.Y0 = 2; }, "y0: 000000 -> 000002"},
      {[](CoreRegs& c) { c.r.Y1 = 3; }, "y1: 000000 -> 000003"},
      {[](CoreRegs& c) { c.r.A2 = 0xFF; }, "a: 00:000000:000000 -> ff:000000:000000"},
      {[](CoreRegs& c) { c.r.A1 = 0x800000; }, "a: 00:000000:000000 -> 00:800000:000000"},
      {[](CoreRegs& c) { c.r.A0 = 0xABC; }, "a: 00:000000:000000 -> 00:000000:000abc"},
      {[](CoreRegs& c) { c.r.B2 = 0x01; }, "b: 00:000000:000000 -> 01:000000:000000"},
      {[](CoreRegs& c) { c.r.B1 = 0x7FFFFF; }, "b: 00:000000:000000 -> 00:7fffff:000000"},
      {[](CoreRegs& c) { c.r.B0 = 1; }, "b: 00:000000:000000 -> 00:000000:000001"},
      {[](CoreRegs& c) { c.r.R[0] = 0x10; }, "r0: 0000 -> 0010"},
      {[](CoreRegs& c) { c.r.R[7] = 0xFFFF; }, "r7: 0000 -> ffff"},
      {[](CoreRegs& c) { c.r.N[3] = 4; }, "n3: 0000 -> 0004"},
      {[](CoreRegs& c) { c.r.M[5] = 0xFFF; }, "m5: 0000 -> 0fff"},
      {[](CoreRegs& c) { c.r.SR = 0x0314; }, "sr: 0000 -> 0314"},
      {[](CoreRegs& c) { c.r.OMR = 2; }, "omr: 0000 -> 0002"},
      {[](CoreRegs& c) { c.r.SP = 0x10; }, "sp: 0000 -> 0010"},
      {[](CoreRegs& c) { c.r.LA = 0x209; }, "la: 0000 -> 0209"},
      {[](CoreRegs& c) { c.r.LC = 7; }, "lc: 0000 -> 0007"},
      {[](CoreRegs& c) {
         // Clearing stack_empty is what makes ssh and ssl count. The old side was empty and so
         // shows dashes, not 0000.
         c.stack_empty = false;
         c.ssh = 0x202;
         c.ssl = 0x300;
       },
       "ssh: ---- -> 0202, ssl: ---- -> 0300"},
      {[](CoreRegs& c) {
         // Several changes share one line, joined by a comma and a space, in the fixed order of
         // the registers.
         c.r.X0 = 5;
         c.r.R[1] = 1;
         c.r.SR = 8;
       },
       "x0: 000000 -> 000005, r1: 0000 -> 0001, sr: 0000 -> 0008"},
  };
  // The left-hand sides above rest on the defaults of CoreRegs: registers at zero and an empty
  // stack.
  const CoreRegs before;
  EXPECT_EQ(core_changes(before, before), "");
  for (const Case& c : cases) {
    CoreRegs after;
    c.change(after);
    EXPECT_EQ(core_changes(before, after), c.text);
  }
  // A pop that empties the stack, and one that leaves the same top.
  CoreRegs one, none;
  // `one` now serves as the state before, so the dashes have to appear on the right-hand side.
  one.stack_empty = false;
  one.ssh = 0x202;
  one.ssl = 0x300;
  EXPECT_EQ(core_changes(one, none), "ssh: 0202 -> ----, ssl: 0300 -> ----");
  CoreRegs same = one;
  same.stack_empty = false;
  EXPECT_EQ(core_changes(one, same), "");
}

// The values are put straight into the simulated core and nearly all differ from one another, so a
// read that swaps two registers or two indices shows up as a wrong number.
TEST(CoreView, ReadsEveryRegisterOfTheHaltedCore) {
  OnceBoard ob;
  ob.halt_idle();
  auto& core = ob.core();
  core.d.x0 = 0x000001;
  core.d.x1 = 0x000002;
  core.d.y0 = 0x000003;
  core.d.y1 = 0x000004;
  // The core keeps A as a signed 64-bit number. The OR fills the eight bits above the 56-bit
  // accumulator with ones, the sign extension of a negative value; its parts are then FF, 800000
  // and 000ABC.
  core.d.a = static_cast<std::int64_t>(0xFF800000000ABCull | ~0xFFFFFFFFFFFFFFull);
  // Bit 55 is clear here, so no extension is needed: the parts are 00, 123456 and 789ABC.
  core.d.b = 0x00123456789ABCll;
  for (int i = 0; i < 8; ++i) {
    core.r[i] = static_cast<std::uint16_t>(0x100 + i);
    core.n[i] = static_cast<std::uint16_t>(0x200 + i);
    core.m[i] = static_cast<std::uint16_t>(0x300 + i);
  }
  // This value is checked twice, in `c` and at the end in the core itself. A read that disturbed a
  // flag after SR had been fetched would show only in the core.
  core.d.sr = 0x8A55;
  core.omr = 0x02;
  core.la = 0x0209;
  core.lc = 0x0003;
  CoreRegs c;
  ASSERT_TRUE(read_core(c));
  EXPECT_EQ(c.r.X0, 1u);
  EXPECT_EQ(c.r.X1, 2u);
  EXPECT_EQ(c.r.Y0, 3u);
  EXPECT_EQ(c.r.Y1, 4u);
  EXPECT_EQ(c.r.A2, 0xFF);
  EXPECT_EQ(c.r.A1, 0x800000u);
  EXPECT_EQ(c.r.A0, 0x000ABCu);
  EXPECT_EQ(c.r.B2, 0x00);
  EXPECT_EQ(c.r.B1, 0x123456u);
  EXPECT_EQ(c.r.B0, 0x789ABCu);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(c.r.R[i], 0x100 + i);
    EXPECT_EQ(c.r.N[i], 0x200 + i);
    EXPECT_EQ(c.r.M[i], 0x300 + i);
  }
  EXPECT_EQ(c.r.SR, 0x8A55);
  EXPECT_EQ(c.r.OMR, 0x02);
  EXPECT_EQ(c.r.LA, 0x0209);
  EXPECT_EQ(c.r.LC, 0x0003);
  // SP is not set in this test, so this relies on the idle program being halted with nothing on
  // its stack.
  EXPECT_TRUE(c.stack_empty);
  EXPECT_EQ(core.d.sr, 0x8A55u) << "no fed read changes SR (no A or B read through the limiter)";
}

// The top of the stack is read and pushed back: SP, every entry and the
// stack error state as they were; an empty stack is not popped at all (a
// pop there would be an underflow the program later takes).
TEST(CoreView, ReadsTheStackTopWithoutMovingTheStack) {
  struct Case {
    const char* what;
    std::uint16_t sp;
  };
  // The low four bits of SP are the depth and the bits above them record stack errors. So 0x10 is
  // empty although SP is not zero, and 0x31 holds one entry.
  for (const Case& k : {Case{"empty", 0x00}, Case{"two entries", 0x02}, Case{"full", 0x0F},
                        Case{"empty after an error", 0x10}, Case{"one, underflowed before", 0x31}}) {
    SCOPED_TRACE(k.what);
    // A new board for each case keeps a stack error in one from showing in the next.
    OnceBoard ob;
    ob.halt_idle();
    auto& core = ob.core();
    for (std::size_t i = 0; i < core.ssh.size(); ++i) {
      // Each entry carries its own index, so the value read tells which entry it came from: SP
      // 0x02 must give 0x1002 and 0x2002.
      core.ssh[i] = static_cast<std::uint32_t>(0x1000 + i);
      core.ssl[i] = static_cast<std::uint32_t>(0x2000 + i);
    }
    core.sp = k.sp;
    // Copies taken before the read, since the checks below compare the whole stack and not just
    // its top.
    const auto ssh = core.ssh, ssl = core.ssl;
    const auto pending = core.exc_pending;
    CoreRegs c;
    ASSERT_TRUE(read_core(c));
    const unsigned top = k.sp & 0xF;
    EXPECT_EQ(c.r.SP, k.sp);
    EXPECT_EQ(c.stack_empty, top == 0);
    // With an empty stack the test asks nothing of ssh and ssl; stack_empty tells a caller to
    // ignore them.
    if (top != 0) {
      EXPECT_EQ(c.ssh, 0x1000 + top);
      EXPECT_EQ(c.ssl, 0x2000 + top);
    }
    EXPECT_EQ(core.sp, k.sp);
    EXPECT_EQ(core.ssh, ssh);
    EXPECT_EQ(core.ssl, ssl);
    // Compared with the state before the read rather than with zero, so an exception already
    // pending is allowed but a new one is not.
    EXPECT_EQ(core.exc_pending, pending) << "no stack error raised";
    EXPECT_EQ(core.stack_fault, 0u);
  }
}

// A failed transfer has to come back as false: cmd_step relies on it to stop before it compares or
// prints registers.
TEST(CoreView, ADspThatDoesNotAnswerFailsTheRead) {
  OnceBoard ob({"once_nak=88"});
  ob.halt_idle();
  CoreRegs c;
  EXPECT_FALSE(read_core(c));
}

}  // namespace
}  // namespace kel2::dsp56dbg
