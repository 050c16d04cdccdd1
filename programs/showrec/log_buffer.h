// The listing's output buffer: texts are formatted straight into it and it
// is written to the file whenever it cannot take one more text, when it
// goes, and when the program is ended from inside the platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "board/exit_hooks.h"

#include "programs/showrec/showrec.h"

namespace kel2 {

class LogBuffer {
 public:
  static constexpr std::size_t SIZE = 64 * 1024;

  explicit LogBuffer(std::FILE* f) : file_(f) {}
  ~LogBuffer() { flush(); }
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Room for one text; the caller passes on what it wrote to commit().
  ShowrecText room() {
    if (used_ > SIZE - SHOWREC_MAX_TEXT) flush();
    return ShowrecText(buf_.data() + used_, SHOWREC_MAX_TEXT);
  }
  void commit(std::size_t n) { used_ += n < SHOWREC_MAX_TEXT ? n : SHOWREC_MAX_TEXT; }

  // Writes what is buffered.  After a failed write nothing more is written.
  void flush() {
    if (used_ > 0 && !failed_ && std::fwrite(buf_.data(), 1, used_, file_) != used_) failed_ = true;
    used_ = 0;
  }
  bool failed() const { return failed_; }

 private:
  std::FILE* file_;
  std::size_t used_ = 0;
  bool failed_ = false;
  std::array<char, SIZE> buf_;
  ExitHook on_exit_{[this] { flush(); }};
};

}  // namespace kel2
