// Where the simulated board's state lives.
//
// File store: <dir>/board.state, a header (magic, layout version, size, the
// lock word) followed by BoardState, mapped MAP_SHARED by every process.
// The first use creates it fully initialised under a temporary name and
// links it into place, so a second process never sees a half-made board.
//
// The lock.  Every port or window access runs under it, so two programs may
// use the board at once and lose no access.  It is one 64-bit word in the
// header: 0 when free, else the owner's process id (high half) and the low
// 32 bits of that process's start time (clock ticks since boot, from
// /proc/<pid>/stat), so a reused process id is not taken for the owner.
//  - Uncontended, taking it is one compare-and-swap of 0 to the own word,
//    giving it back one release store of 0: a few nanoseconds, no system
//    call, no check of anyone.
//  - Found taken, the taker spins briefly, then yields, and from 1 ms on
//    looks at the owner about every millisecond.  The owner is gone (and
//    the lock is taken over with one compare-and-swap and counted in
//    lock_recoveries, shown by `kel2sim status`) when: its process no
//    longer exists or is a zombie; the process of that id started at
//    another time; the word is no owner at all (process id 0, negative or
//    beyond the largest); or the process does not map this state file (a
//    copy of board.state taken while a program held the lock names a
//    process that never held the copy's lock).  A dead owner's last access
//    may be lost, as on a real card whose PC is reset mid-cycle.
//  - A live owner that holds the lock longer than the patience (3 s; a
//    program holds it for one access, microseconds) is stopped or hung: the
//    taker prints one line naming its process id and what to do ("resume
//    it with fg or kill -CONT <pid>, or end it") and ends with exit code 1.
//    No wait is without bound.
//  - What cannot be told: an owner whose /proc entries cannot be read (a
//    process of another user under hidepid) counts as live; only the
//    patience ends the wait for it.
//  - `kel2sim power-on` does not wait for a wedged lock: when the lock
//    cannot be had within a short patience it makes a new board with the
//    old options and faults and links it into place (the stopped program
//    keeps the old file mapped and no longer shares the board).  A file of
//    another layout or a damaged one is replaced the same way.
//
// In-memory store: the same layout in process memory, for unit tests (no
// lock is needed there).
//
// Such a half-made file carries its maker's pid in its name and is removed
// by the next process that makes a board once that pid is gone.
//
// The directory is KEL2_SIM_DIR, else $XDG_STATE_HOME/kel2sim, else
// $HOME/.local/state/kel2sim.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/board_state.h"

namespace kel2::sim {

struct StoreHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t state_size;
  std::atomic<std::uint64_t> lock;  // 0, or owner pid << 32 | its start time
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

class StateStore {
 public:
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // Fills a new store's state (options to their defaults, power-on).
  using Initializer = std::function<void(StateStore&)>;

  // Why an open failed: the file could not be reached, or it holds a board
  // of another layout (or a damaged one), which only a new board replaces.
  enum class Problem { none, access, layout };

  static std::unique_ptr<StateStore> in_memory(const Initializer& init);
  // Opens the store in `dir`, creating it with `init` when missing; nullptr
  // with `error` set when it cannot, or when the file has another layout.
  static std::unique_ptr<StateStore> open(const std::string& dir, const Initializer& init, std::string& error,
                                          Problem* problem = nullptr);
  // Replaces whatever is in `dir` by a new store made with `init`.
  static std::unique_ptr<StateStore> recreate(const std::string& dir, const Initializer& init, std::string& error);
  static std::string default_dir();

  BoardState& state() { return *state_; }

  // Takes the lock (see above); after the patience, a message and exit 1.
  void lock() {
    if (header_ == nullptr) return;
    std::uint64_t expected = 0;
    if (!header_->lock.compare_exchange_strong(expected, self_, std::memory_order_acquire,
                                               std::memory_order_relaxed))
      lock_contended();
  }
  void unlock() {
    if (header_) header_->lock.store(0, std::memory_order_release);
  }
  bool shared() const { return header_ != nullptr; }

  // Who holds a lock that could not be had.
  struct Holder {
    pid_t pid = 0;
    bool stopped = false;  // stopped by a signal (Ctrl-Z, SIGSTOP) or traced
  };
  // Takes the lock as lock() does, but gives up after `patience_ms` and
  // returns false with the holder, printing nothing.
  bool try_lock_for(unsigned patience_ms, Holder* holder = nullptr);

  // How long lock() waits for a live owner (3000 ms unless set; for tests).
  static void set_lock_patience_ms(unsigned ms);

  // The lock word this process writes when it holds the lock.
  std::uint64_t lock_word() const { return self_; }

 private:
  StateStore() = default;
  enum class Publish { replace, only_if_missing };
  static std::unique_ptr<StateStore> create_file(const std::string& dir, const Initializer& init, Publish how,
                                                 std::string& error);
  static std::unique_ptr<StateStore> map_file(const std::string& path, std::string& error, Problem* problem);
  // Removes half-made stores left by processes that died while making them.
  static void remove_stale_temporaries(const std::string& dir);
  void lock_contended();
  enum class Owner { holds, gone, unknown };
  // Whether the owner named by a lock word can still hold the lock.
  Owner owner_state(std::uint64_t word, bool* stopped) const;
  void set_identity(const struct stat& file);

  StoreHeader* header_ = nullptr;  // in the mapping (file store only)
  BoardState* state_ = nullptr;
  void* map_ = nullptr;  // the file's mapping, or the in-memory store's
  std::size_t map_size_ = 0;
  std::uint64_t self_ = 0;  // this process's lock word
  dev_t file_dev_ = 0;      // the state file, as owners map it
  ino_t file_ino_ = 0;
};

// Holds the store's lock for a scope.
class StoreLock {
 public:
  explicit StoreLock(StateStore& s) : s_(s) { s_.lock(); }
  ~StoreLock() { s_.unlock(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  StateStore& s_;
};

}  // namespace kel2::sim
