// capt.bin, the file of a capture run: blocks to the end of the file, each
//
//   offset 0  4 bytes   block time, unsigned 32-bit little-endian, in units
//                       of 64 us (one millisecond is 15.625 units)
//   offset 4  2*k bytes k elements (captelem.h), db then eb each
//
// k is 128 in every block but the last, which may hold fewer (also none).
// The file comes from the capture code on the transputer network and is
// stored unchanged, so a reader must take any bytes at all.
//
// CaptBinReader reads the file (or bytes in memory) through its own buffer:
// one fread per buffer, never a read past the buffer or past the input.  An
// input that ends inside a block time or inside an element has no further
// time or element; end() then says `truncated` and dropped() how many bytes
// of the incomplete item were left unused.  A read error ends the input like
// its end, with end() == read_error.  After the first failed read every read
// fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "capture/captelem.h"

namespace kel2 {

inline constexpr std::size_t CAPT_BLOCK_ELEMS = 128;
inline constexpr std::size_t CAPT_TIME_SIZE = 4;
inline constexpr std::size_t CAPT_BLOCK_SIZE = CAPT_TIME_SIZE + CAPT_BLOCK_ELEMS * CAPT_ELEM_SIZE;
inline constexpr double CAPT_UNITS_PER_MS = 15.625;

// A block time in milliseconds.
constexpr double capt_time_ms(std::uint32_t t) { return t / CAPT_UNITS_PER_MS; }

struct CaptBlock {
  std::uint32_t time = 0;
  std::size_t count = 0;  // elements in use, 0 to 128
  std::array<CaptElem, CAPT_BLOCK_ELEMS> elem{};
  std::span<const CaptElem> elems() const { return std::span(elem).first(count); }
};

// How the input of a reader ended.
enum class CaptEnd {
  more,        // not yet at the end
  clean,       // ended at a block time or element boundary
  truncated,   // ended inside a block time or an element
  read_error,  // the file could not be read further
};

class CaptBinReader {
 public:
  static constexpr std::size_t DEFAULT_BUFFER = 64 * 1024;

  // Reads an open file from its current position; the caller keeps it open
  // for the reader's lifetime and closes it.
  explicit CaptBinReader(std::FILE* file, std::size_t buffer_size = DEFAULT_BUFFER);
  // Reads bytes in memory; the caller keeps them alive.
  explicit CaptBinReader(std::span<const std::uint8_t> bytes);

  // The next block time; false when fewer than four bytes are left.
  bool read_time(std::uint32_t& t) {
    if (avail_.size() < CAPT_TIME_SIZE && !refill(CAPT_TIME_SIZE)) return false;
    t = std::uint32_t{avail_[0]} | std::uint32_t{avail_[1]} << 8 | std::uint32_t{avail_[2]} << 16 |
        std::uint32_t{avail_[3]} << 24;
    consume(CAPT_TIME_SIZE);
    return true;
  }

  // The next element; false when fewer than two bytes are left.
  bool read_elem(CaptElem& e) {
    if (avail_.size() < CAPT_ELEM_SIZE && !refill(CAPT_ELEM_SIZE)) return false;
    e = capt_elem(avail_[0], avail_[1]);
    consume(CAPT_ELEM_SIZE);
    return true;
  }

  // A whole block: its time and up to 128 elements.  Call at a block start
  // (the start of the input or after the previous block).  False when no
  // block time is left; a block cut short by the end of the input is given
  // with the elements it has.
  bool read_block(CaptBlock& b);

  // Fills the buffer ahead of the first read, so that an input that opens
  // but cannot be read is known before anything is made of it.  False only
  // for a read error.
  bool prefetch() { return !avail_.empty() || refill(1) || end_ != CaptEnd::read_error; }

  CaptEnd end() const { return end_; }
  std::size_t dropped() const { return dropped_; }
  // Bytes taken from the input so far (times and elements given out).
  std::uint64_t consumed() const { return consumed_; }

 private:
  bool refill(std::size_t need);
  void consume(std::size_t n) {
    avail_ = avail_.subspan(n);
    consumed_ += n;
  }

  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> buf_;
  std::span<const std::uint8_t> avail_;
  CaptEnd end_ = CaptEnd::more;
  std::size_t dropped_ = 0;
  std::uint64_t consumed_ = 0;
};

// Appends one block to `out`.  Returns 0, or 2 (nothing appended) for more
// than 128 elements.
int captbin_encode_block(std::vector<std::uint8_t>& out, std::uint32_t time, std::span<const CaptElem> elems);

// Writes one block to a file opened in byte mode.  Returns 0, 1 when the
// file did not take all bytes, 2 (nothing written) for more than 128
// elements.
int captbin_write_block(std::FILE* f, std::uint32_t time, std::span<const CaptElem> elems);

}  // namespace kel2
