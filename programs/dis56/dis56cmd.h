// dis56: DSP56000 disassembly of a load file's program memory, or of words
// given on the command line, one line per instruction exactly as disasm56
// writes it ("AAAA: WWWWWW\t\ttext" or "AAAA: WWWWWW eeeeee\ttext").
//
//   dis56 FILE                   the P records of a load file
//   dis56 [-a ADDR] -w WORD...   the words given, from P:ADDR (default 0)
//   dis56 -h                     the usage text
//
// Load files are read with the shared load-file reader.  FILE without an
// extension gets ".lod".  Decisions:
//  - Only DATA and BLOCKDATA records of P memory are disassembled, in file
//    order; X, Y and L records are read and passed over.  A record without
//    words is passed over as if it were not there.
//  - Each record is disassembled from its own address, stepping by the
//    length disasm56 returns; records are never merged, so a record that
//    continues where the previous one ended starts again at its own first
//    word.
//  - A two-word instruction in a record's last word takes as its extension
//    word the first word of the next P record when that record starts at
//    the address right after; otherwise (a gap, or the last record) it is
//    cut: its line shows the one word there is, with the missing operand
//    as '?' digits ("0100: 0AF080\t\tjmp\t>$????").  The same holds for
//    the last of the -w words.
//  - Addresses past P:FFFF wrap to P:0000, as the program counter does.
//  - Malformed records are skipped by the reader with its note on stderr.
// Options start with '-' and are chosen by their second character (any
// case); "/" is not an option prefix, because host paths begin with it.
// ADDR is 1 to 4 hex digits, WORD 1 to 6 hex digits (no prefix); -a takes
// its value attached ("-a100") or as the next argument; -w takes every
// argument after it as a word.  -a goes only with -w.
//
// Exit codes: 0 done (and after -h); 1 after a message on stderr: a usage
// error (with the usage text), a bad word or address (before any output),
// or a file that cannot be opened or read ("dis56: cannot open NAME",
// "dis56: cannot read NAME"), or a standard output that did not take the
// whole listing ("dis56: cannot write standard output: <reason>").
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dis56/dis56_writer.h"
#include "dsp/lodfile.h"

namespace kel2 {

// A run of consecutive program words and where it starts.
struct P56Record {
  std::uint16_t address = 0;
  std::vector<std::uint32_t> words;
};

// What the fetch routine reads: the run, the index of the instruction in
// it, and the word that follows the run when there is one.
struct DisRun {
  const P56Record* rec;
  std::size_t index;
  std::optional<std::uint32_t> next;
};

// Fetch routine for disasm56 over a DisRun (the context): index 0 is the
// word at `index`, index 1 the word after it (`next` past the end of the
// run; false when there is none).
bool disfetch(void* ctx, std::uint16_t a, int n, std::uint32_t& word);

// Disassembles `rec` from its first word into `out`; `next` is the word
// after its end, if any.
void disrecord(const P56Record& rec, std::optional<std::uint32_t> next, Dis56Writer& out);

// Disassembles the P records of a load file; 0, or 1 after a message.
int dislod(std::string_view name);
// The same on an open file's scanner.
void dislod_records(LodScanner& sc);

// Disassembles `words` from P:`start` to the console; nothing follows them.
void diswords(std::uint16_t start, std::span<const std::uint32_t> words);

// A hex field of 1 to `digits` hex digits and nothing else.
bool parse_hex(std::string_view text, int digits, std::uint32_t& value);

// The usage text (its usage errors and --help print it).
extern const char kDis56Usage[];

int dis56_main(int argc, char** argv);

}  // namespace kel2
