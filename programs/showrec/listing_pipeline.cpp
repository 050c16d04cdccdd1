#include "programs/showrec/listing_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace kel2 {

unsigned ListingPipeline::default_workers() {
  cpu_set_t set;
  int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<unsigned>(std::clamp(cpus - 1, 1, 3));
}

ListingPipeline::ListingPipeline(CaptBinReader& in, unsigned workers, std::size_t chunk_blocks)
    : in_(in), chunk_blocks_(std::max<std::size_t>(chunk_blocks, 1)) {
  none_.last = true;
  // Two chunks for each thread that formats (the caller too): one being
  // formatted while the other waits to be written.
  const std::size_t slots = 2 * (std::size_t{workers} + 1);
  for (std::size_t i = 0; i < slots; ++i) {
    auto s = std::make_unique<Slot>();
    // Not value-initialized: only the characters of the lines are touched.
    s->chunk.block.resize(chunk_blocks_);
    s->chunk.text_end.resize(chunk_blocks_);
    s->chunk.text.reset(new char[chunk_blocks_ * BLOCK_ROOM]);
    slots_.push_back(std::move(s));
  }
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none, next() does the work
    }
  }
}

ListingPipeline::~ListingPipeline() { stop(); }

void ListingPipeline::stop() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  ready_cv_.notify_all();
  free_cv_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

bool ListingPipeline::claim(std::uint64_t& seq, Slot*& slot, bool wait) {
  std::unique_lock<std::mutex> l(m_);
  if (ended_) return false;
  Slot& s = *slots_[next_ % slots_.size()];
  if (wait) free_cv_.wait(l, [&] { return stop_ || s.state == State::free; });
  if (stop_ || s.state != State::free) return false;
  s.state = State::filling;
  seq = next_++;
  slot = &s;
  return true;
}

void ListingPipeline::fill(Chunk& c) {
  c.blocks = 0;
  c.last = false;
  while (c.blocks < chunk_blocks_) {
    CaptBlock& b = c.block[c.blocks];
    if (!in_.read_block(b)) {
      c.last = true;
      break;
    }
    ++c.blocks;
    if (b.count < CAPT_BLOCK_ELEMS) {
      c.last = true;
      break;
    }
  }
  c.read_error = c.last && in_.end() == CaptEnd::read_error;
  if (c.last) {
    std::lock_guard<std::mutex> l(m_);
    ended_ = true;
  }
}

void ListingPipeline::format(Chunk& c, std::uint64_t seq) const {
  ShowrecIndex index(seq * chunk_blocks_ * CAPT_BLOCK_ELEMS);
  char* const text = c.text.get();
  std::size_t n = 0;
  for (std::size_t b = 0; b < c.blocks; ++b) {
    n += showrec_time_lines(ShowrecText(text + n, SHOWREC_MAX_TEXT), c.block[b].time);
    n += showrec_elem_lines(text + n, index, c.block[b].elems());
    c.text_end[b] = n;
  }
}

void ListingPipeline::make_ready(Slot& s, std::uint64_t seq) {
  format(s.chunk, seq);
  {
    std::lock_guard<std::mutex> l(m_);
    s.state = State::ready;
  }
  ready_cv_.notify_all();
}

void ListingPipeline::work() {
  for (;;) {
    std::uint64_t seq = 0;
    Slot* s = nullptr;
    {
      std::lock_guard<std::mutex> r(read_m_);
      if (!claim(seq, s, true)) return;
      fill(s->chunk);
    }
    make_ready(*s, seq);
  }
}

bool ListingPipeline::help() {
  std::uint64_t seq = 0;
  Slot* s = nullptr;
  {
    std::unique_lock<std::mutex> r(read_m_, std::try_to_lock);
    if (!r.owns_lock() || !claim(seq, s, false)) return false;
    fill(s->chunk);
  }
  make_ready(*s, seq);
  return true;
}

// Rather than wait for the chunk it needs, the caller formats one itself
// whenever the reader and a slot are free at once: with no worker that is
// every chunk, with few it keeps the caller's idle time working.
const ListingPipeline::Chunk& ListingPipeline::next() {
  Slot& s = *slots_[consume_ % slots_.size()];
  for (;;) {
    {
      std::unique_lock<std::mutex> l(m_);
      if (s.state == State::ready) return s.chunk;
      // Past the last chunk or after stop() there is nothing to wait for.
      if (stop_ || (ended_ && consume_ >= next_)) return none_;
    }
    if (help()) continue;
    std::unique_lock<std::mutex> l(m_);
    ready_cv_.wait(l, [&] { return s.state == State::ready || stop_ || (ended_ && consume_ >= next_); });
  }
}

void ListingPipeline::release() {
  {
    std::lock_guard<std::mutex> l(m_);
    slots_[consume_ % slots_.size()]->state = State::free;
    ++consume_;
  }
  free_cv_.notify_all();
}

}  // namespace kel2
