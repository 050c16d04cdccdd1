// DSP56000 disassembler: one instruction (one or two program words) to one
// line of assembler text.
//
// disasm56(a, F, ctx, fd) writes to fd
//     "AAAA: WWWWWW\t\ttext\n"          for a one-word instruction
//     "AAAA: WWWWWW eeeeee\ttext\n"     for one with an extension word
// and returns the number of words taken (1 or 2).  Program words come only
// through the fetch routine: F(ctx, a, 0, w) is the instruction word,
// F(ctx, a, 1, w) the word after it; index 1 is asked for exactly when the
// instruction has an extension word.  Only the low 24 bits of a word count.
// The disassembler touches nothing else and keeps no state between calls,
// so any number of them may run at once.
//
// A cut instruction: when F answers false for index 1 (the program ends
// after the instruction word), the line shows the one word there is, in the
// one-word form, and the operand the missing word would give is shown as
// '?' digits ("jmp\t>$????", "move\t#$??????,x0"); no value is invented.
// disasm56 then returns 1 and Dis56::cut is set.  F answering false for
// index 0 reads the instruction word as 0.
//
// Decoding is driven by the top byte of the instruction word, which selects
// a class decoder; each appends its text to the decoder's text buffer from
// name tables and hex digits (no printf on the way).  A word that matches
// no pattern shows "???" where the unmatched part would be; nothing is
// rejected.
//
// Safety choices:
//  - The text buffer holds at most 127 characters and its terminating zero;
//    appending stops at the limit (no decoder comes near it).
//  - Every table lookup is bounded: an index past a table gives "???".
//    D5enc gives "???" for fields from 32 up, D6enc for fields from 64 up,
//    EffAdd uses only the low six bits of its field.
//  - A null fetch routine reads every word as 0; a null stream gets no
//    output, the returned length is the same.
//
// Usage, with the words in a vector:
//
//   bool fetch(void* ctx, std::uint16_t a, int n, std::uint32_t& w) { ... }
//   kel2::Dis56 d;
//   int len = kel2::disasm56(d, a, fetch, &words);   // d.text() is the text
//   char line[kel2::kDis56LineChars];
//   std::fwrite(line, 1, kel2::dis56_line(d, line), out);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dis56/nametab56.h"

namespace kel2 {

// Fetch routine: its context, the P address of the instruction and the word
// index (0 = instruction word, 1 = the word after it); stores the word and
// returns true, or returns false when there is no such word.
using Fetch56Ctx = bool (*)(void* ctx, std::uint16_t a, int n, std::uint32_t& word);

// The plain form of a fetch routine, for programs whose words all exist.
using Fetch56 = std::uint32_t (*)(std::uint16_t a, int n);

// The longest line dis56_line writes, its line end included.
inline constexpr std::size_t kDis56LineChars = 20 + 127 + 1;

// A piece of text of at most 15 characters in a fixed slot, copied whole.
struct Text16 {
  std::array<char, 16> text{};
  std::uint8_t len = 0;
};

// The decoder's state for one instruction, filled by disasm56.
struct Dis56 {
  std::array<char, 128> DABUF;  // instruction text, zero-terminated by disasm56
  int Dp = 0;                   // characters in DABUF
  int OpcodeLen = 1;            // 1, or 2 once the extension word is asked for
  std::uint32_t CurrAdr = 0;    // address of the instruction
  std::uint32_t op = 0;         // the instruction word
  std::uint32_t opc2 = 0;       // the extension word, when fetched
  bool cut = false;             // the extension word was asked for and is missing
  Fetch56Ctx F = nullptr;
  void* ctx = nullptr;

  std::string_view text() const { return {DABUF.data(), static_cast<std::size_t>(Dp)}; }
  // Words the instruction takes as shown: 1 or 2.
  int words() const { return cut ? 1 : OpcodeLen; }

  // Appending to DABUF (stops at its limit; disasm56 adds the terminator).
  static constexpr int kLimit = 127;
  void put(const char* s) {
    while (*s != '\0' && Dp < kLimit) DABUF[static_cast<std::size_t>(Dp++)] = *s++;
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  void put(char c) {
    if (Dp < kLimit) DABUF[static_cast<std::size_t>(Dp++)] = c;
  }
  void put(const Text16& t) {
    if (Dp + 16 <= kLimit) {  // the whole slot fits: one fixed-size copy
      std::memcpy(DABUF.data() + Dp, t.text.data(), 16);
      Dp += t.len;
    } else {
      put(std::string_view(t.text.data(), t.len));
    }
  }
  void put(const Name56& n) {
    if (Dp + 8 <= kLimit) {  // the whole slot fits: one fixed-size copy
      std::memcpy(DABUF.data() + Dp, n.text.data(), 8);
      Dp += n.len;
    } else {
      put(n.c_str());
    }
  }
  void hex(std::uint32_t v, int digits);  // lower case, zero-padded; 0: no padding
  void dec(unsigned v);
  // Fetches the extension word into opc2 (OpcodeLen becomes 2); false
  // when it is missing (cut is set, opc2 is 0).
  bool FetchExt();
  // The extension word in `digits` lower-case hex digits, or as many '?'
  // when it is missing.
  void ext_hex(int digits);
};

// Decodes the instruction at P:a into d; returns d.words().
int disasm56(Dis56& d, std::uint16_t a, Fetch56Ctx F, void* ctx);
// The whole line of a decoded instruction into out (kDis56LineChars
// characters of room); returns its length.
std::size_t dis56_line(const Dis56& d, char* out);

// Decodes the instruction at P:a and writes its line to fd.
int disasm56(std::uint16_t a, Fetch56Ctx F, void* ctx, std::FILE* fd);
// The same with a plain fetch routine.
int disasm56(std::uint16_t a, Fetch56 F, std::FILE* fd);

// Appends the text of effective address ea (six-bit mode/register field) in
// memory space 'X', 'Y', 'P', 'L' or 0.
void EffAdd(Dis56& d, int space, int ea);
const Name56& D5enc(int d);  // five-bit register field
const Name56& D6enc(int d);  // six-bit register field

// Class decoders by top byte of the instruction word.
void op_b0(Dis56& d, std::uint32_t op);             // 0x00
void op_b1(Dis56& d, std::uint32_t op);             // 0x01
void op_b23(Dis56& d, std::uint32_t op, int flag);  // 0x02, 0x03 (flag 1)
void op_b4(Dis56& d, std::uint32_t op);             // 0x04
void op_b5(Dis56& d, std::uint32_t op);             // 0x05
void op_b6(Dis56& d, std::uint32_t op);             // 0x06
void op_b7(Dis56& d, std::uint32_t op);             // 0x07
void op_bab(Dis56& d, std::uint32_t op);            // 0x0A, 0x0B
void op_bcf(Dis56& d, std::uint32_t op);            // 0x0C to 0x0F

// Parallel-move instructions and their data ALU operation.
void parmovOp(Dis56& d, std::uint32_t op);  // data ALU part (low byte)
void parmove1(Dis56& d, std::uint32_t op);  // 0x08, 0x09
void parmove2(Dis56& d, std::uint32_t op);  // 0x10 to 0xFF

}  // namespace kel2
