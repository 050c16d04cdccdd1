// DSP56000 load files (".lod"): record kinds, keyword lookup, the token
// grammar and the loaders built on it.
//
// A load file is a stream of white-space separated tokens; line structure
// carries no meaning.  A token that begins with '_' is a record keyword
// (START, END, DATA, BLOCKDATA, SYMBOL, COMMENT, any letter case); every other
// token outside a record's fields is skipped.  Fields:
//
//   _DATA space address word word ...     (words up to the first token that
//                                           does not start with a hex digit)
//   _BLOCKDATA space address count value  (count copies of value)
//
// The memory space is a whole token of which only the first character counts
// (P, X, Y or L in either case).  Hexadecimal fields are read with a width:
// address 4 digits, data word 6, count 4, value 6.  A field starts after
// white space and stops at the first non-hex character or at its width, so a
// longer hex token is split and its remaining digits are read as the next
// field ("12345678" in a word run is 0x123456 then 0x78).  Only hex digits
// count: no sign, no "0x" prefix.  _END stops the reading; so does the end of
// the file, which also completes a DATA record cut off in its word run.
//
// One grammar serves every reader (LodScanner); the loaders differ only in
// where the words go and what they print.  Decisions where the format leaves
// things open, the same in every reader:
//  - A DATA or BLOCKDATA record whose memory space is missing, or whose
//    address, count or value is not hexadecimal (or cut off by the end of the
//    file), is skipped with a note on standard error naming the file, the line
//    of the keyword and the field.  The token that failed stays in the stream
//    and is read as the next token (skipped unless it is a keyword).
//  - Tokens are read whole, whatever their length; only the first 81
//    characters are kept (no keyword is that long).  A memory-space token
//    keeps its first 3 characters.
//  - Image loader: P words addressed beyond the image (P:1FFF) are dropped;
//    the words inside are stored and a note names the file, the record and
//    the number of words dropped.  The progress line counts the words stored.
//  - Writer loader: a record of more than 8192 words goes to the writer in
//    parts of at most 8192 words at consecutive addresses; nothing is lost.
// Notes go to standard error in the form
//   "<file> line <n> (_DATA P:1ff8): 16 words beyond P:1fff dropped\n".
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kel2 {

// The kinds of load-file records, in keyword-table order.
enum rectyp : int { sStart = 0, sEnd = 1, sData = 2, sBlock = 3, sSymb = 4, sComm = 5, sNorec = 6 };

// The keyword texts (after the underscore), in rectyp order.
inline constexpr std::array<std::string_view, 6> kLodKeywords = {"START",     "END",    "DATA",
                                                                 "BLOCKDATA", "SYMBOL", "COMMENT"};

// The record kind whose keyword equals `text` (the token after its '_'),
// ignoring letter case; sNorec when none does.
rectyp findkeyw(std::string_view text);

// Field widths in hex digits, and the text buffers of the reader.
inline constexpr int kLodAddressDigits = 4;
inline constexpr int kLodWordDigits = 6;
inline constexpr int kLodCountDigits = 4;
inline constexpr int kLodValueDigits = 6;
inline constexpr std::size_t kLodTokenChars = 81;  // token buffer of 82 characters
inline constexpr std::size_t kLodSpaceChars = 3;   // memory-space buffer of 4 characters

// A DATA or BLOCKDATA record's fields as read.
struct LodRecord {
  rectyp kind = sNorec;       // sData or sBlock
  char space = 0;             // first character of the memory-space field, as written
  std::uint32_t address = 0;  // 16-bit value
  std::uint16_t count = 0;    // BLOCKDATA: number of copies
  std::uint32_t value = 0;    // BLOCKDATA: the 24-bit value
  unsigned line = 0;          // line of the keyword, from 1
  // Upper-case memory space: 'P', 'X', 'Y', 'L' or whatever else was written.
  char space_upper() const;
  const char* keyword() const { return kind == sBlock ? "BLOCKDATA" : "DATA"; }
};

// The load-file grammar over an open file.  Pull reader:
//
//   LodScanner sc(file, name);
//   LodRecord r;
//   while (sc.next_record(r)) {
//     if (r.kind == sData) for (std::uint32_t w; sc.next_word(w);) ...;
//     else ... r.count copies of r.value ...
//   }
//
// next_record skips what is not a DATA or BLOCKDATA record (and the words of
// a DATA record not taken with next_word), and returns false after an END
// record or at the end of the file.  The file stays the caller's; the
// reader reads it in blocks of 64 KB, so the file's position may be ahead of
// what was scanned.
class LodScanner {
 public:
  LodScanner(std::FILE* file, std::string_view file_name);

  bool next_record(LodRecord& r);
  // The next data word of the current DATA record (24 bits); false at the
  // end of its word run (the token that ended it stays in the stream).
  bool next_word(std::uint32_t& word);
  // Takes the next words of the current DATA record as next_word would,
  // up to out.size() of them, into `out`; returns how many (fewer only at
  // the end of the run).
  std::size_t next_words(std::span<std::uint32_t> out);
  // Takes the rest of the current DATA record's words as next_word would,
  // without their values, and returns how many there were.
  std::uint64_t count_words();

  // Reads the next white-space separated token; false at the end of the
  // file.  `text` holds its first kLodTokenChars characters.
  bool next_token(std::string& text);

  const std::string& file_name() const { return name_; }
  unsigned line() const { return line_; }

  // Prints "<file> line <n> (_KIND S:addr): <what>\n" to standard error.
  void note(const LodRecord& r, const char* what) const;

 private:
  int get();
  int peek();
  bool refill();
  void skip_space();
  // A hex field of at most `digits` digits; false (nothing consumed but
  // white space) when the next character is not a hex digit or at the end.
  bool hex_field(int digits, std::uint32_t& value);
  bool read_fields(LodRecord& r);
  // At most `limit` words of the run, each handed to `take`: next_words and
  // count_words.
  template <class Take>
  std::uint64_t take_words(std::uint64_t limit, Take take);

  static constexpr std::size_t kBlockBytes = 64 * 1024;
  std::FILE* f_;
  std::string name_;
  std::unique_ptr<std::array<char, kBlockBytes>> block_;  // read ahead from the file
  std::size_t pos_ = 0, len_ = 0;                         // next character, characters in block_
  bool at_end_ = false;                                   // the file gave no more
  unsigned line_ = 1;
  bool in_words_ = false;  // inside a DATA record's word run
  bool ended_ = false;     // END read or end of file reached
};

// ---- The DSP program image and the loaders ---------------------------------

inline constexpr std::size_t kDspImageWords = 8192;  // P:0000 to P:1FFF
using DspImage = std::array<std::uint32_t, kDspImageWords>;

// The image the host-port bootstrap sends (KELTEST, KELFLASH, STARTREC).
extern DspImage DSPBUF;

// Whether load56 ends with "Ok" (STARTREC's form does not).
enum class LoadOk { print, omit };

// Image loader (KELTEST, KELFLASH, STARTREC): opens `name` as given, prints
// "Loading DSP file <name>..." (stdout), fills every byte of `image` with 0xFF,
// prints "\n" to stderr, stores the P words of the file and prints a progress
// line per DATA record ("\tblk P:0100 l=3") and per P BLOCKDATA record
// ("\tfill 123456 P:0100 l=4") to stderr, then "Ok\n" (stdout) unless `ok` is
// omit.  0 = read to its end or END; 1 = cannot open (nothing printed), or
// opened but cannot be read ("Cannot read <name>" on stderr, no "Ok").
int load56(std::string_view name, DspImage& image = DSPBUF, LoadOk ok = LoadOk::print);

// The record loop of the image loader on an open file (no open, no
// "Loading"/"Ok" lines, no 0xFF fill): for tests and readers of open files.
void load56_records(LodScanner& sc, DspImage& image);

// Writer loader (TABGEN): the writer gets every DATA and BLOCKDATA record of
// any memory space, in file order: its address, its number of words and the
// words (the first `count` entries of the buffer).  A 0 from the writer stops
// the load.
inline constexpr std::size_t kLodWriterWords = 8192;
using LodWriter =
    std::function<int(std::uint32_t address, std::uint16_t count, std::span<const std::uint32_t> words)>;

// Prints "Loading DSP file <name>..." and, after a complete read, "Ok\n"
// (stdout; no progress lines).  1 = read to its end or END; 0 = cannot open,
// cannot be read ("Cannot read <name>" on stderr, no "Ok"), or the writer
// asked to stop.
int load56(std::string_view name, std::span<std::uint32_t, kLodWriterWords> buffer, const LodWriter& writer);

// The record loop of the writer loader: 1 = complete, 0 = the writer stopped.
int load56_records(LodScanner& sc, std::span<std::uint32_t, kLodWriterWords> buffer, const LodWriter& writer);

}  // namespace kel2
