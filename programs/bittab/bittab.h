// BITTAB: turns an FPGA PROM file in Intel hex form (.mcs) into the C
// source "fpgabits.i", which declares the byte array FPGABITS.
//
//   BITTAB file      the extension of file is always replaced by ".mcs"
//
// The table holds the data bytes of the records in file order, unchanged,
// twelve a line.  Records of type 02 are skipped, type 01 ends the input,
// every other type counts as data.  Addresses and checksums are not looked
// at; a digit's value is its code minus '0', less 7 more above 15, after the
// line is made upper case.
//
// Decisions where the program left things open:
//  - fpgabits.i that cannot be created, or whose writing fails, gives
//    "Cannot create fpgabits.i\n" or "Cannot write fpgabits.i\n" and exit
//    code 1; nothing is written anywhere else.
//  - A record never takes bytes beyond the characters of its line: a line
//    shorter than its byte count gives only the bytes it holds, and one too
//    short to hold the record type gives none.  Each value is kept to 8 bits,
//    so characters that are not hex digits still make a byte of the table.
#pragma once

#include <cstdio>

namespace kel2 {

// Reads PROM file lines from `in` and writes the table to `out`.
void bittab_convert(std::FILE* in, std::FILE* out);

int bittab_main(int argc, char** argv);

}  // namespace kel2
