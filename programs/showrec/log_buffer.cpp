/*
 * Passes full buffers from the filling thread to one writer thread, with pending_ as the token:
 * nonzero lets the writer read the other buffer unlocked, zero lets hand_over() swap the two.
 */
#include "programs/showrec/log_buffer.h"

namespace kel2 {

LogBuffer::LogBuffer(std::FILE* f)
    : file_(f), storage_(std::make_unique<std::array<std::array<char, SIZE>, 2>>()), bufs_(*storage_) {
  thread_ = std::thread([this] { writer(); });
}

LogBuffer::~LogBuffer() {
  flush();
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  // flush() has left pending_ at 0, so the woken writer finds only stop_ set and returns.
  cv_.notify_all();
  thread_.join();
}

void LogBuffer::hand_over() {
  if (used_ == 0) return;
  std::unique_lock<std::mutex> l(m_);
  cv_.wait(l, [this] { return pending_ == 0; });
  pending_ = used_;
  cur_ ^= 1;
  used_ = 0;
  l.unlock();
  cv_.notify_all();
}

void LogBuffer::flush() {
  hand_over();
  std::unique_lock<std::mutex> l(m_);
  cv_.wait(l, [this] { return pending_ == 0; });
}

void LogBuffer::writer() {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    cv_.wait(l, [this] { return pending_ != 0 || stop_; });
    if (pending_ == 0) return;  // stopped with nothing left
    const std::size_t n = pending_;
    const char* data = bufs_[cur_ ^ 1].data();  // the buffer not being filled
    l.unlock();
    if (!failed() && std::fwrite(data, 1, n, file_) != n) failed_.store(true, std::memory_order_relaxed);
    l.lock();
    // Cleared after a failed write too; otherwise hand_over() and flush() would wait forever.
    pending_ = 0;
    cv_.notify_all();
  }
}

}  // namespace kel2
