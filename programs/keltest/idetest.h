// KELTEST's IDE interface test: checks that the interface at the secondary
// IDE addresses answers, asks drive 0 for its identification (IDENTIFY
// DEVICE) and prints its main fields.
//
//   if (IDEtest() == 0) con_printf("IDE seems ok\n");
//
// The identification is read into wbuf (256 words) and used as the record
// wident: numeric members are signed 16-bit words, character members hold
// two characters per word, the first in the high byte.
//
// Decisions where the test's behaviour is open:
//  - win_waitIRQ keeps the status of its last poll in win_status.  When the
//    drive is no longer busy but does not offer data (DRQ, bit 3, clear: a
//    drive that refuses IDENTIFY DEVICE, such as an ATAPI device), IDEtest
//    returns 1 and prints nothing, leaving 0x376 at 2 as a time-out does.
//    The error register stays unexamined: after a reset it holds the
//    diagnostic code 01, which is no failure.
//  - win_waitIRQ(n) with n below 1 waits once, as n = 1 does.
//  - sfield takes at most 40 characters (the longest member); an odd len
//    leaves out the last byte, which has no partner in its word.
#pragma once

#include <array>
#include <cstdint>

#include "board/platform.h"

namespace kel2 {

inline constexpr int kIdeIdentWords = 256;
inline constexpr int kSfieldMax = 40;

// The identification record, members in word order.
struct wident {
  std::int16_t id, fixcyl, remcyl, heads, unfbytes_trk, unfbytes_sect, physsect_trk, gap, sync, nc1;
  char serialn[20];
  std::int16_t type, bufsize, ECCbytes;
  char firmware[8];
  char model[40];
  std::int16_t sect_int, dword, altern;
};

// The identification buffer, as read from the data register.
extern std::array<std::uint16_t, kIdeIdentWords> wbuf;
// The status register as win_waitIRQ's last poll read it (0 before any).
extern int win_status;

// wbuf seen as the record: character bytes in memory order of the words
// (low byte first), as a PC holds them.
wident wident_of(const std::array<std::uint16_t, kIdeIdentWords>& words);

int IDEtest();             // 0: identification read and printed; 1: no interface, no answer, no data
int testIDEif();           // 0: the interface answers (cylinder low keeps 0x55); 1: not
int win_command(int cmd);  // writes cmd, then win_waitIRQ(100)
int win_waitIRQ(int n);    // -1 on time-out, else the error register once not busy
void printbuf(int disk, const wident& w);
// The character member text of len bytes with the characters of each word
// in reading order, terminated.
std::array<char, kSfieldMax + 1> sfield(const char* text, int len);

}  // namespace kel2
