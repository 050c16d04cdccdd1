// DSP56000 programs assembled with a56 and run on the simulated core, each
// against the same computation in C++: a FIR filter (DO, REP, modulo
// addressing, MACR), nested DO loops with REP inside, an interrupt-driven
// host echo through the host port, a stack overflow caught by the stack
// error interrupt; and every instruction of a load file made by the chip
// maker's assembler (instrset.lod), started alone.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/regs.h"
#include "dis56/disasm56.h"
#include "sim/models/dsp_core.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_interrupts.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/tests/a56_assemble.h"

namespace kel2::sim::dsp_programs_test {

using a56::assemble;
using a56::Word;

// Reads the low 24 bits as a two's complement number by taking 2^24 off when bit 23 is set:
// 0x7FFFFF stays 8388607, 0x800000 gives -8388608 and 0xFFFFFF gives -1. Higher bits of w are
// ignored.
std::int64_t sext24(std::uint32_t w) {
  return static_cast<std::int64_t>(w & 0xFFFFFF) - ((w & 0x800000) ? 0x1000000 : 0);
}
// What a move from A to memory stores. The accumulator must come in sign-extended to 64 bits. A
// value that needs more than 48 bits is clamped to the largest positive or negative word;
// otherwise bits 47 to 24 are returned and the low part is cut off. An acc of 2^47 gives 0x7FFFFF,
// while -2^47 still fits and gives 0x800000. Rounding has to be done beforehand by rounded().
std::uint32_t limited24(std::int64_t acc) {
  if (acc >= (1ll << 47)) return 0x7FFFFF;
  if (acc < -(1ll << 47)) return 0x800000;
  return static_cast<std::uint32_t>(acc >> 24) & 0xFFFFFF;
}
// Convergent rounding of a 56-bit accumulator at bit 24 (no scaling).
std::int64_t rounded(std::int64_t acc) {
  // A tie is a low part of exactly one half, 0x800000. Adding one half then carries into bit 24,
  // and clearing that bit picks the even neighbour: 0x1800000 becomes 0x2000000 and stays,
  // 0x2800000 becomes 0x3000000 and is pulled back to 0x2000000.
  const std::int64_t low = acc & 0xFFFFFF;
  std::int64_t r = acc + 0x800000;
  if (low == 0x800000) r &= ~(std::int64_t{1} << 24);
  // The low 24 bits end up zero, as MACR leaves them.
  return r & ~std::int64_t{0xFFFFFF};
}

// A simulated board of its own for one program, so that nothing carries over between cases. Words
// go straight into program memory without the host bootstrap. After load() and start() a test
// either steps the core with run(), or lets board time pass with advance_ns() when the PC side has
// to take part.
class Program {
 public:
  DspHost& dsp() { return tb_.board().dsp(); }
  SimBoard& b() { return tb_.board(); }
  DspCoreState& c() { return dsp().st().live.core; }
  void load(const std::vector<Word>& words) { a56::poke_words(dsp(), words); }
  // Takes the DSP out of reset by hand, because no bootstrap over the host port does it here, then
  // starts at the given P address. The words are put in memory before this call.
  void start(std::uint16_t at) {
    dsp().st().live.in_reset = 0;
    dsp().start_program(at);
  }
  // Steps until the program jumps to itself; false when it has not after `limit`.
  bool run(int limit = 1000000) {
    // One pass is one step of the core. A jclr that polls on itself also leaves the PC unchanged
    // and would count as the end, so the programs that poll a host flag in their main line are
    // driven by advance_ns() instead.
    for (int i = 0; i < limit; ++i) {
      const std::uint16_t pc = c().pc;
      if (!dsp().core().step()) return false;
      // An unchanged PC alone is no proof of the end: an instruction under REP stays where it is,
      // and a DO loop with a one-word body comes back to the same address on each pass. Hence the
      // tests of rep and of LF, bit 15 of SR.
      if (c().pc == pc && !c().rep && !(c().d.sr & 0x8000)) return true;  // a jump to itself outside loops
    }
    return false;
  }

 private:
  ScopedTestBoard tb_;
};

// ---- A FIR filter -----------------------------------------------------------------

// K outputs of an N-tap filter: y[k] = sum h[i] x[k+i], coefficients in
// Y:0 (a modulo buffer of N through R4), samples in X:0, outputs at X:$200.
std::string fir_source(int n, int k) {
  // CLR fetches the first sample and coefficient, each MAC multiplies the pair already loaded
  // while fetching the next, and MACR uses the last pair without fetching. That makes 1 + (n - 1)
  // = n coefficient reads per output, so R4 with M4 = n - 1 is back at 0 for the next one. R1
  // holds the start of the window and moves on by one sample in MACR. n must be at least 2, since
  // REP gets n - 1 and a count of 0 does not mean no repetition.
  std::ostringstream s;
  s << "\torg\tp:$100\n"
       "\tmove\t#0,r1\n"
       "\tmove\t#0,r4\n"
       "\tmovec\t#"
    << n - 1
    << ",m4\n"
       "\tmove\t#$200,r2\n"
       "\tdo\t#"
    << k
    << ",fir_end\n"
       "\tmove\tr1,r0\n"
       "\tclr\ta\tx:(r0)+,x0\ty:(r4)+,y0\n"
       "\trep\t#"
    << n - 1
    << "\n"
       "\tmac\tx0,y0,a\tx:(r0)+,x0\ty:(r4)+,y0\n"
       "\tmacr\tx0,y0,a\t(r1)+\n"
       "\tmove\ta,x:(r2)+\n"
       "fir_end\n"
       "done\tjmp\tdone\n";
  return s.str();
}

TEST(DspPrograms, FirFilter) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  // A fixed seed, so a failing case comes back with the same samples and coefficients.
  std::mt19937 rng(0xF1);
  for (auto [n, k] : {std::pair{2, 1}, std::pair{5, 9}, std::pair{16, 20}}) {
    SCOPED_TRACE(testing::Message() << n << " taps, " << k << " outputs");
    Program p;
    // The last output reads up to x[n + k - 2]. With at most 36 samples from X:0 the inputs stay
    // clear of the outputs at X:$200.
    std::vector<std::uint32_t> x(n + k), h(n);
    for (auto& v : x) v = rng() % 0x1000000;
    for (auto& v : h) v = rng() % 0x1000000;
    for (int i = 0; i < n + k; ++i) p.dsp().poke(DspSpace::X, static_cast<std::uint16_t>(i), x[i]);
    for (int i = 0; i < n; ++i) p.dsp().poke(DspSpace::Y, static_cast<std::uint16_t>(i), h[i]);
    const auto prog = assemble(fir_source(n, k));
    ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
    p.load(prog);
    p.start(0x100);
    ASSERT_TRUE(p.run()) << "stopped at P:" << std::hex << p.c().pc;
    for (int j = 0; j < k; ++j) {
      std::int64_t acc = 0;
      for (int i = 0; i < n; ++i) {
        // The factor 2 is the DSP's fractional multiply, which shifts the signed product left by
        // one. Half times half: 0x400000 * 0x400000 * 2 is 2^45, whose bits 47 to 24 are 0x200000,
        // a quarter.
        acc += sext24(x[j + i]) * sext24(h[i]) * 2;
        // Shifting up and back by 8 sign-extends from bit 55, as the accumulator would wrap. One
        // product is at most 2^47, so 16 taps reach at most 2^51 and limiting happens at the final
        // store, not during the sum.
        acc = (acc << 8) >> 8;  // 56 bits
      }
      // The order matters: MACR rounds the whole accumulator first, and the move to memory limits
      // the result afterwards.
      EXPECT_EQ(p.dsp().peek(DspSpace::X, static_cast<std::uint16_t>(0x200 + j)), limited24(rounded(acc)))
          << "output " << j;
    }
    EXPECT_EQ(p.c().r[4], 0) << "the modulo buffer wrapped back to its start";
    EXPECT_EQ(p.c().r[1], k);
    EXPECT_EQ(p.c().sp, 0) << "the loop left the stack";
    EXPECT_EQ(p.c().d.sr & 0x8000, 0u) << "LF restored";
    // Five instructions up to and including DO, then per output five plus the n - 1 repeated MACs,
    // then one pass of the final JMP. For 2 taps and 1 output that is 5 + 6 + 1 = 12, for 5 taps
    // and 9 outputs 5 + 81 + 1 = 87.
    EXPECT_EQ(p.c().instructions, 5u + k * (5u + (n - 1)) + 1u) << "REP counts each repetition";
  }
}

// ---- DO in DO with REP --------------------------------------------------------------

std::string nested_source(int outer, int inner, int rep) {
  // LC and LA get marker values first, so that the test can see the loops put them back. The
  // constants are written with #> to force the long form; a short immediate would land in the top
  // byte of X0 or X1. The add of X1 behind the inner loop counts the outer passes and keeps the
  // two loops from ending at the same word.
  std::ostringstream s;
  s << "\torg\tp:$100\n"
       "\tmovec\t#$77,lc\n"
       "\tmovec\t#$1234,la\n"
       "\tclr\ta\n"
       "\tmove\t#>1,x0\n"
       "\tmove\t#>$10,x1\n"
       "\tdo\t#"
    << outer
    << ",outer\n"
       "\tdo\t#"
    << inner
    << ",inner\n"
       "\trep\t#"
    << rep
    << "\n"
       "\tadd\tx0,a\n"
       "\tnop\n"
       "inner\n"
       "\tadd\tx1,a\n"
       "outer\n"
       "\tmove\ta1,x:$300\n"
       "done\tjmp\tdone\n";
  return s.str();
}

TEST(DspPrograms, DoInDoWithRepInside) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  // The sums are 1 + 16 = 17, 60 + 48 = 108 and 1400 + 112 = 1512: one per repetition and 0x10 per
  // outer pass.
  for (auto [outer, inner, rep] : {std::tuple{1, 1, 1}, std::tuple{3, 4, 5}, std::tuple{7, 2, 100}}) {
    SCOPED_TRACE(testing::Message() << outer << " x " << inner << " x rep " << rep);
    Program p;
    const auto prog = assemble(nested_source(outer, inner, rep));
    ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
    p.load(prog);
    p.start(0x100);
    ASSERT_TRUE(p.run()) << "stopped at P:" << std::hex << p.c().pc;
    std::uint32_t sum = 0;
    for (int o = 0; o < outer; ++o) {
      for (int i = 0; i < inner; ++i)
        for (int r = 0; r < rep; ++r) sum += 1;
      sum += 0x10;
    }
    EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x300), sum);
    EXPECT_EQ(p.c().sp, 0);
    EXPECT_EQ(p.c().lc, 0x77) << "LC restored by the loops and by REP";
    EXPECT_EQ(p.c().la, 0x1234) << "LA restored";
    EXPECT_EQ(p.c().d.sr & 0x8000, 0u);
  }
}

// A DO with a count of 0 runs 65536 times, and ENDDO leaves a loop early.
TEST(DspPrograms, DoCountZeroAndEnddo) {
  // The first loop takes its count from R1 = 0. The second has a count of 10 but adds 1 per pass
  // and compares with 3, so on the third pass ENDDO unstacks the loop and the JMP leaves the body;
  // X:$301 would hold 10 if the exit failed.
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  Program p;
  const auto prog = assemble(
      "\torg\tp:$100\n"
      "\tclr\ta\n"
      "\tmove\t#>1,x0\n"
      "\tmove\t#0,r1\n"
      "\tdo\tr1,l1\n"
      "\tadd\tx0,a\n"
      "l1\n"
      "\tmove\ta1,x:$300\n"
      "\tclr\ta\n"
      "\tmove\t#>3,y0\n"
      "\tdo\t#10,l2\n"
      "\tadd\tx0,a\n"
      "\tmove\ta1,b\n"
      "\tcmp\ty0,b\n"
      "\tjne\tl3\n"
      "\tenddo\n"
      "\tjmp\tl2\n"
      "l3\tnop\n"
      "l2\n"
      "\tmove\ta1,x:$301\n"
      "done\tjmp\tdone\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  p.load(prog);
  p.start(0x100);
  // The first loop's body is a single word, so the PC stands still for 65536 passes; the LF test
  // in run() keeps that from being taken for the end.
  ASSERT_TRUE(p.run(2000000)) << "stopped at P:" << std::hex << p.c().pc;
  EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x300), 0x10000u);
  EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x301), 3u);
  EXPECT_EQ(p.c().sp, 0);
  EXPECT_EQ(p.c().d.sr & 0x8000, 0u);
}

// ---- An interrupt-driven host echo --------------------------------------------------

// The host receive interrupt (a long one through P:$20) takes each word
// from HRX and answers its complement through HTX; the main loop waits.
constexpr const char* kEchoSource =
    "\torg\tp:$20\n"
    "\tjsr\techo\n"
    "\torg\tp:$100\n"
    "\tmovep\t#$0c00,x:$ffff\n"
    "\tmovep\t#$0001,x:$ffe8\n"
    "\tandi\t#$fc,mr\n"
    "idle\twait\n"
    "\tjmp\tidle\n"
    "echo\tmovep\tx:$ffeb,a1\n"
    "\tnot\ta\n"
    "\tmove\t(r0)+\n"
    "wt\tjclr\t#1,x:$ffe9,wt\n"
    "\tmovep\ta1,x:$ffeb\n"
    "\trti\n";

// The PC side of the echo. The program enables the host receive interrupt, opens the mask and
// sleeps in WAIT; each word sent must wake it, come back complemented and leave it asleep again.
// R0 counts the passes through the routine.
TEST(DspPrograms, InterruptDrivenHostEcho) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  Program p;
  const auto prog = assemble(kEchoSource);
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  p.load(prog);
  p.start(0x100);
  SimBoard& b = p.b();
  b.outb(DSP_BOOTSRC, 0);
  b.advance_ns(10'000);
  b.inb(HOST_ISR);
  ASSERT_EQ(p.c().mode, CoreMode::wait) << "waiting for the first word";
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    const std::uint32_t w = rng() & 0xFFFFFF;
    // Bit 1 of ISR says the transmit registers can take a word; writing without it could overrun
    // the word before.
    ASSERT_EQ(b.inb(HOST_ISR) & 0x02, 0x02);
    b.outb(HOST_TXH, static_cast<std::uint8_t>(w >> 16));
    b.outb(HOST_TXM, static_cast<std::uint8_t>(w >> 8));
    // The low byte goes last, because writing it is what hands the three bytes to the DSP as one
    // word.
    b.outb(HOST_TXL, static_cast<std::uint8_t>(w));
    b.advance_ns(5'000);
    ASSERT_EQ(b.inb(HOST_ISR) & 0x01, 0x01) << "word " << i;
    const std::uint32_t got = static_cast<std::uint32_t>(b.inb(HOST_TXH)) << 16 |
                              static_cast<std::uint32_t>(b.inb(HOST_TXM)) << 8 | b.inb(HOST_TXL);
    EXPECT_EQ(got, ~w & 0xFFFFFF) << "word " << i;
    // RTI returns behind the WAIT, and the JMP there leads back into it.
    EXPECT_EQ(p.c().mode, CoreMode::wait) << "back in WAIT after RTI";
  }
  // One interrupt per word: a higher count would mean that reading HRX did not withdraw the
  // request.
  EXPECT_EQ(p.c().interrupts, 50u);
  EXPECT_EQ(p.c().last_vector, kVecHostReceive);
  EXPECT_EQ(p.c().r[0], 50);
  EXPECT_EQ(p.c().sp, 0);
  // Bits 9 and 8 of SR are the interrupt mask. The long interrupt raises it on entry, and RTI has
  // to bring back the 0 set by the program's ANDI.
  EXPECT_EQ((p.c().d.sr >> 8) & 3, 0u) << "RTI restored the mask";
}

// A host command the PC posts through CVR runs the routine at its vector;
// masked (HCIE clear) it stays pending, shown to the core in HSR as HCP
// beside HTDE and nothing else.
TEST(DspPrograms, HostCommandAtTheVectorThePcNames) {
  // Two programs in one image. The one at P:$100 opens the mask but leaves HCIE clear, polls HSR
  // for HCP and saves what it saw at X:$300. The one at P:$140 sets HCIE, which lets the waiting
  // command through. The routine at $26 is two plain words without a JSR, which makes it a fast
  // interrupt.
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  Program p;
  const auto prog = assemble(
      "\torg\tp:$26\n"
      "\tmove\t(r1)+\n"
      "\tnop\n"
      "\torg\tp:$100\n"
      "\tmovep\t#$0400,x:$ffff\n"
      "\tandi\t#$fc,mr\n"
      "poll\tjclr\t#2,x:$ffe9,poll\n"
      "\tmovep\tx:$ffe9,x0\n"
      "\tmove\tx0,x:$300\n"
      "loop\tjmp\tloop\n"
      "\torg\tp:$140\n"
      "\tmovep\t#$0004,x:$ffe8\n"
      "l2\tjmp\tl2\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  p.load(prog);
  p.start(0x100);
  SimBoard& b = p.b();
  b.advance_ns(1'000);
  // Bit 7 posts the command and the low five bits hold half the vector address: 0x13 * 2 = 0x26.
  b.outb(HOST_CVR, 0x80 | 0x13);  // vector $26
  b.advance_ns(1'000);
  EXPECT_EQ(b.inb(HOST_CVR) & 0x80, 0x80) << "HCIE clear: pending";
  EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x300), kHsrHtde | kHsrHcp);
  EXPECT_EQ(p.c().r[1], 0);
  // Moves the core to the second piece by hand; the first one ends in an endless jump and would
  // never get there.
  p.c().pc = 0x140;
  b.advance_ns(1'000);
  EXPECT_EQ(b.inb(HOST_CVR) & 0x80, 0) << "taken: HC clear";
  EXPECT_EQ(p.c().r[1], 1) << "the fast interrupt at $26 ran once";
  EXPECT_EQ(p.c().last_vector, 0x26);
  EXPECT_EQ(p.c().sp, 0) << "a fast interrupt stacks nothing";
}

// A word arriving while REP repeats its instruction waits: the interrupt
// is taken only after the last repetition.
TEST(DspPrograms, RepeatedInstructionIsNotInterrupted) {
  // The routine at $20 stores A1 before it reads HRX, so Y:$10 shows how many adds had run when
  // the interrupt came.
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  Program p;
  const auto prog = assemble(
      "\torg\tp:$20\n"
      "\tmove\ta1,y:<$10\n"
      "\tmovep\tx:$ffeb,x1\n"
      "\torg\tp:$100\n"
      "\tmovep\t#$0c00,x:$ffff\n"
      "\tmovep\t#$0001,x:$ffe8\n"
      "\tclr\ta\n"
      "\tmove\t#>1,x0\n"
      "\tandi\t#$fc,mr\n"
      "\trep\t#100\n"
      "\tadd\tx0,a\n"
      "\tmove\ta1,y:$11\n"
      "done\tjmp\tdone\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  p.load(prog);
  p.start(0x100);
  // Steps into the REP until fewer than 50 repetitions remain, so that the word arrives well
  // inside it. The bound of 1000 steps ends the search if REP never gets there, and the check
  // below then fails.
  for (int i = 0; i < 1000 && !(p.c().rep && p.c().lc < 50); ++i) ASSERT_TRUE(p.dsp().core().step());
  ASSERT_TRUE(p.c().rep) << "in the middle of the repetitions";
  // The word is put directly into the receive register instead of through the host port, which
  // fixes its arrival to this very instruction.
  p.dsp().st().live.hrx = 0x000055;
  p.dsp().st().live.hrx_full = 1;
  ASSERT_TRUE(p.run());
  // An interrupt taken at once would have stored little more than 50.
  EXPECT_EQ(p.dsp().peek(DspSpace::Y, 0x10), 100u) << "the interrupt came after the 100th add";
  EXPECT_EQ(p.dsp().peek(DspSpace::Y, 0x11), 100u);
  EXPECT_EQ(p.c().d.x1, 0x55u);
  EXPECT_EQ(p.c().interrupts, 1u);
}

// Host flags both ways (ICR HF0/HF1 into HSR, HCR HF2/HF3 into ISR) and
// the transmit interrupt: with HTIE set each HTDE runs the routine at $22,
// which sends the next word of a count until it clears HTIE.
TEST(DspPrograms, HostFlagsAndTheTransmitInterrupt) {
  // The program waits for HF0, saves HSR, answers with HF2 and HF3 and then sets HTIE. Since the
  // transmit register is empty at that point, the first interrupt follows at once; later ones have
  // to wait until the PC's reading makes room.
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  Program p;
  const auto prog = assemble(
      "\torg\tp:$22\n"
      "\tjsr\tsend\n"
      "\torg\tp:$100\n"
      "\tmovep\t#$0800,x:$ffff\n"
      "\tandi\t#$fc,mr\n"
      "flags\tjclr\t#3,x:$ffe9,flags\n"
      "\tmovep\tx:$ffe9,x0\n"
      "\tmove\tx0,x:$300\n"
      "\tbset\t#3,x:$ffe8\n"
      "\tbset\t#4,x:$ffe8\n"
      "\tmove\t#>1,x1\n"
      "\tclr\ta\n"
      "\tbset\t#1,x:$ffe8\n"
      "idle\tjmp\tidle\n"
      "send\tadd\tx1,a\n"
      "\tmovep\ta1,x:$ffeb\n"
      "\tmove\t#>5,b\n"
      "\tcmp\ta,b\n"
      "\tjne\tmore\n"
      "\tbclr\t#1,x:$ffe8\n"
      "more\trti\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  p.load(prog);
  p.start(0x100);
  SimBoard& b = p.b();
  b.advance_ns(2'000);
  EXPECT_EQ(b.inb(HOST_ISR) & 0x18, 0) << "HF2 and HF3 clear";
  // Both flags go in one write: the program polls HF0 alone and then reads HSR a single time, so
  // an HF1 set later could be missed.
  b.outb(HOST_ICR, 0x18);  // HF0 and HF1
  b.advance_ns(2'000);
  EXPECT_EQ(b.inb(HOST_ISR) & 0x18, 0x18) << "the program set HF2 and HF3";
  EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x300) & 0x18, 0x18u) << "HSR showed HF0 and HF1";
  for (std::uint32_t want = 1; want <= 5; ++want) {
    b.advance_ns(2'000);
    ASSERT_EQ(b.inb(HOST_ISR) & 0x01, 0x01) << "word " << want;
    const std::uint32_t got = static_cast<std::uint32_t>(b.inb(HOST_TXH)) << 16 |
                              static_cast<std::uint32_t>(b.inb(HOST_TXM)) << 8 | b.inb(HOST_TXL);
    EXPECT_EQ(got, want);
  }
  b.advance_ns(2'000);
  EXPECT_EQ(b.inb(HOST_ISR) & 0x01, 0) << "HTIE cleared after the fifth word";
  // Five words, five interrupts: the routine clears HTIE in the same pass that sends the fifth.
  EXPECT_EQ(p.c().interrupts, 5u);
  EXPECT_EQ(p.c().last_vector, kVecHostTransmit);
}

// With SR's T bit set every instruction raises the trace interrupt.
TEST(DspPrograms, TraceBitRaisesTheTraceInterrupt) {
  // ORI sets bit 5 of MR, which is T, and ANDI with $df clears that bit alone. The vector at $04
  // holds a fast interrupt that counts in R1. The program need not lower the mask, as trace has
  // level 3.
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  Program p;
  const auto prog = assemble(
      "\torg\tp:$04\n"
      "\tmove\t(r1)+\n"
      "\tnop\n"
      "\torg\tp:$100\n"
      "\tori\t#$20,mr\n"
      "\tnop\n"
      "\tnop\n"
      "\tandi\t#$df,mr\n"
      "\tnop\n"
      "done\tjmp\tdone\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  p.load(prog);
  p.start(0x100);
  ASSERT_TRUE(p.run());
  EXPECT_EQ(p.c().r[1], 3) << "after ori and the two nops; T is clear once andi has run";
  EXPECT_EQ(p.c().last_vector, kVecTrace);
}

// ---- A stack overflow ----------------------------------------------------------------

TEST(DspPrograms, StackOverflowTakesTheStackErrorInterrupt) {
  // The routine calls itself without ever returning and R0 counts the entries. The vector at $02
  // holds a JSR, so the interrupt is a long one; its handler saves R0, SP and SR and stops there,
  // as there is no sound stack to return through.
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  Program p;
  const auto prog = assemble(
      "\torg\tp:$02\n"
      "\tjsr\tstkerr\n"
      "\torg\tp:$100\n"
      "\tmove\t#0,r0\n"
      "\tjsr\trec\n"
      "rec\tmove\t(r0)+\n"
      "\tjsr\trec\n"
      "stkerr\tmove\tr0,x:$300\n"
      "\tmovec\tsp,x:$301\n"
      "\tmovec\tsr,x:$302\n"
      "done\tjmp\tdone\n");
  ASSERT_FALSE(prog.empty()) << "a56 did not assemble the program";
  p.load(prog);
  p.start(0x100);
  ASSERT_TRUE(p.run()) << "stopped at P:" << std::hex << p.c().pc;
  // The same in C++: a 15-entry stack; the call that finds it full sets SE
  // and wraps SP to 0, and the interrupt's own call pushes once more.
  int sp = 0, depth = 0;
  // Traced: sp is 1 at depth 1 and both grow together, so the loop ends with sp = 15 and depth =
  // 15, the value expected in R0.
  sp++;  // the first call
  while (true) {
    depth++;  // move (r0)+
    if (sp == 15) break;
    sp++;
  }
  EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x300), static_cast<std::uint32_t>(depth));
  EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x301), 0x10u | 1u) << "SE set, one entry (the interrupt's)";
  EXPECT_EQ(p.dsp().peek(DspSpace::X, 0x302) & 0x300, 0x300u) << "level 3";
  EXPECT_EQ(p.c().last_vector, kVecStackError);
}

// ---- instrset.lod: every instruction alone --------------------------------------------

struct Lod {
  // Words of P memory by address. The map is sorted, so its first key is the start of the program;
  // the test takes start plus size as the end, which holds as long as the addresses have no gaps.
  std::map<std::uint16_t, std::uint32_t> p;
  std::map<std::string, std::uint16_t> symbols;
};

// Reads the text load file token by token and keeps just the P memory words and the symbols. A
// line starting with an underscore opens a section, and that state decides how the following lines
// are read. A file that cannot be opened gives an empty Lod, which the caller's size check
// catches.
Lod read_lod(const std::string& path) {
  Lod lod;
  std::ifstream f(path);
  std::string line, section;
  std::uint16_t at = 0;
  while (std::getline(f, line)) {
    // Load files with DOS line ends leave a carriage return that getline does not remove.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream s(line);
    std::string tok;
    if (!(s >> tok)) continue;
    if (tok[0] == '_') {
      section = tok;
      if (tok == "_DATA") {
        std::string space, addr;
        s >> space >> addr;
        // Data for other memory spaces gets a section name that no branch below handles, so its
        // words are skipped.
        section = space == "P" ? "_DATA P" : "_DATA";
        at = static_cast<std::uint16_t>(std::stoul(addr, nullptr, 16));
      }
      continue;
    }
    if (section == "_DATA P") {
      // The first word of the line is already in tok, hence the do loop. The address runs on over
      // line ends until the next _DATA record sets it anew.
      do lod.p[at++] = static_cast<std::uint32_t>(std::stoul(tok, nullptr, 16));
      while (s >> tok);
    } else if (section == "_SYMBOL") {
      std::string kind, addr;
      s >> kind >> addr;
      lod.symbols[tok] = static_cast<std::uint16_t>(std::stoul(addr, nullptr, 16));
    }
  }
  return lod;
}

// Walks through the file from address to address and runs one step at each instruction. The
// address named by the symbol ILLEGAL is the single place where the illegal-instruction exception
// must appear.
TEST(DspPrograms, EveryInstructionOfInstrsetRunsWithoutTheIllegalInterrupt) {
  const Lod lod = read_lod(std::string(KEL2_REALWORLD_DIR) + "/instrset.lod");
  ASSERT_EQ(lod.p.size(), 1478u) << "one record of 1478 words (1405 instructions)";
  ASSERT_EQ(lod.symbols.count("ILLEGAL"), 1u);
  const std::uint16_t illegal_at = lod.symbols.at("ILLEGAL");
  Program p;
  for (const auto& [a, w] : lod.p) p.dsp().poke(DspSpace::P, a, w);
  p.start(lod.p.begin()->first);
  // A copy of the whole DSP state with the program loaded. Putting it back before each step undoes
  // stores, jumps, stack use and pending exceptions of the instruction before, so the order of the
  // instructions has no effect.
  const auto image = std::make_unique<DspHostState>(p.dsp().st());
  int instructions = 0, illegal = 0;
  const std::uint16_t first = lod.p.begin()->first, end = static_cast<std::uint16_t>(first + lod.p.size());
  for (std::uint16_t a = first; a < end;) {
    p.dsp().st() = *image;
    // Must follow the restore, which brings back the PC of the image.
    p.c().pc = a;
    // The lambda captures nothing and gets the DSP through ctx, so that it can be passed as a
    // plain function pointer.
    const auto fetch = [](void* ctx, std::uint16_t at, int n, std::uint32_t& w) {
      w = static_cast<DspHost*>(ctx)->peek(DspSpace::P, static_cast<std::uint16_t>(at + n));
      return true;
    };
    Dis56 d;
    // The length comes from the disassembler, not from the PC after the step, because a jump or a
    // call would lead away from the next instruction.
    const int len = disasm56(d, a, fetch, &p.dsp());
    const std::string text(d.text());
    ASSERT_TRUE(p.dsp().core().step()) << std::hex << a << " " << text;
    // After a single step the exception is still pending, so the flag is tested rather than the
    // vector.
    const bool took_illegal = (p.c().exc_pending & kExcIllegal) != 0;
    if (a == illegal_at) {
      EXPECT_TRUE(took_illegal) << "ILLEGAL at P:" << std::hex << a;
      ++illegal;
    } else {
      EXPECT_FALSE(took_illegal) << "P:" << std::hex << a << " " << text;
    }
    ++instructions;
    a = static_cast<std::uint16_t>(a + len);
  }
  // Shows that the walk really landed on the ILLEGAL address; a wrong length earlier on could have
  // stepped over it.
  EXPECT_EQ(illegal, 1);
  EXPECT_EQ(instructions, 1405);
}

// ---- dis56, a56 and the core agree -----------------------------------------------------

// Random words through dis56 -S (the one place where the disassembler's
// text becomes a56 source: words a56 would not give back are written as
// dc), a56 gives the same words back, and the core runs each instruction
// alone without the illegal-instruction interrupt.
TEST(DspPrograms, RandomWordsRoundTripThroughDis56A56AndTheCore) {
  ASSERT_TRUE(a56::available()) << "a56 is not installed (Debian package a56; scripts/deps installs it)";
  // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X
  // characters.
  char dir[] = "/tmp/dsp_roundtrip_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  std::mt19937 rng(0x56);
  std::vector<std::uint32_t> words(4000);
  for (auto& w : words) w = rng() & 0xFFFFFF;
  {
    // The inner block closes the file, so that everything is on disk before dis56 reads it.
    std::ofstream f(d + "/r.lod");
    f << "_START R 0000 0000\n_DATA P 0100\n";
    for (std::size_t i = 0; i < words.size(); ++i) {
      char w[8];
      std::snprintf(w, sizeof w, "%06X", words[i]);
      f << w << (i % 8 == 7 ? "\n" : " ");
    }
    f << "\n_END 0100\n";
  }
  const std::string dis = std::string(KEL2_BINARY_DIR) + "/bin/dis56";
  ASSERT_EQ(std::system((dis + " -S " + d + "/r.lod > " + d + "/r.a56").c_str()), 0);
  ASSERT_EQ(std::system(("a56 -o " + d + "/r.out " + d + "/r.a56 > " + d + "/r.lst 2>&1").c_str()), 0);
  std::vector<std::uint32_t> back;
  {
    std::ifstream f(d + "/r.out");
    std::string space, addr, word;
    // The a56 output is read as triples of space, address and word. Addresses are not compared;
    // the words have to match in number and order.
    while (f >> space >> addr >> word)
      if (space == "P") back.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
  }
  ASSERT_EQ(back, words) << "a56 gives the words back";
  // The instruction lines, in order: dc lines are one word each.
  std::vector<std::string> lines;
  {
    std::ifstream f(d + "/r.a56");
    std::string line;
    while (std::getline(f, line))
      if (!line.empty() && line[0] == '\t' && line.rfind("\torg", 0) != 0) lines.push_back(line);
  }
  // Everything needed is in memory by now. When an ASSERT above fails, the test returns before
  // this point and the files stay for inspection.
  std::system(("rm -rf " + d).c_str());
  Program p;
  for (std::size_t i = 0; i < words.size(); ++i)
    p.dsp().poke(DspSpace::P, static_cast<std::uint16_t>(0x100 + i), words[i]);
  p.start(0x100);
  const auto image = std::make_unique<DspHostState>(p.dsp().st());
  std::uint16_t a = 0x100;
  int run = 0;
  for (const std::string& line : lines) {
    const auto fetch = [](void* ctx, std::uint16_t at, int n, std::uint32_t& w) {
      w = static_cast<DspHost*>(ctx)->peek(DspSpace::P, static_cast<std::uint16_t>(at + n));
      return true;
    };
    Dis56 dd;
    const int len = disasm56(dd, a, fetch, &p.dsp());
    // A dc line stands for one data word, so the address moves on by one and the core does not run
    // it.
    if (line.rfind("\tdc\t", 0) == 0) {
      ++a;
      continue;
    }
    p.dsp().st() = *image;
    p.c().pc = a;
    ASSERT_TRUE(p.dsp().core().step()) << line;
    EXPECT_EQ(p.c().exc_pending & kExcIllegal, 0u) << "P:" << std::hex << a << line;
    ++run;
    a = static_cast<std::uint16_t>(a + len);
  }
  // The lines and the disassembler's lengths advance together; one disagreement about a length
  // would make the walk miss 0x100 + 4000 = 0x10A0.
  EXPECT_EQ(a, 0x100 + words.size()) << "the source lines cover every word";
  // Guards against a disassembler that writes nearly everything as dc, with which the round trip
  // would pass while the core ran next to nothing.
  EXPECT_GT(run, 2000) << "most random words are instructions";
}

}  // namespace kel2::sim::dsp_programs_test
