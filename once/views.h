// The OnCE library's register views for a debugger: a saved register set
// with the stopped instruction, one register (or register pair) by name,
// and setting one by name.  Built on the register access of once/access.h;
// messages go to standard error.
//
// Names.  A name is lowered in place, then looked up as a whole entry of
// regnam1 (three characters an entry, padded with blanks: offset k names
// code k / 3 + 4, x0 .. m7) or else of regnam2 (four characters an entry:
// code k / 4 + 57, sr .. lc).  A piece of the tables that is not a whole
// entry ("0 x", "1 y", "r", "mr") is no register, nor is a name with a
// blank in it.  The one-letter names a,
// b, x and y stand for the pairs A2:A1:A0, B2:B1:B0, X1:X0 and Y1:Y0.
//
// The system stack.  Reading ssh pops the stack, so looking at it would
// make the halted program return to the wrong place: OnCEgetregn of ssh
// pushes the value straight back, and OnCEputregn of ssh pops the old top
// before it pushes the new one (checking by a read that it pushes back).
// SP and the rest of the stack stay as they were; on an empty stack
// (SP pointer 0) getregn writes SP back after its pop and push, and putregn
// pushes the value as the stack's only entry.
//
// Read-back.  OnCEputregn compares the value read back in the register's
// width: a2 and b2 read sign-extended, so only their 8 bits count; a value
// wider than the register still fails.
//
//     std::string name = "R3";
//     OnCEgetregn(name, stdout);          // "r3 =0012", name now "r3"
//     OnCEputregn(name = "a", 0x800000);  // a2 ff, a1 800000, a0 0
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "once/debugrun.h"

namespace kel2 {

inline constexpr std::string_view regnam1 =
    "x0 x1 y0 y1 a0 b0 a2 b2 a1 b1 a  b  r0 r1 r2 r3 r4 r5 r6 r7 n0 n1 n2 n3 n4 n5 n6 n7 m0 m1 m2 m3 m4 m5 m6 m7 ";
inline constexpr std::string_view regnam2 = "sr  omr sp  ssh ssl la  lc  ";
inline constexpr std::string_view dline = "-------------------------------------------------------------------";

// A register found by name: its code and its table entry (padded).
struct RegName {
  int code;
  std::string_view entry;
};
// The whole table entry `name` (already lower case) is, if any.
std::optional<RegName> find_regname(std::string_view name);

// Prints r and o to fe (the trace counter read live), then the instruction
// at o's decode address from o's saved pipeline words; returns disasm56's
// result (1 or 2).
int OnCEshowallreg(const DSPregs& r, const OnCEregs& o, std::FILE* fe);
// Prints one register or pair read live to fe: "r3 =0012", "x0 =123456",
// "A = ff:800000:000000".  0, or -1 for a name not in the tables
// ("Bad register: %s").
int OnCEgetregn(std::string& p, std::FILE* fe);
// Sets one register, or A or B from a 24-bit value (a2/b2 from its sign,
// a0/b0 0); x and y are refused with "Can change only X/Y0,X/Y1" and 0.
// 0 set; -1 for a name not in the tables, a value that does not read back
// ("Register not correctly set: %06lx" with the value read, in the
// register's width), or (A, B) a write that timed out.
int OnCEputregn(std::string& p, std::uint32_t v);

}  // namespace kel2
