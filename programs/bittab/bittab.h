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
//  - Each line is read whole, whatever its length, and a line ends at LF,
//    CR LF or a CR alone, so no data byte of a valid record is lost.
//  - A record line must be as long as its length field says: ':', the
//    eight digits of length, address and type, two digits per data byte and
//    the two of the checksum (spaces and tabs after it do not count).  A
//    record that disagrees with its line is refused: "Bad record length in
//    line %u of %s\n", exit code 1 and no table, since a table with bytes
//    missing or invented would configure nothing.  Each value is kept to 8
//    bits, so characters that are not hex digits still make a byte.
//  - A file without a data byte (empty, no record lines, only type 02 or
//    an end record) gives "No data in %s\n", exit code 1 and no table.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kel2 {

// Reads PROM file lines from `in` and writes the table to `out`.  0 when
// the input was converted; otherwise the number (from 1) of the first
// record line whose length field disagrees with the line, and the table
// written so far is incomplete.  The number of data bytes taken goes to
// `bytes` when given.
unsigned bittab_convert(std::FILE* in, std::FILE* out, std::size_t* bytes = nullptr);

int bittab_main(int argc, char** argv);

}  // namespace kel2
