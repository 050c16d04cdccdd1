// Where the simulated board's state lives.
//
// File store: <dir>/board.state, a header (magic, layout version, size, a
// robust process-shared mutex) followed by BoardState, mapped MAP_SHARED by
// every process.  The first use creates it fully initialised under a
// temporary name and links it into place, so a second process never sees a
// half-made board.  A process that dies holding the lock leaves it to the
// next one, which takes it over (EOWNERDEAD) and counts the takeover; each
// access is done under the lock, so at worst the dead program's last access
// is lost, as on a real card whose PC is reset mid-cycle.
//
// In-memory store: the same layout in process memory, for unit tests.
//
// Such a half-made file carries its maker's pid in its name and is removed
// by the next process that makes a board once that pid is gone.
//
// The directory is KEL2_SIM_DIR, else $XDG_STATE_HOME/kel2sim, else
// $HOME/.local/state/kel2sim.
#pragma once

#include <pthread.h>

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
  pthread_mutex_t lock;
};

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
  static std::unique_ptr<StateStore> open(const std::string& dir, const Initializer& init,
                                          std::string& error, Problem* problem = nullptr);
  // Replaces whatever is in `dir` by a new store made with `init`.
  static std::unique_ptr<StateStore> recreate(const std::string& dir, const Initializer& init,
                                              std::string& error);
  static std::string default_dir();

  BoardState& state() { return *state_; }

  void lock();
  void unlock();
  bool shared() const { return header_ != nullptr; }

 private:
  StateStore() = default;
  enum class Publish { replace, only_if_missing };
  static std::unique_ptr<StateStore> create_file(const std::string& dir, const Initializer& init,
                                                 Publish how, std::string& error);
  static std::unique_ptr<StateStore> map_file(const std::string& path, std::string& error, Problem* problem);
  // Removes half-made stores left by processes that died while making them.
  static void remove_stale_temporaries(const std::string& dir);

  StoreHeader* header_ = nullptr;  // in the mapping (file store only)
  BoardState* state_ = nullptr;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::unique_ptr<BoardState> memory_;  // in-memory store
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
