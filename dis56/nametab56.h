// Name tables of the DSP56000 disassembler: register, condition and
// mnemonic names, indexed by instruction fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kel2 {

// A name of at most 7 characters in a fixed slot of 8 (zero-filled after
// the name), so it is copied whole, without a loop over its characters.
struct Name56 {
  std::array<char, 8> text{};
  std::uint8_t len = 0;
  constexpr Name56(const char* s) {  // NOLINT: names are written as literals
    while (s[len] != '\0' && len < 7) {
      text[len] = s[len];
      ++len;
    }
  }
  constexpr const char* c_str() const { return text.data(); }
  constexpr operator const char*() const { return text.data(); }  // NOLINT
};

inline constexpr Name56 kNoName = "???";

// Looks up entry i of a name table; an index past the end gives "???", so
// no instruction word can read outside a table.
template <std::size_t N>
const Name56& NameAt(const std::array<Name56, N>& table, unsigned i) {
  return i < N ? table[i] : kNoName;
}
template <std::size_t N>
const char* NameAt(const std::array<const char*, N>& table, unsigned i) {
  return i < N ? table[i] : "???";
}

// The same table in fixed slots.
template <std::size_t N>
constexpr std::array<Name56, N> Names56(const std::array<const char*, N>& table) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) { return std::array<Name56, N>{Name56(table[I])...}; }
  (std::make_index_sequence<N>{});
}

// The tables, indexed by instruction fields.  Every name is at most seven
// characters.
inline constexpr std::array<const char*, 5> DD = {"x0", "x1", "y0", "y1", "???"};  // x0 x1 y0 y1, then ???
inline constexpr std::array<const char*, 9> DDD = {"a0", "b0", "a2", "b2", "a1",
                                                   "b1", "a",  "b",  "???"};  // accumulator parts a0 .. b
inline constexpr std::array<const char*, 9> TTT = {"r0", "r1", "r2", "r3", "r4",
                                                   "r5", "r6", "r7", "???"};  // address registers r0 .. r7
inline constexpr std::array<const char*, 9> NNN = {"n0", "n1", "n2", "n3", "n4",
                                                   "n5", "n6", "n7", "???"};  // offset registers n0 .. n7
inline constexpr std::array<const char*, 9> FFF = {"m0", "m1", "m2", "m3", "m4",
                                                   "m5", "m6", "m7", "???"};  // modifier registers m0 .. m7
inline constexpr std::array<const char*, 9> GGG = {"???", "sr", "omr", "sp", "ssh",
                                                   "ssl", "la", "lc",  "???"};  // program controller registers
inline constexpr std::array<const char*, 16> CCCC = {"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt", "cs",
                                                     "lt", "eq", "mi", "nr", "es", "ls", "le"};  // condition codes
inline constexpr std::array<const char*, 4> QQ = {"y1", "x0", "y0", "x1"};  // multiply-with-immediate source
inline constexpr std::array<const char*, 4> JJ = {"x0", "y0", "x1", "y1"};  // div source
inline constexpr std::array<const char*, 8> JJJ1 = {"ab", "ab", "X",  "Y",
                                                    "x0", "y0", "x1", "y1"};  // data ALU / Tcc source
inline constexpr std::array<char, 10> DESTAB3 = {'a', '?', '?', '?', '?',
                                                 '?', '?', '?', 'b', '\0'};     // 'a' at index 0, 'b' at index 8
inline constexpr std::array<const char*, 4> EEf = {"mr", "ccr", "omr", "???"};  // andi/ori destination
inline constexpr std::array<const char*, 16> ABTAB = {
    "", "", "bclr", "bset", "jclr",  "jset",  "jclr",  "jset",
    "", "", "bchg", "btst", "jsclr", "jsset", "jsclr", "jsset"};  // bit manipulation and bit-test jumps
inline constexpr std::array<const char*, 8> KKK0 = {"move", "tfr", "addr", "tst", "???", "cmp", "subr", "cmpm"};
inline constexpr std::array<int, 8> lKK0 = {1, 1, 1, 0, 0, 1, 1, 1};  // 1: two operands, 0: destination only
inline constexpr std::array<const char*, 8> KKK1 = {"add", "rnd", "addl", "clr", "sub", "???", "subl", "not"};
inline constexpr std::array<int, 8> lKK1 = {1, 0, 1, 0, 1, 0, 1, 0};
inline constexpr std::array<const char*, 8> KKK2 = {"add", "adc", "asr", "lsr", "sub", "sbc", "abs", "ror"};
inline constexpr std::array<const char*, 8> KKK3 = {"add", "adc", "asl", "lsl", "sub", "sbc", "neg", "rol"};
inline constexpr std::array<int, 8> lKK2 = {1, 1, 0, 0, 1, 1, 0, 0};  // for KKK2 and KKK3
inline constexpr std::array<const char*, 8> KKK4 = {"add", "tfr", "or", "eor", "sub", "cmp", "and", "cmpm"};
inline constexpr std::array<const char*, 4> MKK = {"mpy", "mpyr", "mac", "macr"};  // multiply mnemonics
inline constexpr std::array<const char*, 8> QQQ = {"x0,x0", "y0,y0", "x1,x0", "y1,y0",
                                                   "x0,y1", "y0,x0", "x1,y0", "y1,x1"};  // multiply operand pairs
inline constexpr std::array<const char*, 4> MFF1 = {"x0", "x1", "a", "b"};               // X bus register
inline constexpr std::array<const char*, 4> MFF2 = {"y0", "y1", "a", "b"};               // Y bus register
inline constexpr std::array<const char*, 9> LLL = {"a10", "b10", "X",  "Y",  "a",
                                                   "b",   "ab",  "ba", "???"};  // long (L memory) registers

// The name tables in fixed slots, as the decoders copy them.
namespace n56 {
inline constexpr std::array<Name56, 5> DD = Names56(kel2::DD);
inline constexpr std::array<Name56, 9> DDD = Names56(kel2::DDD);
inline constexpr std::array<Name56, 9> TTT = Names56(kel2::TTT);
inline constexpr std::array<Name56, 9> NNN = Names56(kel2::NNN);
inline constexpr std::array<Name56, 9> FFF = Names56(kel2::FFF);
inline constexpr std::array<Name56, 9> GGG = Names56(kel2::GGG);
inline constexpr std::array<Name56, 16> CCCC = Names56(kel2::CCCC);
inline constexpr std::array<Name56, 4> QQ = Names56(kel2::QQ);
inline constexpr std::array<Name56, 4> JJ = Names56(kel2::JJ);
inline constexpr std::array<Name56, 8> JJJ1 = Names56(kel2::JJJ1);
inline constexpr std::array<Name56, 4> EEf = Names56(kel2::EEf);
inline constexpr std::array<Name56, 16> ABTAB = Names56(kel2::ABTAB);
inline constexpr std::array<Name56, 8> KKK0 = Names56(kel2::KKK0);
inline constexpr std::array<Name56, 8> KKK1 = Names56(kel2::KKK1);
inline constexpr std::array<Name56, 8> KKK2 = Names56(kel2::KKK2);
inline constexpr std::array<Name56, 8> KKK3 = Names56(kel2::KKK3);
inline constexpr std::array<Name56, 8> KKK4 = Names56(kel2::KKK4);
inline constexpr std::array<Name56, 4> MKK = Names56(kel2::MKK);
inline constexpr std::array<Name56, 8> QQQ = Names56(kel2::QQQ);
inline constexpr std::array<Name56, 4> MFF1 = Names56(kel2::MFF1);
inline constexpr std::array<Name56, 4> MFF2 = Names56(kel2::MFF2);
inline constexpr std::array<Name56, 9> LLL = Names56(kel2::LLL);
}  // namespace n56

}  // namespace kel2
