/*
 * Hands out block times and elements from avail_, a window over either the caller's bytes or buf_.
 * Reads take from its front and call refill() only when the next item does not fit, so refill()
 * alone settles how the input ended. The encoder builds the same layout in memory, and
 * captbin_write_block() puts it out with one fwrite.
 */
#include "capture/captbin.h"

#include <algorithm>
#include <cstring>

namespace kel2 {

// A buffer under four bytes could not hold a block time, so a smaller size is raised to that.
CaptBinReader::CaptBinReader(std::FILE* file, std::size_t buffer_size)
    : file_(file), buf_(std::max(buffer_size, CAPT_TIME_SIZE)) {}

CaptBinReader::CaptBinReader(std::span<const std::uint8_t> bytes) : avail_(bytes) {}

bool CaptBinReader::refill(std::size_t need) {
  if (end_ != CaptEnd::more) return false;
  std::size_t have = avail_.size();
  bool error = false;
  if (file_) {
    // Keep the unused tail, then fill the rest of the buffer.
    if (have > 0 && avail_.data() != buf_.data()) std::memmove(buf_.data(), avail_.data(), have);
    while (have < need) {
      std::size_t got = std::fread(buf_.data() + have, 1, buf_.size() - have, file_);
      have += got;
      if (got == 0) {
        error = std::ferror(file_) != 0;
        break;
      }
    }
    avail_ = std::span<const std::uint8_t>(buf_).first(have);
    if (have >= need) return true;
  }
  // The rest is shorter than the item asked for, such as 3 bytes of a time; emptying avail_ sends
  // later reads back here to fail on end_.
  dropped_ = have;
  end_ = error ? CaptEnd::read_error : have > 0 ? CaptEnd::truncated : CaptEnd::clean;
  avail_ = {};
  return false;
}

// As read_elem() element by element, taking what the buffer holds at once.
static_assert(CAPT_ELEM_SIZE == 2);
bool CaptBinReader::read_block(CaptBlock& b) {
  b.count = 0;
  if (!read_time(b.time)) return false;
  while (b.count < CAPT_BLOCK_ELEMS) {
    if (avail_.size() < CAPT_ELEM_SIZE && !refill(CAPT_ELEM_SIZE)) break;
    // With 7 bytes buffered n is 3, and the odd byte waits for the next refill().
    const std::size_t n = std::min(CAPT_BLOCK_ELEMS - b.count, avail_.size() / CAPT_ELEM_SIZE);
    const std::uint8_t* from = avail_.data();
    for (std::size_t i = 0; i < n; ++i) b.elem[b.count + i] = capt_elem(from[2 * i], from[2 * i + 1]);
    b.count += n;
    consume(n * CAPT_ELEM_SIZE);
  }
  return true;
}

int captbin_encode_block(std::vector<std::uint8_t>& out, std::uint32_t time, std::span<const CaptElem> elems) {
  if (elems.size() > CAPT_BLOCK_ELEMS) return 2;
  for (unsigned shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(time >> shift));
  for (const CaptElem& e : elems) {
    out.push_back(e.db);
    out.push_back(e.eb.a);
  }
  return 0;
}

int captbin_write_block(std::FILE* f, std::uint32_t time, std::span<const CaptElem> elems) {
  std::vector<std::uint8_t> bytes;
  if (captbin_encode_block(bytes, time, elems) != 0) return 2;
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() ? 0 : 1;
}

}  // namespace kel2
