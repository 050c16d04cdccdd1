// SHOWREC: decodes a capture run file (capt.bin, see capture/captbin.h) into
// the listing "capt.log" in the current directory.
//
//   SHOWREC capture-file
//
// Per block a header, "-->TIME  %lf ms" with the block time in milliseconds
// (units / 15.625), and a line of 34 dashes; then one line per element: its index j (counted from 0 over the
// whole file, at least six digits), two spaces, R (read) or W (write), and a
// text that depends on the channel and the register (ab) of the element:
//
//   channel 1 or 2, ab & 3 = 0   "  %02x"              the data byte
//                  ab & 3 = 1   "      %s"            data bits 7..3, then "xxx"
//                  ab & 3 = 2   "                %s"  "xxxx", then data bits 3..0
//                  ab & 3 = 3   "3   %02x"
//   channel 3                   "%d   %02x\t(0x10%d)" ab, data, ab
//   channel 0                   "  %02x\t(ch0 ab%d)"  data, ab
//
// Channel 0 has no text of its own in the listing's design; its elements
// still get a complete line each: the data byte, then the address bits with
// a mark that tells the line from those of channels 1 and 2.
//
// The console shows one "." per 256 elements (written out at once only to a
// terminal, at most ten times a second; to a pipe or a file the dots go
// with the stream's buffering); a key waiting at one of these points ends
// the listing there.  At the end a waiting key is read (it must not reach
// the command prompt) and "\n" ends the dots.
//
// Input that ends inside a block time or an element ends the listing there;
// the incomplete item is not shown.  The index never wraps (64-bit count).
//
// Exit codes: 0 when the listing is written (also after a key or a cut-off
// input).  1 without a message for a missing argument or an input that
// cannot be opened or read at its start; no capt.log is made then.  1 with a
// message when capt.log cannot be created ("cannot create capt.log"; nothing
// is decoded), when the input fails to read later ("cannot read <name>"; the
// listing up to there is kept), or when capt.log could not be written
// completely ("error writing capt.log").
//
// Speed: the input is read a megabyte at a time; worker threads format the
// lines of chunks of 512 blocks in parallel (listing_pipeline.h), each line
// from a text per element kind with the data byte's hex digits or bits
// patched in, with no branch on the kind and no per-element calls into the
// C library or the system; the chunks are written in input order, each in
// one write, while the next ones are formatted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "capture/captbin.h"
#include "capture/captelem.h"

namespace kel2 {

// The longest text the formatters below produce is shorter than this.
inline constexpr std::size_t SHOWREC_MAX_TEXT = 96;
using ShowrecText = std::span<char, SHOWREC_MAX_TEXT>;

// The block header: "-->TIME  %lf ms\n" with t / 15.625, then 34 dashes and
// "\n".  Returns the number of characters written (no terminating NUL).
std::size_t showrec_time_lines(ShowrecText out, std::uint32_t t);

// The element index as its text, at least six digits, counted up by one per
// element: cheaper than a conversion per line.  The last two digits come
// from a counter, so the other digits change only every hundredth element.
class ShowrecIndex {
 public:
  static constexpr std::size_t MAX_DIGITS = 20;  // 2^64 - 1 has 20 digits

  explicit ShowrecIndex(std::uint64_t j = 0);
  void next() {
    if (++low_ == 100) carry();
  }
  // Writes the digits at the start of `out`, returns how many there are.
  // All MAX_DIGITS places are written; those past the digits are scratch.
  std::size_t write(ShowrecText out) const;
  std::size_t size() const { return len_; }

 private:
  friend std::size_t showrec_elem_lines(char* out, ShowrecIndex& j, std::span<const CaptElem> elems);
  void carry();
  std::array<char, MAX_DIGITS> high_;  // all digits but the last two
  std::size_t len_ = 6;                // number of digits
  unsigned low_ = 0;                   // the last two digits, 0 to 99
};

// One element line, with its line end.  Returns the number of characters.
std::size_t showrec_elem_line(ShowrecText out, const ShowrecIndex& j, CaptElem e);
std::size_t showrec_elem_line(ShowrecText out, std::uint64_t j, CaptElem e);

// The lines of consecutive elements from index j on, written one after the
// other at `out`, which must have room for SHOWREC_LINE_ROOM characters per
// element (the characters past the last line end are scratch); j is counted
// up past them.  Returns the number of characters of the lines.
inline constexpr std::size_t SHOWREC_LINE_ROOM = 64;
std::size_t showrec_elem_lines(char* out, ShowrecIndex& j, std::span<const CaptElem> elems);

// Results of the decoding loop.
inline constexpr int SHOWREC_END = 0;          // end of the input
inline constexpr int SHOWREC_KEY = 1;          // stopped by a key
inline constexpr int SHOWREC_READ_ERROR = 2;   // the input failed to read
inline constexpr int SHOWREC_WRITE_ERROR = 3;  // the listing could not be written

// The decoding loop: the listing to `log`, the dots and the key check on the
// console.  Does not read the final key and does not print the final "\n".
// `elements` gets the number of elements listed.  The lines are formatted
// by `workers` threads (by default one per processor but one, at most
// three; with 0 by the caller alone), `chunk_blocks` blocks at a time
// (at least 1); the listing is the same for any of them.
// 512 blocks make about 1.6 MB of listing: few hand-overs between the
// threads (a thread woken up costs more than a write of many KB).
inline constexpr std::size_t SHOWREC_CHUNK_BLOCKS = 512;
int showrec_decode(CaptBinReader& in, std::FILE* log, std::uint64_t* elements = nullptr);
int showrec_decode(CaptBinReader& in, std::FILE* log, std::uint64_t* elements, unsigned workers,
                   std::size_t chunk_blocks = SHOWREC_CHUNK_BLOCKS);

int showrec_main(int argc, char** argv);

}  // namespace kel2
