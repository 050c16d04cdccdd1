// Name tables of the DSP56000 disassembler: register, condition and
// mnemonic names, indexed by instruction fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// Register names of the operand fields.
extern const std::array<Name56, 5> DD;    // x0 x1 y0 y1, then ???
extern const std::array<Name56, 9> DDD;   // accumulator parts a0 .. b
extern const std::array<Name56, 9> TTT;   // address registers r0 .. r7
extern const std::array<Name56, 9> NNN;   // offset registers n0 .. n7
extern const std::array<Name56, 9> FFF;   // modifier registers m0 .. m7
extern const std::array<Name56, 9> GGG;   // program controller registers
extern const std::array<Name56, 16> CCCC; // condition codes
extern const std::array<Name56, 4> QQ;    // multiply-with-immediate source
extern const std::array<Name56, 4> JJ;    // div source
extern const std::array<Name56, 8> JJJ1;  // data ALU / Tcc source
extern const std::array<char, 10> DESTAB3;     // 'a' at index 0, 'b' at index 8
extern const std::array<Name56, 4> EEf;   // andi/ori destination
extern const std::array<Name56, 16> ABTAB; // bit manipulation and bit-test jumps

// Data ALU operations of the parallel-move instructions.
extern const std::array<Name56, 8> KKK0;
extern const std::array<int, 8> lKK0;  // 1: two operands, 0: destination only
extern const std::array<Name56, 8> KKK1;
extern const std::array<int, 8> lKK1;
extern const std::array<Name56, 8> KKK2;
extern const std::array<Name56, 8> KKK3;
extern const std::array<int, 8> lKK2;  // for KKK2 and KKK3
extern const std::array<Name56, 8> KKK4;
extern const std::array<Name56, 4> MKK;   // multiply mnemonics
extern const std::array<Name56, 8> QQQ;   // multiply operand pairs

// Registers of the data moves.
extern const std::array<Name56, 4> MFF1;  // X bus register
extern const std::array<Name56, 4> MFF2;  // Y bus register
extern const std::array<Name56, 9> LLL;   // long (L memory) registers

}  // namespace kel2
