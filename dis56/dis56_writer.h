// Lines of disassembly made in a block and written a block at a time.
//
//   kel2::Dis56Writer out(stdout);
//   for (a = start; a < end;) a += kel2::disasm56(out.next(), a, fetch, ctx);
//   out.flush();   // also done when it goes
//
// next() gives the decoder state for the next instruction; its line is made
// when next() is called again or at flush(), so the text just written is
// not read back at once (that read would wait on the stores).  The lines
// are exactly dis56_line's.
#pragma once

#include <array>
#include <cstdio>

#include "dis56/disasm56.h"

namespace kel2 {

class Dis56Writer {
 public:
  explicit Dis56Writer(std::FILE* out) : out_(out) {}
  ~Dis56Writer() { flush(); }
  Dis56Writer(const Dis56Writer&) = delete;
  Dis56Writer& operator=(const Dis56Writer&) = delete;

  // The state to decode the next instruction into.
  Dis56& next() {
    if (pending_) add_line(slots_[cur_]);
    cur_ ^= 1;
    pending_ = true;
    return slots_[cur_];
  }
  // Makes the last line and writes every line so far to the stream.
  void flush() {
    if (pending_) add_line(slots_[cur_]);
    pending_ = false;
    if (used_ > 0) std::fwrite(block_.data(), 1, used_, out_);
    used_ = 0;
  }

 private:
  void add_line(const Dis56& d) {
    if (used_ > block_.size() - kDis56LineChars) {
      std::fwrite(block_.data(), 1, used_, out_);
      used_ = 0;
    }
    used_ += dis56_line(d, block_.data() + used_);
  }

  std::FILE* out_;
  std::array<Dis56, 2> slots_;
  unsigned cur_ = 0;
  bool pending_ = false;
  std::size_t used_ = 0;
  std::array<char, 64 * 1024> block_;
};

}  // namespace kel2
