// The load-file reader as it was first written (see getc_lodscan.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dsp/lodfile.h"

namespace kel2::getc_form {

class GetcLodScanner {
 public:
  GetcLodScanner(std::FILE* file, std::string_view file_name);

  bool next_record(LodRecord& r);
  // The next data word of the current DATA record (24 bits); false at the
  // end of its word run (the token that ended it stays in the stream).
  bool next_word(std::uint32_t& word);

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
  void skip_space();
  // A hex field of at most `digits` digits; false (nothing consumed but
  // white space) when the next character is not a hex digit or at the end.
  bool hex_field(int digits, std::uint32_t& value);
  bool read_fields(LodRecord& r);

  std::FILE* f_;
  std::string name_;
  int ahead_ = -2;  // one character of look-ahead; -2: none
  unsigned line_ = 1;
  bool in_words_ = false;  // inside a DATA record's word run
  bool ended_ = false;     // END read or end of file reached
};

}  // namespace kel2::getc_form
