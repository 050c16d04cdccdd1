// The listing's output buffer: texts are formatted straight into it, and
// whenever it cannot take one more text it is handed to a writer thread
// while the decoding goes on in a second buffer, so decoding and writing
// overlap.  Nothing else writes to the file while the buffer owns it.
//
// A failed write is seen by failed() once the writer has met it (a little
// later than the text that failed was handed over); after it nothing more
// is written.  flush() waits until everything handed over is written; it
// runs when the buffer goes and when the program is ended from inside the
// platform.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "board/exit_hooks.h"
#include "programs/showrec/showrec.h"

namespace kel2 {

class LogBuffer {
 public:
  static constexpr std::size_t SIZE = 1024 * 1024;  // each of the two buffers

  explicit LogBuffer(std::FILE* f);
  ~LogBuffer();
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Room for `n` characters (at most SIZE); the caller passes on how many
  // of them it used to commit().
  char* reserve(std::size_t n) {
    if (n > SIZE) n = SIZE;
    if (used_ > SIZE - n) hand_over();
    reserved_ = n;
    return bufs_[cur_].data() + used_;
  }
  void commit(std::size_t n) {
    used_ += n < reserved_ ? n : reserved_;
    reserved_ = 0;
  }

  // Writes what is buffered and waits until it is written.
  void flush();
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  void hand_over();  // gives the current buffer to the writer (waits while it is busy)
  void writer();

  std::FILE* file_;
  std::unique_ptr<std::array<std::array<char, SIZE>, 2>> storage_;
  std::array<std::array<char, SIZE>, 2>& bufs_;
  unsigned cur_ = 0;          // the buffer being filled
  std::size_t used_ = 0;      // bytes in it
  std::size_t reserved_ = 0;  // room handed out by reserve()
  std::atomic<bool> failed_{false};

  std::mutex m_;
  std::condition_variable cv_;
  std::size_t pending_ = 0;  // bytes of the other buffer still to write; 0: the writer is idle
  bool stop_ = false;
  std::thread thread_;
  ExitHook on_exit_{[this] { flush(); }};
};

}  // namespace kel2
