// The library's register views on the simulated board: names, output
// lines, the stack and the accumulator extension, checked against the
// core's registers directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "once/access.h"
#include "once/views.h"
#include "once_fixture.h"

namespace kel2 {
namespace {

using test::OnceBoard;

// A stream into memory.
class MemFile {
 public:
  MemFile() : f_(open_memstream(&buf_, &len_)) {}
  // The stream closes first because closing it may still write through buf_ and len_; the buffer
  // open_memstream allocated belongs to the caller, so it is freed afterwards.
  ~MemFile() {
    std::fclose(f_);
    std::free(buf_);
  }
  std::FILE* get() { return f_; }
  std::string text() {
    // buf_ and len_ are only current after a flush. The stream stays open, so a later call returns
    // the earlier text plus whatever was added since.
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  // buf_ and len_ must stay declared ahead of f_: members are initialized in declaration order,
  // and a null set after open_memstream ran could wipe out what it stored.
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* f_;
};

// Writes straight into the simulated core, bypassing the library, so a wrong read in the views
// cannot be hidden by an equally wrong write.
void set_known_registers(sim::DspCoreState& c) {
  c.d.x0 = 0x102030;
  c.d.x1 = 0x405060;
  c.d.y0 = 0x0000AA;
  c.d.y1 = 0xBB0000;
  c.d.a = -(std::int64_t{1} << 47);  // ff:800000:000000
  // The digit groups follow b2, b1 and b0, so the pair view must print 00:123456:789abc.
  c.d.b = 0x00'123456'789ABC;
  c.r[3] = 0x0012;
  c.n[6] = 0x6666;
  c.m[7] = 0x0007;
  c.omr = 0x03;
  c.la = 0x0ABC;
  c.lc = 0x0010;
}

TEST(OnceViews, GetRegisterByName) {
  struct Case {
    const char* name;
    const char* lowered;
    int result;
    const char* out;
    const char* err;
  };
  // a2 alone prints ffffff because it reads sign-extended, while the pair view of A cuts the same
  // part to ff. The refused names are near misses: "0 x" straddles two entries, "mr" is the tail
  // of omr, "a " would match the padded entry for a if blanks were let through, and "omrx" fills
  // four characters without equalling "omr ".
  const Case cases[] = {
      {"R3", "r3", 0, "r3 =0012\n", ""},
      {"omr", "omr", 0, "omr=0003\n", ""},
      {"X0", "x0", 0, "x0 =102030\n", ""},
      {"a2", "a2", 0, "a2 =ffffff\n", ""},
      {"a1", "a1", 0, "a1 =800000\n", ""},
      {"b0", "b0", 0, "b0 =789abc\n", ""},
      {"n6", "n6", 0, "n6 =6666\n", ""},
      {"M7", "m7", 0, "m7 =0007\n", ""},
      {"la", "la", 0, "la =0abc\n", ""},
      {"lc", "lc", 0, "lc =0010\n", ""},
      {"A", "a", 0, "A = ff:800000:000000\n", ""},
      {"b", "b", 0, "B = 00:123456:789abc\n", ""},
      {"x", "x", 0, "X = 405060:102030\n", ""},
      {"Y", "y", 0, "Y = bb0000:0000aa\n", ""},
      {"q", "q", -1, "", "Bad register: q\n"},
      {"R9", "r9", -1, "", "Bad register: r9\n"},
      {"0 x", "0 x", -1, "", "Bad register: 0 x\n"},
      {"1 y", "1 y", -1, "", "Bad register: 1 y\n"},
      {"mr", "mr", -1, "", "Bad register: mr\n"},
      {"r", "r", -1, "", "Bad register: r\n"},
      {"a ", "a ", -1, "", "Bad register: a \n"},
      {"omrx", "omrx", -1, "", "Bad register: omrx\n"},
      {"", "", -1, "", "Bad register: \n"},
  };
  OnceBoard ob;
  ob.halt_idle();
  set_known_registers(ob.core());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    MemFile out;
    test::CapturedConsole con;
    EXPECT_EQ(OnCEgetregn(name, out.get()), c.result);
    // The name comes back lowered even when the lookup fails, as with R9, which is also how the
    // message shows it.
    EXPECT_EQ(name, c.lowered);
    EXPECT_EQ(out.text(), c.out);
    EXPECT_EQ(con.err(), c.err);
  }
}

TEST(OnceViews, PutRegisterByName) {
  struct Case {
    const char* name;
    std::uint32_t value;
    int result;
    const char* err;
    int code;            // register to check on the core, 0: none
    std::uint32_t core;  // its value as a move reads it
  };
  // A value too wide for its register is still written, then reported. With a2 and 0x1FF the core
  // keeps ff and reads ffffff; masked to 8 bits that is 0000ff, which differs from 1ff, so the
  // result is -1. The x and y rows give 0, and codes 4 and 7 (x0 and y1) show that nothing was
  // changed.
  const Case cases[] = {
      {"R3", 0x1234, 0, "", 19, 0x1234},
      {"a2", 0xFF, 0, "", 10, 0xFFFFFF},
      {"B2", 0x7F, 0, "", 11, 0x00007F},
      {"a2", 0x1FF, -1, "Register not correctly set: 0000ff\n", 10, 0xFFFFFF},
      {"r0", 0x12345, -1, "Register not correctly set: 002345\n", 16, 0x2345},
      {"x1", 0xABCDEF, 0, "", 5, 0xABCDEF},
      {"y0", 0x1000000, -1, "Register not correctly set: 000000\n", 6, 0},
      {"sr", 0x0300, 0, "", 57, 0x0300},
      {"lc", 0x0042, 0, "", 63, 0x0042},
      {"Q", 1, -1, "Bad register: q\n", 0, 0},
      {"r8", 1, -1, "Bad register: r8\n", 0, 0},
      {"x", 0x111111, 0, "Can change only X/Y0,X/Y1\n", 4, 0x000000},
      {"y", 0x111111, 0, "Can change only X/Y0,X/Y1\n", 7, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnceBoard ob;
    ob.halt_idle();
    // x0 and y1 start at zero so that the refused x and y rows have a known value to find
    // untouched.
    ob.core().d.x0 = ob.core().d.y1 = 0;
    std::string name = c.name;
    test::CapturedConsole con;
    EXPECT_EQ(OnCEputregn(name, c.value), c.result);
    EXPECT_EQ(con.err(), c.err);
    if (c.code) {
      std::uint32_t v = 0;
      // The core is read directly here, not through OnCErreg, so this check does not depend on the
      // read-back that OnCEputregn itself makes.
      ASSERT_TRUE(ob.board().dsp().core().read_reg(c.code, v));
      EXPECT_EQ(v, c.core);
    }
  }
}

TEST(OnceViews, PutAccumulatorFromA24BitValue) {
  struct Case {
    const char* name;
    std::uint32_t value;
    std::int64_t a, b;
  };
  // Bit 23 of the value decides the extension: 800000 gives ff:800000:000000, which is -(2^47),
  // and 123456 gives a zero a2. For b, ffffff gives ff:ffffff:000000, which is -(2^24). The other
  // accumulator must keep its small starting value.
  const Case cases[] = {
      {"a", 0x800000, -(std::int64_t{1} << 47), 0x7F},
      {"A", 0x123456, 0x00'123456'000000, 0x7F},
      {"b", 0xFFFFFF, 0x55, -(std::int64_t{1} << 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnceBoard ob;
    ob.halt_idle();
    // The target starts with 7f in every byte, so a part that OnCEputregn forgot to write, a0 or
    // b0 above all, would show in the compare.
    ob.core().d.a = c.name[0] == 'b' ? 0x55 : 0x7F'7F7F7F'7F7F7F;
    ob.core().d.b = c.name[0] == 'b' ? 0x7F'7F7F7F'7F7F7F : 0x7F;
    std::string name = c.name;
    EXPECT_EQ(OnCEputregn(name, c.value), 0);
    EXPECT_EQ(ob.core().d.a, c.a);
    EXPECT_EQ(ob.core().d.b, c.b);
  }
}

// Looking at ssh, or setting it, leaves SP and the rest of the stack as
// they were.
TEST(OnceViews, SystemStackHighIsPushedBack) {
  struct Case {
    const char* what;
    std::uint16_t sp;
  };
  // The three depths take different paths: 2 is the ordinary pop and push, 0 is where a pop would
  // underflow, and 15 is where one push too many would overflow.
  for (const Case& c : {Case{"two entries", 2}, Case{"empty", 0}, Case{"full", 15}}) {
    SCOPED_TRACE(c.what);
    OnceBoard ob;
    ob.halt_idle();
    auto& core = ob.core();
    // Every slot gets its own value, such as 0x201 and 0x202 in slot 2, so an entry that moved or
    // was overwritten cannot go unnoticed.
    for (std::size_t i = 0; i < core.ssh.size(); ++i) {
      core.ssh[i] = static_cast<std::uint32_t>(0x100 * i + 1);
      core.ssl[i] = static_cast<std::uint32_t>(0x100 * i + 2);
    }
    core.sp = c.sp;
    // A copy taken before any access; both compares below need the contents as they were.
    const auto ssh = core.ssh;
    std::string name = "SSH";
    MemFile out;
    ASSERT_EQ(OnCEgetregn(name, out.get()), 0);
    char line[32];
    std::snprintf(line, sizeof line, "ssh=%04x\n", static_cast<unsigned>(ssh[c.sp]));
    EXPECT_EQ(out.text(), line);
    EXPECT_EQ(core.sp, c.sp);
    EXPECT_EQ(core.ssh, ssh);

    name = "ssh";
    test::CapturedConsole con;
    EXPECT_EQ(OnCEputregn(name, 0x0ABC), 0);
    EXPECT_EQ(con.err(), "");
    // With SP 0 there is no old top to discard, so the new value lands in slot 1. The checking
    // read pops it and the push after it restores SP to 1.
    if (c.sp == 0) {
      EXPECT_EQ(core.sp, 1) << "on an empty stack the value is pushed";
      EXPECT_EQ(core.ssh[1], 0x0ABCu);
    } else {
      EXPECT_EQ(core.sp, c.sp);
      // Only the top slot may differ: with SP 2, slot 2 goes from 0x201 to 0x0ABC and the other
      // slots stay equal to the copy.
      auto expect = ssh;
      expect[c.sp] = 0x0ABC;
      EXPECT_EQ(core.ssh, expect);
    }
  }
}

TEST(OnceViews, ShowAllRegistersPrintsTheRecordAndTheStoppedInstruction) {
  OnceBoard ob;
  ob.halt_idle();
  // The trace counter is not part of either record; the view reads it from the board, so it has to
  // be planted in the core to appear as TC=000123.
  ob.core().otc = 0x000123;
  DSPregs r{};
  r.X0 = 0x000001;
  r.X1 = 0x000002;
  r.Y0 = 0x000003;
  r.Y1 = 0x000004;
  r.A2 = 0xFF;
  r.A1 = 0x800000;
  r.A0 = 0x000005;
  r.B2 = 0x01;
  r.B1 = 0x000006;
  r.B0 = 0x000007;
  // Each register of the R and N banks has a different value, so a swapped row or column in the
  // printout would fail the compare.
  for (std::size_t i = 0; i < 8; ++i) {
    r.R[i] = static_cast<std::uint16_t>(0x10 + i);
    r.N[i] = static_cast<std::uint16_t>(0x20 + i);
    r.M[i] = 0xFFFF;
  }
  r.SR = 0x0300;
  r.OMR = 0x0002;
  r.SP = 0x0001;
  r.LA = 0x0abc;
  r.LC = 0x0def;
  OnCEregs o{};
  o.SCR = 0x041C00;  // TO, trace mode, breakpoint mode c
  // The address registers carry their address from bit 8 up: 0x004300 prints as 0043.
  o.PABfifo = {0x004300, 0x004400, 0x004500, 0x004300, 0x004400};
  o.PABFR = 0x004500;
  // The decode address, 0044 once shifted, is where the disassembly line must start.
  o.PABDR = 0x004400;
  // PILR and PDBR hold the two words of the jump, which is why the call returns 2.
  o.PILR = 0x0AF080;
  o.PDBR = 0x000040;
  Oregs = {};  // the view shows o's pipeline, not the program's record
  MemFile out;
  EXPECT_EQ(OnCEshowallreg(r, o, out.get()), 2);
  const std::string d(67, '-');
  EXPECT_EQ(out.text(), d + "\n" +
                            "SCR: 041c  Trace=1  Brk mode=c  TC=000123\n"
                            "FIFO: 0043 0044 0045 0043 0044  Fetch=0045  PDB=000040\n"
                            "   X1:X0=   000002:000001\t   Y1:Y0=   000004:000003\n"
                            "A2:A1:A0=ff:800000:000005\tB2:B1:B0=01:000006:000007\n"
                            "   R0=0010  N0=0020  M0=ffff\t   R4=0014  N4=0024  M4=ffff\n"
                            "   R1=0011  N1=0021  M1=ffff\t   R5=0015  N5=0025  M5=ffff\n"
                            "   R2=0012  N2=0022  M2=ffff\t   R6=0016  N6=0026  M6=ffff\n"
                            "   R3=0013  N3=0023  M3=ffff\t   R7=0017  N7=0027  M7=ffff\n"
                            "SR=0300  OMR=0002  SP=0001   LA=0abc  LC=0def\n" +
                            d + "\n" + "0044: 0AF080 000040\tjmp\t>$0040\n");
}

// The views on a board whose global data bus reads are refused: every
// value read shows as -1.
TEST(OnceViews, FailedReadsShowAsMinusOne) {
  OnceBoard ob({"once_nak=88"});
  ob.halt_idle();
  std::string name = "r2";
  MemFile out;
  // A read that fails is not an error to OnCEgetregn: the name was found, so it returns 0 and
  // prints the failure value.
  EXPECT_EQ(OnCEgetregn(name, out.get()), 0);
  name = "x1";
  EXPECT_EQ(OnCEgetregn(name, out.get()), 0);
  // r2 is cut to 16 bits and shows ffff; x1 is printed without a mask, so all 32 bits appear. That
  // makes a failed 24-bit read longer than any real value.
  EXPECT_EQ(out.text(), "r2 =ffff\nx1 =ffffffff\n");
  test::CapturedConsole con;
  name = "n1";
  // The write succeeds but cannot be confirmed, and that alone makes the result -1. The message
  // shows the failure value unmasked, as ffffffff.
  EXPECT_EQ(OnCEputregn(name, 5), -1);
  EXPECT_EQ(con.err(), "Register not correctly set: ffffffff\n");
  EXPECT_EQ(ob.core().n[1], 5) << "the write itself went through";
}

}  // namespace
}  // namespace kel2
