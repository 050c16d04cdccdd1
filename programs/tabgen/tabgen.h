// TABGEN: a DSP load file (.lod) to a C source fragment declaring one byte
// array with all the program's data words, three bytes per word, high byte
// first, so that a DSP program can be compiled into a PC program.
//
//   TABGEN [source [dest [tabname]]]
//
// Names (80-byte buffers, terminating zero included):
//  - source: the argument up to its first '.', then ".lod" (an extension
//    given is replaced); default "vesp56.lod";
//  - dest: the second argument up to its first '.', then ".i"; without it,
//    the completed source name up to its first '.', then ".i"; default
//    "vesp56.i";
//  - tabname: the third argument in upper case; default "DSPTAB".
// The first '.' is looked for in the last component of the name only, so a
// directory part ("..\lod\prog", "C:\DSP.V2\prog") stays as given; for a name
// without a directory this is the first '.' of the whole name.
//
// Output: "\nchar NAME[] =\n\t{\n", then every word of every DATA and
// BLOCKDATA record of the file, of every memory space, in file order, as
// "0x%02x,0x%02x,0x%02x," four words a line (the line position `lpos` runs
// on from one record to the next), then "\t};\n\n".  Lines start with a tab
// and two spaces; each line end is followed by two spaces, so a table that
// ends on a full line closes with "  \t};" and one that ends on a partial
// line closes with "\t};" right after its last comma.
//
// Messages and exit codes:
//  - "Name too long: %s\n" (with the argument) when a completed name would
//    not fit its 80 bytes: exit 1, nothing written.
//  - "Where is %s?\n" (with the completed source name) when the source named
//    on the command line cannot be opened or read: exit 1, no output file.
//    Without arguments a missing "vesp56.lod" is not reported: the reader
//    fails quietly and the table is written empty.
//  - "Cannot create %s\n" when the output file cannot be created: exit 1.
//  - Otherwise the result of closing the output file: 0, or EOF (exit code
//    255) after "Error writing %s\n" when anything written did not reach it.
// The buffers are fixed arrays, so no allocation can fail.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "dsp/lodfile.h"

namespace kel2 {

inline constexpr std::size_t kTabNameBytes = 80;
using TabName = std::array<char, kTabNameBytes>;

// The three names, zero-terminated.
extern TabName sourc;
extern TabName destc;
extern TabName tabnam;

// Words already written on the current output line, 0 to 3.
extern int lpos;

// The output file twfeed writes to (owned by tabgen_main while it runs).
extern std::FILE* tabout;

// The word buffer the reader fills for each record (32768 bytes).
extern std::array<std::uint32_t, kLodWriterWords> tabwords;

// Sets the names and lpos back to their start values.
void tabgen_reset();

// The name rules; each returns 0, or 1 when the result would not fit its
// buffer (the buffer is then left unchanged).
int formsource(std::string_view arg);
int formdest(std::string_view arg);  // from the second argument
int formdest_from_source();          // from the completed source name
int formtabname(std::string_view arg);

// The line writer handed to the reader: writes the record's words; always 1.
int twfeed(std::uint32_t address, std::uint16_t count, std::span<const std::uint32_t> words);

// The program.
int tabgen_main(int argc, char** argv);

}  // namespace kel2
