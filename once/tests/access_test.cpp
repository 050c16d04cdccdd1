// Register and memory access through OnCE on the simulated board: the words
// fed and their order (the OnCE controller's transfer log), and every
// result checked against the core's registers and memories directly.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/lodfile.h"
#include "once/access.h"
#include "once/oncecmd.h"
#include "once_fixture.h"
#include "sim/models/dsp_host.h"

namespace kel2 {
namespace {

using sim::DspSpace;
using sim::OnceLogEntry;
using test::OnceBoard;

using Log = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The transfers since `from` (a log count), as (command, word) pairs.
struct Transfers {
  // Notes the controller's running transfer count, so the window opens where the object is built;
  // build it after the halt and right before the operation under test.
  explicit Transfers(OnceBoard& ob) : ob_(ob), from_(ob.board().state().once.live.log_count) {}
  Log since() {
    // The difference of two counts says how many of the newest log entries belong to this window.
    // from_ is never moved, so a second call returns the earlier transfers again.
    const std::uint32_t n = ob_.board().state().once.live.log_count - from_;
    const auto all = ob_.transfers();
    EXPECT_LE(n, all.size()) << "more transfers than the controller keeps";
    Log out;
    // Walks the last n entries of the log, oldest first. The clamp keeps the start index from
    // going below zero when more transfers were made than the log still holds; the expectation
    // above has by then marked the test as failed.
    for (std::size_t i = all.size() - std::min<std::size_t>(n, all.size()); i < all.size(); ++i)
      out.emplace_back(all[i].command, all[i].word);
    return out;
  }
  // Uses the counter alone, so unlike since() it is not limited by how many entries the log keeps.
  std::uint32_t count() const { return ob_.board().state().once.live.log_count - from_; }

 private:
  OnceBoard& ob_;
  std::uint32_t from_;
};

// These three are 0x08C03C with the register code placed from bit 8 up: m0 is code 32 (0x20),
// giving 0x08E03C, r0 is code 16 and x0 is code 4.
constexpr std::uint32_t kMovepM0 = 0x08E03C;  // m0 -> X:$FFFC
constexpr std::uint32_t kMovepR0 = 0x08D03C;
constexpr std::uint32_t kMovepX0 = 0x08C43C;

// Looks into the simulated memory without going through OnCE, so a mistake shared by OnCErmem and
// OnCEwmem cannot hide itself. The address is cut to 16 bits.
std::uint32_t peek(OnceBoard& ob, DspSpace s, std::uint32_t a) {
  return ob.board().dsp().peek(s, static_cast<std::uint16_t>(a));
}

TEST(OnceAccess, WriteRegisterFeedsTheImmediateMoveAndSetsTheCore) {
  struct Case {
    int code;
    std::uint32_t first_word;
    std::uint32_t value;
  };
  // The first word depends on the code. Up to 31 its top byte is 0x40 plus the code's upper two
  // bits in bits 4-5 and its lower three in bits 0-2: code 23 is 2 and 7, so 0x67F400. From 32 on
  // the code is added to 0x05F400: 57 is 0x39, so 0x05F439.
  const Case cases[] = {
      {4, 0x44F400, 0x123456},  {5, 0x45F400, 0x654321},  {7, 0x47F400, 0x00ABCD},  {8, 0x50F400, 0x111111},
      {9, 0x51F400, 0x222222},  {12, 0x54F400, 0x345678}, {13, 0x55F400, 0x7A7A7A}, {16, 0x60F400, 0x001234},
      {23, 0x67F400, 0x00FEDC}, {24, 0x70F400, 0x000042}, {31, 0x77F400, 0x000777}, {32, 0x05F420, 0x000003},
      {35, 0x05F423, 0x0000FF}, {39, 0x05F427, 0x000100}, {57, 0x05F439, 0x000300}, {62, 0x05F43E, 0x000456},
      {63, 0x05F43F, 0x000789},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A new board for each code keeps a value written by one case from being mistaken for the
    // result of the next.
    OnceBoard ob;
    ob.halt_idle();
    Transfers t(ob);
    EXPECT_EQ(OnCEwreg(c.code, c.value), 0);
    // Both words go to register 9. The opcode is sent with 0x09, GO clear, so nothing runs yet;
    // the immediate is sent with 0x49, whose GO bit starts the completed instruction.
    EXPECT_EQ(t.since(), (Log{{0x09, c.first_word}, {0x49, c.value}}));
    std::uint32_t v = 0;
    // read_reg asks the core itself. The assertion stops here on a code it does not take, before v
    // is compared while still holding its initial zero.
    ASSERT_TRUE(ob.board().dsp().core().read_reg(c.code, v));
    EXPECT_EQ(v, c.value);
  }
}

TEST(OnceAccess, ReadRegisterFeedsTheMovepAndReadsTheGlobalDataBus) {
  OnceBoard ob;
  ob.halt_idle();
  auto& c = ob.core();
  c.d.x0 = 0x102030;
  c.d.y1 = 0xA0B0C0;
  // The accumulator is one 56-bit value here: a2 is 00, a1 is 123456 and a0 is 654321, read below
  // as codes 10, 12 and 8.
  c.d.a = 0x00'123456'654321;
  c.r[5] = 0x1555;
  c.n[2] = 0x0222;
  c.m[7] = 0x0007;
  c.la = 0x0ABC;
  c.omr = 0x03;
  struct Case {
    int code;
    std::uint32_t expect;
  };
  const Case cases[] = {{4, 0x102030}, {7, 0xA0B0C0}, {12, 0x123456}, {8, 0x654321}, {10, 0x000000},
                        {21, 0x1555},  {26, 0x0222},  {39, 0x0007},   {62, 0x0ABC},  {58, 0x03}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    Transfers t(ob);
    EXPECT_EQ(OnCErreg(k.code), k.expect);
    // One fed instruction and one read per register. Code 21 (0x15) gives 0x08D53C; command 0x88
    // is the read bit with register 8, where the move left its value.
    EXPECT_EQ(t.since(), (Log{{0x49, 0x08C03C | static_cast<std::uint32_t>(k.code) << 8}, {0x88, k.expect}}));
  }
  // a2 reads sign-extended.
  c.d.a = -(std::int64_t{1} << 47);  // ff:800000:000000
  // The eight bits of a2 are FF here, and the read widens them to a full 24-bit word instead of
  // returning 0x0000FF.
  EXPECT_EQ(OnCErreg(10), 0xFFFFFFu);
}

// The memory read of three X words at 0x0100: after the m0 read, exactly
// the transfers listed in once/access.h, in that order.
TEST(OnceAccess, ReadThreeXWordsMakesTheListedTransfers) {
  OnceBoard ob;
  ob.halt_idle();
  // A recognisable r0 shows in the log both when it is saved and when it is put back, since the
  // read uses r0 as its address pointer.
  ob.core().r[0] = 0x0777;
  for (std::uint16_t i = 0; i < 3; ++i) ob.board().dsp().poke(DspSpace::X, 0x100 + i, 0xAB0000 + i);
  Transfers t(ob);
  std::array<std::uint32_t, 3> buf{};
  ASSERT_EQ(OnCErmem('x', 0x0100, 3, buf), 0);
  EXPECT_EQ(buf, (std::array<std::uint32_t, 3>{0xAB0000, 0xAB0001, 0xAB0002}));
  // m0 reads as FFFF, already linear, so it is not written. The move 0x08D8BC is fed once for the
  // first word; 0x5F, with GO set and no data word (logged as 0), runs it again for each further
  // word. Fourteen transfers result: four to save, two to load r0, six for three words, two to
  // restore.
  EXPECT_EQ(t.since(), (Log{{0x49, kMovepM0},
                            {0x88, 0xFFFF},
                            {0x49, kMovepR0},
                            {0x88, 0x0777},
                            {0x09, 0x60F400},
                            {0x49, 0x000100},
                            {0x49, 0x08D8BC},
                            {0x88, 0xAB0000},
                            {0x5F, 0},
                            {0x88, 0xAB0001},
                            {0x5F, 0},
                            {0x88, 0xAB0002},
                            {0x09, 0x60F400},
                            {0x49, 0x0777}}));
  EXPECT_EQ(ob.core().r[0], 0x0777);
}

TEST(OnceAccess, RefusedSpacesAndEmptyCountsMakeNoTransfer) {
  OnceBoard ob;
  ob.halt_idle();
  std::array<std::uint32_t, 4> buf{};
  // The three operations take different arguments, so captureless lambdas give them one signature
  // that fits a plain function pointer. The fill ignores the buffer.
  struct Case {
    const char* what;
    int (*op)(char, int, std::span<std::uint32_t>);
    char space;
    int n;
    int result;
  };
  auto rd = [](char s, int n, std::span<std::uint32_t> b) { return OnCErmem(s, 0x10, n, b); };
  auto wr = [](char s, int n, std::span<std::uint32_t> b) { return OnCEwmem(s, 0x10, n, b); };
  auto fl = [](char s, int n, std::span<std::uint32_t>) { return OnCEfillmem(s, 0x10, n, 5); };
  // Space letters must be lower case. A count of zero succeeds before the space is looked at,
  // which is why 'q' with n=0 gives 0 while 'X' with n=3 gives 1. A count of 5 exceeds the
  // four-word buffer and is refused whole, not shortened.
  const Case cases[] = {
      {"read X", rd, 'X', 3, 1},
      {"read P", rd, 'P', 3, 1},
      {"read l", rd, 'l', 3, 1},
      {"read n=0", rd, 'x', 0, 0},
      {"read n=0 bad space", rd, 'q', 0, 0},
      {"read beyond buffer", rd, 'x', 5, 1},
      {"read negative", rd, 'x', -1, 1},
      {"write Y", wr, 'Y', 2, 1},
      {"write n=0", wr, 'y', 0, 0},
      {"write beyond buffer", wr, 'p', 5, 1},
      {"fill X", fl, 'X', 2, 1},
      {"fill n=0", fl, 'p', 0, 0},
      {"fill negative", fl, 'p', -3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Transfers t(ob);
    test::CapturedTrace trace;
    EXPECT_EQ(c.op(c.space, c.n, buf), c.result);
    // Refusal has to come before the scratch registers are saved; otherwise m0, r0 and x0 reads
    // would already show in the count.
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(trace.text(), "");
  }
}

TEST(OnceAccess, GetAllRegistersReadsTheMaskedOnesInOrder) {
  OnceBoard ob;
  ob.halt_idle();
  auto& c = ob.core();
  // Each register gets a value that names its bank and index, such as 0x2005 for n5, so swapped
  // banks or indexes fail the comparison further down.
  for (int i = 0; i < 8; ++i) {
    c.r[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x1000 + i);
    c.n[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x2000 + i);
    c.m[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x3000 + i);
  }
  struct Case {
    std::uint32_t mask;
    std::vector<std::uint32_t> codes;
  };
  // One mask bit can select several registers: bit 10 takes r0, n0 and m0 (codes 16, 24, 32) and
  // bit 17 takes r7, n7 and m7. Bits 21, 22 and 25-31 select nothing. Accumulator parts come in
  // the order 2, 1, 0, hence 10, 12, 8 for a.
  const Case cases[] = {
      {0x00000400, {16, 24, 32}},         {0x00600000, {}},           {0xFE000000, {}},
      {0x00020000, {23, 31, 39}},         {0x0000000F, {4, 5, 6, 7}}, {0x000003F0, {10, 12, 8, 11, 13, 9}},
      {0x019C0000, {57, 58, 62, 63, 59}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mask);
    DSPregs r{};
    Transfers t(ob);
    EXPECT_EQ(OnCEgetallreg(r, k.mask), 0);
    // Only the 0x49 feeds are kept, because the 0x88 reads between them carry register values and
    // say nothing about the order of selection.
    Log feeds;
    for (auto [cmd, word] : t.since())
      if (cmd == 0x49) feeds.emplace_back(cmd, word);
    Log expect;
    for (std::uint32_t code : k.codes) expect.emplace_back(0x49, 0x08C03C | code << 8);
    EXPECT_EQ(feeds, expect);
  }
  // Every register, against the core.
  c.d.x0 = 0x000010;
  c.d.x1 = 0x000011;
  c.d.y0 = 0x000020;
  c.d.y1 = 0x000021;
  c.d.a = 0x00'0A0A0A'0B0B0B;
  // b is negative and a positive, so the two extension bytes differ: A2 must come back as 00 and
  // B2 as FF. B2 is compared as a byte, not as the sign-extended FFFFFF that OnCErreg gives.
  c.d.b = static_cast<std::int64_t>(0xFFFF'C0C0C0'D0D0D0ull);
  c.d.sr = 0x0300;
  c.la = 0x1234;
  c.lc = 0x0042;
  DSPregs r{};
  ASSERT_EQ(OnCEgetallreg(r, kAllRegisters), 0);
  EXPECT_EQ(r.X0, 0x10u);
  EXPECT_EQ(r.X1, 0x11u);
  EXPECT_EQ(r.Y0, 0x20u);
  EXPECT_EQ(r.Y1, 0x21u);
  EXPECT_EQ(r.A2, 0x00);
  EXPECT_EQ(r.A1, 0x0A0A0Au);
  EXPECT_EQ(r.A0, 0x0B0B0Bu);
  EXPECT_EQ(r.B2, 0xFF);
  EXPECT_EQ(r.B1, 0xC0C0C0u);
  EXPECT_EQ(r.B0, 0xD0D0D0u);
  EXPECT_EQ(r.R, c.r);
  EXPECT_EQ(r.N, c.n);
  EXPECT_EQ(r.M, c.m);
  EXPECT_EQ(r.SR, c.d.sr);
  EXPECT_EQ(r.OMR, c.omr);
  EXPECT_EQ(r.SP, c.sp);
  EXPECT_EQ(r.LA, 0x1234);
  EXPECT_EQ(r.LC, 0x0042);
}

TEST(OnceAccess, FillFeedsTheStoreOnceAndRepeatsIt) {
  OnceBoard ob;
  ob.halt_idle();
  ob.core().r[0] = 0x0033;
  ob.core().d.x0 = 0x444444;
  // The pattern covers two words below the filled range and three above it, so a fill that starts
  // early or runs long overwrites a 777777.
  for (std::uint16_t a = 0x3E; a < 0x48; ++a) ob.board().dsp().poke(DspSpace::Y, a, 0x777777);
  Transfers t(ob);
  ASSERT_EQ(OnCEfillmem('y', 0x40, 5, 0xC0FFEE), 0);
  // The value is loaded into x0 once, since it is the same for every word. The store 0x4C5800 is
  // fed for the first word and 0x5F repeats it four times, making five stores. x0 and then r0 are
  // written back at the end.
  EXPECT_EQ(t.since(), (Log{{0x49, kMovepM0},
                            {0x88, 0xFFFF},
                            {0x49, kMovepR0},
                            {0x88, 0x0033},
                            {0x49, kMovepX0},
                            {0x88, 0x444444},
                            {0x09, 0x60F400},
                            {0x49, 0x000040},
                            {0x09, 0x44F400},
                            {0x49, 0xC0FFEE},
                            {0x49, 0x4C5800},
                            {0x5F, 0},
                            {0x5F, 0},
                            {0x5F, 0},
                            {0x5F, 0},
                            {0x09, 0x44F400},
                            {0x49, 0x444444},
                            {0x09, 0x60F400},
                            {0x49, 0x0033}}));
  // Exactly 0x40 to 0x44 must hold the new value; the neighbours must still hold the pattern.
  for (std::uint16_t a = 0x3E; a < 0x48; ++a)
    EXPECT_EQ(peek(ob, DspSpace::Y, a), a >= 0x40 && a < 0x45 ? 0xC0FFEEu : 0x777777u) << a;
  EXPECT_EQ(ob.core().r[0], 0x0033);
  EXPECT_EQ(ob.core().d.x0, 0x444444u);
}

TEST(OnceAccess, WriteStoresEveryWordThroughX0AndRestoresTheScratch) {
  struct Case {
    char space;
    DspSpace where;
    std::uint32_t store;
    std::uint32_t address;
  };
  // Each space has its own store instruction, and the X, Y and P rows differ in nothing else that
  // the transfer check looks at.
  const Case cases[] = {{'x', DspSpace::X, 0x445800, 0x0010},
                        {'y', DspSpace::Y, 0x4C5800, 0x0200},
                        {'p', DspSpace::P, 0x075884, 0x0080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    OnceBoard ob;
    ob.halt_idle();
    ob.core().r[0] = 0x0101;
    ob.core().d.x0 = 0x0A0B0C;
    // The last word, FFFFFF, is the largest 24-bit value and must pass as ordinary data, distinct
    // from the 32-bit time-out value.
    const std::array<std::uint32_t, 4> words{0x111111, 0x222222, 0x333333, 0xFFFFFF};
    Transfers t(ob);
    ASSERT_EQ(OnCEwmem(c.space, c.address, 4, words), 0);
    const Log log = t.since();
    // m0 read, r0 and x0 saved, r0 loaded, then three transfers per word.
    ASSERT_EQ(log.size(), 2 + 4 + 2 + 3 * 4 + 4u);
    // The eight set-up transfers come first, so word k starts at entry 8 + 3k; word 2 occupies
    // entries 14 to 16. Unlike a fill, x0 must be loaded anew for each word, so the store is fed
    // every time and 0x5F has no place here.
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(log[8 + 3 * k], std::make_pair(0x09u, 0x44F400u));
      EXPECT_EQ(log[9 + 3 * k], std::make_pair(0x49u, words[k]));
      EXPECT_EQ(log[10 + 3 * k], std::make_pair(0x49u, c.store));
    }
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(peek(ob, c.where, c.address + k), words[k]);
    // The words on either side are still zero, so the store neither starts early nor runs past the
    // count.
    EXPECT_EQ(peek(ob, c.where, c.address + 4), 0u);
    EXPECT_EQ(peek(ob, c.where, c.address - 1), 0u);
    EXPECT_EQ(ob.core().r[0], 0x0101);
    EXPECT_EQ(ob.core().d.x0, 0x0A0B0Cu);
    // And read back through OnCE.
    std::array<std::uint32_t, 4> back{};
    ASSERT_EQ(OnCErmem(c.space, c.address, 4, back), 0);
    EXPECT_EQ(back, words);
  }
}

// Modulo and reverse-carry m0 in the halted program: eight consecutive
// words still read and written, and m0 is the program's again afterwards.
TEST(OnceAccess, ModifierM0IsMadeLinearForTheAccessAndRestored) {
  // On the DSP56000 family m0 = 3 means modulo 4, 5 means modulo 6 and 0 means reverse carry. With
  // m0 = 3 an unprotected read from 0x20 would go back to 0x20 after 0x23 and return the first
  // four words twice.
  for (std::uint16_t m0 : {std::uint16_t{3}, std::uint16_t{0}, std::uint16_t{0x0005}}) {
    SCOPED_TRACE(m0);
    OnceBoard ob;
    ob.halt_idle();
    ob.core().m[0] = m0;
    ob.core().r[0] = 0x0004;
    for (std::uint16_t i = 0; i < 8; ++i) ob.board().dsp().poke(DspSpace::X, 0x20 + i, 0x500000 + i);
    std::array<std::uint32_t, 8> got{};
    Transfers t(ob);
    ASSERT_EQ(OnCErmem('x', 0x20, 8, got), 0);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], 0x500000 + i);
    const Log log = t.since();
    // The old modifier is read first, and only because it is not FFFF do entries 2 and 3 write
    // FFFF. This must precede the post-incrementing accesses, or they would step by the program's
    // modifier.
    EXPECT_EQ(log[0], std::make_pair(0x49u, kMovepM0));
    EXPECT_EQ(log[1], std::make_pair(0x88u, std::uint32_t{m0}));
    EXPECT_EQ(log[2], std::make_pair(0x09u, 0x05F420u));
    EXPECT_EQ(log[3], std::make_pair(0x49u, 0xFFFFu));
    // m0 is put back last of all, with the same two-word move that made it linear.
    EXPECT_EQ(log[log.size() - 2], std::make_pair(0x09u, 0x05F420u));
    EXPECT_EQ(log[log.size() - 1], std::make_pair(0x49u, std::uint32_t{m0}));
    EXPECT_EQ(ob.core().m[0], m0);

    std::array<std::uint32_t, 8> words{};
    for (std::uint32_t i = 0; i < 8; ++i) words[i] = 0x0C0000 + i;
    ASSERT_EQ(OnCEwmem('y', 0x60, 8, words), 0);
    // Eight words exceed both modulo lengths, so a pointer that wrapped would leave later words
    // unwritten. The word after the range must still be zero.
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(peek(ob, DspSpace::Y, 0x60 + i), words[i]);
    EXPECT_EQ(peek(ob, DspSpace::Y, 0x68), 0u);
    ASSERT_EQ(OnCEfillmem('p', 0x90, 8, 0x0ABCDE), 0);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(peek(ob, DspSpace::P, 0x90 + i), 0x0ABCDEu);
    EXPECT_EQ(peek(ob, DspSpace::P, 0x98), 0u);
    EXPECT_EQ(ob.core().m[0], m0);
    EXPECT_EQ(ob.core().r[0], 0x0004);
  }
}

// Time-outs are reported, and the operation still makes its transfers to
// the end (the scratch registers are written back).
TEST(OnceAccess, TimedOutTransfersAreReportedAfterTheWholeOperation) {
  {
    SCOPED_TRACE("global data bus reads refused");
    // The simulated controller refuses command 0x88, so every value that should come back over the
    // global data bus times out while writes still work.
    OnceBoard ob({"once_nak=88"});
    ob.halt_idle();
    ob.core().m[0] = 3;
    std::array<std::uint32_t, 4> buf{};
    EXPECT_EQ(OnCErreg(REG_X1), kOnceTimeout);
    EXPECT_EQ(OnCErmem('x', 0x10, 4, buf), kOnceAccessFailed);
    // The buffer receives only 24 bits of the time-out value, which looks like a real FFFFFF.
    // Callers have to go by the return value, not by the words.
    EXPECT_EQ(buf, (std::array<std::uint32_t, 4>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
    // Writing back what a failed read returned would replace the program's modifier with a
    // time-out value, so m0 must keep its 3.
    EXPECT_EQ(ob.core().m[0], 3) << "a failed m0 read leaves m0 alone";
    DSPregs r{};
    EXPECT_EQ(OnCEgetallreg(r, 0x1), kOnceAccessFailed);
    // Here the register field keeps the full 32-bit time-out value, so a failed register can be
    // told from one that holds FFFFFF.
    EXPECT_EQ(r.X1, kOnceTimeout);
    EXPECT_EQ(OnCEgetallreg(r, 0x00600000), 0) << "nothing read, nothing failed";
  }
  {
    SCOPED_TRACE("data words never acknowledged");
    // With this fault the words arrive but are not acknowledged. A failure result therefore does
    // not mean that the DSP is unchanged.
    OnceBoard ob({"once_fault=no_data_ack"});
    ob.halt_idle();
    const std::array<std::uint32_t, 2> words{0x123456, 0x654321};
    EXPECT_EQ(OnCEwreg(REG_X0, 0x000077), 1);
    EXPECT_EQ(ob.core().d.x0, 0x77u) << "the words are still taken";
    EXPECT_EQ(OnCErreg(REG_X0), kOnceTimeout);
    ob.core().r[0] = 0x0055;
    EXPECT_EQ(OnCEwmem('y', 0x30, 2, words), kOnceAccessFailed);
    // Both words are in place although the call failed: the operation goes on past a missing
    // acknowledge instead of stopping at the first one.
    EXPECT_EQ(peek(ob, DspSpace::Y, 0x30), 0x123456u);
    EXPECT_EQ(peek(ob, DspSpace::Y, 0x31), 0x654321u);
    EXPECT_EQ(OnCEfillmem('x', 0x30, 3, 0x000009), kOnceAccessFailed);
    EXPECT_EQ(peek(ob, DspSpace::X, 0x32), 0x9u);
    std::array<std::uint32_t, 2> back{};
    EXPECT_EQ(OnCErmem('y', 0x30, 2, back), kOnceAccessFailed);
  }
  {
    SCOPED_TRACE("a shift engine that never finishes: every operation ends");
    // Each shift wait now runs to its poll limit, so what is tested is that the loops inside every
    // operation are finite and that the failure reaches the caller.
    OnceBoard ob({"once_fault=shift_stuck"});
    ob.halt_idle();
    std::array<std::uint32_t, 4> buf{};
    test::CapturedConsole con;
    EXPECT_EQ(OnCErreg(REG_R0 + 1), kOnceTimeout);
    EXPECT_EQ(OnCEwreg(REG_R0 + 1, 1), 1);
    EXPECT_EQ(OnCErmem('x', 0, 4, buf), kOnceAccessFailed);
    EXPECT_EQ(OnCEwmem('y', 0, 4, buf), kOnceAccessFailed);
    EXPECT_EQ(OnCEfillmem('p', 0, 4, 0), kOnceAccessFailed);
    DSPregs r{};
    EXPECT_EQ(OnCEgetallreg(r, kAllRegisters), kOnceAccessFailed);
    // Only the presence of the message is checked, since how many times it appears depends on how
    // many transfers each operation attempts.
    EXPECT_GT(test::count_lines(con.err(), "OnCE port: shift not done after 10000 polls"), 0);
  }
  {
    SCOPED_TRACE("the repeat command refused");
    OnceBoard ob({"once_nak=5f"});
    ob.halt_idle();
    std::array<std::uint32_t, 2> buf{};
    // A single word needs no repeat, so refusing 0x5F does no harm. From two words on the repeat
    // is used, and both the read and the fill report failure.
    EXPECT_EQ(OnCErmem('p', 0x10, 1, buf), 0);
    EXPECT_EQ(OnCErmem('p', 0x10, 2, buf), kOnceAccessFailed);
    EXPECT_EQ(OnCEfillmem('p', 0x10, 2, 1), kOnceAccessFailed);
  }
}

// A pipeline written back without running it (the latch, then the data bus
// word, both without GO, as a debugger leaving the DSP halted does) is what
// the next stop record reads, and the next fed instruction is fed afresh.
TEST(OnceAccess, FeedingAfterAPipelineWrittenBackWithoutGo) {
  OnceBoard ob;
  ob.halt_idle();
  // Both pipeline words are saved before anything is fed, because feeding an instruction goes
  // through the same registers.
  const std::uint32_t pil = ob.core().opilr, pdb = ob.core().opdbr;
  ob.core().d.x1 = 0x13579B;
  EXPECT_EQ(OnCErreg(REG_X0), 0x1F000Au);
  // Both words are sent with the same command, 0x09, so only their order decides where they end
  // up: the first in the latch, the second on the data bus register. GO is clear in both, so
  // nothing runs.
  ASSERT_EQ(OnCEwdat(0x09, pil, 1), 0);
  ASSERT_EQ(OnCEwdat(0x09, pdb, 1), 0);
  EXPECT_EQ(ob.core().opilr, pil);
  EXPECT_EQ(ob.core().opdbr, pdb);
  EXPECT_EQ(OnCErdat(ONCE_OPILR), pil);
  EXPECT_EQ(OnCErdat(ONCE_OPDBR), pdb);
  // The two words still waiting must not be taken as part of the next instruction. A correct x1
  // here, and a correct y0 after the write, show that they are not.
  EXPECT_EQ(OnCErreg(REG_X1), 0x13579Bu);
  EXPECT_EQ(OnCEwreg(REG_Y0, 0x000321), 0);
  EXPECT_EQ(ob.core().d.y0, 0x321u);
}

// ---- Loading a .lod file through OnCE -------------------------------------

void write_file(const std::string& name, const std::string& text) {
  // Binary mode keeps the text byte for byte, and the temporary stream closes at the end of the
  // statement, so the file is complete before the loader opens it.
  std::ofstream(name, std::ios::binary) << text;
}

TEST(OnceLoad, LowestPAddressSpacesAndProgressLines) {
  struct Case {
    const char* what;
    const char* text;
    int result;
    const char* err;
  };
  // lowestP is the smallest address of a P data record, not the first one seen: 0040 then 0010
  // gives 0010. Fills do not count, so the file with only BLOCKDATA gives FFFF although P:0100 is
  // filled. The L record prints its line but is not stored.
  const Case cases[] = {
      {"P at 0040 and 0010, X at 0000",
       "_START T 0000 0000\n_DATA P 0040\n0C0040\n_DATA X 0000\n000001 000002\n_DATA P 0010\n111111 222222\n_END "
       "0040\n",
       0x0010, "\tblk p:0040 l=1\n\tblk x:0000 l=2\n\tblk p:0010 l=2\nLoaded t.lod at P:0010\n"},
      {"only BLOCKDATA", "_BLOCKDATA P 0100 0004 123456\n_BLOCKDATA y 0020 2 00000F\n", 0xFFFF,
       "\tfill 123456 p:0100 l=4\n\tfill 00000f y:0020 l=2\nLoaded t.lod at P:ffff\n"},
      {"lower-case keywords and an L record dropped", "_data p 0051\n1 2 3\n_DATA L 0010\n010203 040506\n_end\n",
       0x0051, "\tblk p:0051 l=3\n\tblk l:0010 l=2\nLoaded t.lod at P:0051\n"},
      {"lowest P 1", "_DATA P 0001\n00000C\n", 1, "\tblk p:0001 l=1\nLoaded t.lod at P:0001\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedWorkDir wd;
    write_file("t.lod", c.text);
    OnceBoard ob;
    ob.halt_idle();
    // Room for 64 words is more than any record here needs, so each data record gives exactly one
    // progress line.
    std::vector<std::uint32_t> buf(64);
    test::CapturedConsole con;
    EXPECT_EQ(OnCEloadDSP("t.lod", buf), c.result);
    EXPECT_EQ(lowestP, c.result);
    EXPECT_EQ(con.err(), c.err);
    EXPECT_EQ(con.out(), "");
    // Every record against the board, read with the same grammar.
    std::FILE* f = std::fopen("t.lod", "r");
    LodScanner sc(f, "t.lod");
    LodRecord r;
    while (sc.next_record(r)) {
      const char s = r.space_upper();
      // An L record falls through to P in this choice, which does no harm because its words are
      // read but not compared below.
      const DspSpace where = s == 'X' ? DspSpace::X : s == 'Y' ? DspSpace::Y : DspSpace::P;
      if (r.kind == sData) {
        std::uint32_t a = r.address;
        for (std::uint32_t w; sc.next_word(w); ++a) {
          if (s != 'L') {
            EXPECT_EQ(peek(ob, where, a), w) << s << a;
          }
        }
      } else {
        for (std::uint32_t i = 0; i < r.count; ++i) EXPECT_EQ(peek(ob, where, r.address + i), r.value);
      }
    }
    std::fclose(f);
  }
}

TEST(OnceLoad, ExtensionReplacedNameShownAsGivenAndMissingFile) {
  test::ScopedWorkDir wd;
  // Both files exist and load to different addresses, so the result tells which one was opened:
  // 0030 means prog.lod, 0020 would mean prog.abc.
  write_file("prog.lod", "_DATA P 0030\n0A0B0C\n");
  write_file("prog.abc", "_DATA P 0020\n010101\n");
  OnceBoard ob;
  ob.halt_idle();
  std::vector<std::uint32_t> buf(8);
  {
    test::CapturedConsole con;
    EXPECT_EQ(OnCEloadDSP("prog.abc", buf), 0x30);
    // The closing line shows the name as the caller gave it, while the message for a missing file
    // shows the name that was tried, with .lod in place.
    EXPECT_EQ(con.err(), "\tblk p:0030 l=1\nLoaded prog.abc at P:0030\n");
  }
  EXPECT_EQ(peek(ob, DspSpace::P, 0x30), 0x0A0B0Cu);
  EXPECT_EQ(peek(ob, DspSpace::P, 0x20), 0u);
  {
    test::CapturedConsole con;
    EXPECT_EQ(lowestP, 0x30);
    // The result 1 is also what a file whose lowest P address is 0001 returns; lowestP separates
    // the two, being kNoLowestP after a failed open.
    EXPECT_EQ(OnCEloadDSP("gone.x", buf), 1);
    EXPECT_EQ(lowestP, kNoLowestP) << "a failed open leaves no stale lowest address";
    EXPECT_EQ(con.err(), "No file gone.lod\n");
  }
}

TEST(OnceLoad, RecordLongerThanTheBufferGoesInPartsAtConsecutiveAddresses) {
  test::ScopedWorkDir wd;
  std::string text = "_DATA Y 01FE\n";
  // The decimal digits are read back as hexadecimal, so 100003 becomes 0x100003. This matches
  // 0x100000 + i only while i stays below ten.
  for (int i = 0; i < 10; ++i) text += std::to_string(100000 + i) + " ";
  text += "\n_DATA X 0008\n000001 000002 000003 000004\n_DATA P 00C0\n";
  write_file("long.lod", text);
  OnceBoard ob;
  ob.halt_idle();
  std::vector<std::uint32_t> buf(4, 0xDEAD);
  std::vector<std::uint32_t> guard(8, 0xBEEF);
  test::CapturedConsole con;
  // Ten words through four slots go as 4, 4 and 2, at 01FE, 0202 and 0206. The X record fills the
  // buffer exactly and gives no empty part after it. The P record has no words, yet it prints l=0
  // and still sets the lowest address.
  EXPECT_EQ(OnCEloadDSP("long", std::span<std::uint32_t>(buf)), 0xC0);
  EXPECT_EQ(con.err(),
            "\tblk y:01fe l=4\n\tblk y:0202 l=4\n\tblk y:0206 l=2\n\tblk x:0008 l=4\n\tblk p:00c0 l=0\n"
            "Loaded long at P:00c0\n");
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(peek(ob, DspSpace::Y, 0x1FE + i), 0x100000 + i);
  EXPECT_EQ(peek(ob, DspSpace::Y, 0x208), 0u);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(peek(ob, DspSpace::X, 8 + i), i + 1);
  // An empty buffer still loads every word.
  test::CapturedConsole con2;
  std::span<std::uint32_t> none;
  EXPECT_EQ(OnCEloadDSP("long", none), 0xC0);
  // Ten Y lines for ten words: without a buffer the loader falls back to parts of one word each.
  EXPECT_EQ(test::count_lines(con2.err(), "\tblk y:"), 10);
}

TEST(OnceLoad, TimedOutRecordsAreNamedAfterTheirProgressLine) {
  test::ScopedWorkDir wd;
  write_file("f.lod", "_DATA P 0040\n1 2\n_BLOCKDATA X 0010 3 7\n");
  OnceBoard ob({"once_fault=no_data_ack"});
  ob.halt_idle();
  std::vector<std::uint32_t> buf(16);
  test::CapturedConsole con;
  // A failed transfer changes neither the result nor the course of the load: the second record is
  // still sent and the lowest P address is returned. Callers learn of failures from OnCEloadfails,
  // here one for each record.
  EXPECT_EQ(OnCEloadDSP("f", buf), 0x40);
  EXPECT_EQ(con.err(),
            "\tblk p:0040 l=2\nOnCE transfer failed in p:0040\n\tfill 000007 x:0010 l=3\n"
            "OnCE transfer failed in x:0010\nLoaded f at P:0040\n");
  EXPECT_EQ(OnCEloadfails, 2);
}

// Files made by other people's tools, loaded and compared word for word
// with the board's memories.
TEST(OnceLoad, RealWorldLoadFiles) {
  struct Case {
    const char* file;
    int lowest;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> p_words;
    // The default buffer is the full image size; a row gives its own size only to force a record
    // into parts.
    std::size_t buffer = kDspImageWords;
    const char* progress = nullptr;  // the progress lines, when checked
  };
  const Case cases[] = {
      {"mono.lod",
       0x00E0,
       {{0x00E0, {0x448000, 0x568100, 0x200040, 0x560000, 0x560100, 0x00000C, 0x408000}},
        {0x0370,
         {0x0A01EC, 0x000376, 0x0A00E4, 0x000376, 0x0A0064, 0x00000C, 0x0A0044, 0x00000C, 0x408000, 0x20001B,
          0x5F0100, 0x00000C, 0x408000}}}},
      {"sloader.lod", 0x0000, {{0x0000, {0x0AF080, 0x000180}}, {0x0480, {0x08F4B0, 0x000302, 0x08F4B2}}}},
      // One record of 1478 words (1405 instructions) through a buffer of 256: in parts.
      {"instrset.lod",
       0x0200,
       {},
       256,
       "\tblk p:0200 l=100\n\tblk p:0300 l=100\n\tblk p:0400 l=100\n\tblk p:0500 l=100\n"
       "\tblk p:0600 l=100\n\tblk p:0700 l=c6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    OnceBoard ob;
    ob.halt_idle();
    std::vector<std::uint32_t> buf(c.buffer);
    test::CapturedConsole con;
    EXPECT_EQ(OnCEloadDSP(std::string(KEL2_REALWORLD_DIR) + "/" + c.file, buf), c.lowest);
    EXPECT_EQ(OnCEloadfails, 0);
    if (c.progress) {
      // The text is cut at "Loaded" because that line holds the full path, which differs between
      // machines. For instrset.lod, 1478 words make five parts of 256 (hex 100) and a last one of
      // 198 (hex c6).
      EXPECT_EQ(con.err().substr(0, con.err().find("Loaded")), c.progress);
    }
    // These words are fixed in the table, so they check the load without relying on LodScanner,
    // which the comparison after them uses.
    for (const auto& [at, words] : c.p_words)
      for (std::uint32_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(peek(ob, DspSpace::P, at + i), words[i]) << at + i;
    // Every word of the file against the board.
    std::FILE* f = std::fopen((std::string(KEL2_REALWORLD_DIR) + "/" + c.file).c_str(), "r");
    ASSERT_NE(f, nullptr);
    LodScanner sc(f, c.file);
    LodRecord r;
    int words = 0;
    while (sc.next_record(r)) {
      std::uint32_t a = r.address;
      // The address starts at the record's own and moves with each word, and every word is looked
      // up in P memory.
      for (std::uint32_t w; sc.next_word(w); ++a, ++words) EXPECT_EQ(peek(ob, DspSpace::P, a), w) << a;
    }
    std::fclose(f);
    // Without this a scanner that found no records would let the comparison pass without comparing
    // anything.
    EXPECT_GT(words, 0);
    // Loading only feeds instructions to a halted DSP, so it must still be in debug mode at the
    // end.
    EXPECT_EQ(ob.core().mode, sim::CoreMode::debug);
  }
}

}  // namespace
}  // namespace kel2
