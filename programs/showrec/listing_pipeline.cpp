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
  // Two chunks a worker: one formatted while the other waits to be written.
  const std::size_t slots = workers == 0 ? 1 : 2 * std::size_t{workers} + 1;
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

bool ListingPipeline::claim(std::uint64_t& seq, Slot*& slot) {
  std::unique_lock<std::mutex> l(m_);
  if (ended_) return false;
  Slot& s = *slots_[next_ % slots_.size()];
  free_cv_.wait(l, [&] { return stop_ || s.state == State::free; });
  if (stop_) return false;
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

void ListingPipeline::work() {
  for (;;) {
    std::uint64_t seq = 0;
    Slot* s = nullptr;
    {
      std::lock_guard<std::mutex> r(read_m_);
      if (!claim(seq, s)) return;
      fill(s->chunk);
    }
    format(s->chunk, seq);
    {
      std::lock_guard<std::mutex> l(m_);
      s->state = State::ready;
    }
    ready_cv_.notify_all();
  }
}

const ListingPipeline::Chunk& ListingPipeline::next() {
  Slot& s = *slots_[consume_ % slots_.size()];
  if (threads_.empty()) {
    std::lock_guard<std::mutex> r(read_m_);
    std::uint64_t seq = 0;
    Slot* mine = nullptr;
    if (claim(seq, mine)) {
      fill(mine->chunk);
      format(mine->chunk, seq);
      std::lock_guard<std::mutex> l(m_);
      mine->state = State::ready;
    }
  }
  std::unique_lock<std::mutex> l(m_);
  // Past the last chunk or after stop() there is nothing to wait for.
  ready_cv_.wait(l, [&] { return s.state == State::ready || stop_ || (ended_ && consume_ >= next_); });
  return s.state == State::ready ? s.chunk : none_;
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
