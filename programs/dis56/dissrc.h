// dis56 -S: a load file as DSP56000 assembler source that a56 assembles
// back into the same words at the same addresses (a56-toomf makes the load
// file again).
//
//   dis56 -S FILE[.lod] > FILE.asm
//
// What it writes:
//  - a comment naming the file, then for each DATA or BLOCKDATA record, in
//    file order, "org p:$AAAA" (x:, y:) and its words;
//  - P words as instructions, one a line, in a56's syntax: "$" on every
//    hex number, long absolute addresses without the ">" the listing shows
//    (a56 takes the long form for them), "<" kept for short ones;
//  - labels on lines of their own before an instruction that is a target
//    of a jump, call, bit-test jump or loop: the load file's _SYMBOL P
//    name for the address where it has one (and a56 can take it as a
//    label), else "L_AAAA"; a target that is no instruction's first word
//    in the source stays a number;
//  - "do SRC,label": the label (or the number) after the loop's last
//    instruction, LA + 1, as an assembler expects; the listing shows LA;
//  - "dc $WWWWWW" for X and Y words and for every P word that is no
//    instruction the chip can execute or that a56 would encode otherwise:
//    words the decoder does not know ("???"); an absolute or immediate
//    effective address where the instruction already has an extension word
//    (bit-test jumps, DO) or has none (REP), an immediate bit-operation
//    operand, an immediate to an L register (its extension word would be
//    needed twice or does not exist); an immediate as a move destination;
//    two writes to one register in a parallel move; bit numbers above 23;
//    bits the decoder passes over but a56 writes as 0 (bits 12-15 of a
//    short jump, the data ALU byte of a plain move, extra bits of the
//    instructions without operands, Tcc source fields 001-011, the space
//    bit of an immediate X/Y move, a movep immediate that is not to a
//    peripheral, a movec between two control registers with the direction
//    bit set); a movec immediate of 8 bits in its long form; the
//    DSP56002's inc and dec, multiplies by an immediate and Tcc from X or
//    Y, which a56 does not take; a jump or loop address of more than 16
//    bits; an instruction whose extension word lies past its record's end.
//    A refused two-word instruction is two dc words.
//  - L records as the X and Y words they hold (each L word pair: X first).
// Exit codes as dis56's: 0, or 1 after "dis56: cannot open NAME" or
// "dis56: cannot read NAME".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kel2 {

int dissrc(std::string_view name);
// The same on an open file, which must allow rewinding (the symbols are
// read in a second pass); `name` is the name the output's comment shows.
int dissrc_file(std::FILE* file, const std::string& name);

// One instruction in a56's form: `text`, then, when `target` is set, the
// jump, call or loop address (a label or a number goes there; "<" before it
// for a short jump); for a DO, `target` is already LA + 1.
struct SrcLine {
  std::string text;
  std::optional<std::uint32_t> target;
  bool short_target = false;
};

// The a56 form of the listing text of one instruction of `length` words
// whose first word is `w0`, or nothing when it must stay as dc words.
std::optional<SrcLine> a56_form(std::string_view text, int length, std::uint32_t w0);

}  // namespace kel2
