// Sending a transputer boot file (.btl) down the link adapter.
//
// A boot file holds the boot stream a transputer network starts from, in
// one of two layouts, told apart by the first byte:
//   0xF0          the file is the stream, sent whole from offset 0 (the
//                 byte itself is the length of the first boot program);
//   any other n   n, a leading field of n bytes, a signed 32-bit
//                 little-endian count m, m bytes: all skipped; the stream
//                 is the rest of the file, from offset n+5+m.
// The stream is read in blocks of `Bufsize` bytes and each block goes byte
// by byte to the adapter's output data port (`Link`+1) as soon as its
// output status (`Link`+3) bit 0 says it can take one, polled at most
// kBootPolls times per byte.
//
//   if (!net_boot("C:\\KEL2\\capture.btl", 0x150, BootReport::report)) ...
//
// Result codes (`result`): 0 sent, 1 cannot open, 2 cannot read (also a
// file that holds no stream: empty, a header running past the end, a
// negative m, or nothing after the header; sending nothing is no boot),
// 3 a byte not taken in time, 4 closing failed, 13 no memory for the block
// buffer (the header is still read, nothing is sent).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "board/dosfile.h"

namespace kel2 {

inline constexpr int kBootBlock = 32000;
inline constexpr long kBootPolls = 0xFFFFF;  // polls of the output status per byte

extern int Bufsize;  // bytes per file block
extern int Link;     // link adapter base port
extern int result;   // code of the last boot

// Sends `count` bytes, decreasing the count before each byte; 1 when all
// went, 0 after a time-out, the count then holding the bytes after the one
// that failed.  An output status with any of bits 2-7 set (no adapter
// answers: the port reads 0xFF) fails the same way at once: the byte is not
// sent, and the boot ends with code 3.
inline constexpr std::uint8_t kStatusReserved = 0xFC;
int boot_message(int& count, const std::uint8_t* bytes);

enum class BootReport { silent, report };

// Sends the boot stream of the file and sets `result`; gives the count the
// last boot_message left.  The reporting form shows a spinner step
// ("%c\b" on standard error) after each block sent in full.
int load_code(std::string_view path, BootReport form = BootReport::silent);

// Sets Bufsize, Link and result, sends the file: 1 when the whole stream
// went, 0 on failure.  The reporting form (STARTREC) prints "Booting
// transputer network ... ", the clearing line and the failure's text on
// standard error; the silent form (LINKBOOT) prints nothing.
int net_boot(std::string_view path, int link, BootReport form = BootReport::silent);

// The failure text of a code ("\nFailed to open boot file : %s\n", ...),
// formatted with the path and, for code 3, the count.
std::string boot_error_text(int code, std::string_view path, int count);

// Seams for the two failures a test cannot make with files: the block
// buffer's allocation (empty = no memory) and the close of the file (false
// = closing failed).  They default to the real operations.
using BootBuffer = std::unique_ptr<std::uint8_t[]>;
extern BootBuffer (*boot_alloc)(std::size_t size);
extern bool (*boot_close)(FilePtr& file);

// A boot file name as LINKBOOT and STARTREC build it: split into drive,
// directory, name and extension, ".btl" when there is no extension, put
// together again.  False when the name does not fit DOS's 80-byte path
// (79 characters and the end byte).
bool btl_path(std::string_view arg, std::string& path);
inline constexpr std::size_t kDosMaxPath = 80;

}  // namespace kel2
