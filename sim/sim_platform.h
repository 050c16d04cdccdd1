// The "sim" backend: the platform operations on a simulated KEL2 board.
//
// Port and window operations go to the SimBoard under the store's lock, one
// access at a time, so two processes may use the board at once.  Delays
// advance the board's clock; with KEL2_SIM_REALTIME=1 they also sleep for
// real.  Interrupts off/on are recorded only.  The board is opened on first
// use, so programs that never touch it (file converters) never need one.
#pragma once

#include <memory>

#include "board/platform.h"
#include "sim/sim_board.h"
#include "sim/state_store.h"

namespace kel2::sim {

// The board in the state directory (opened on first use).
std::unique_ptr<Platform> make_sim_platform();
// A platform over a board the caller owns (unit tests).
std::unique_ptr<Platform> make_sim_platform(SimBoard& board);

// An in-memory board, installed as the current platform for a scope.
class ScopedTestBoard {
 public:
  ScopedTestBoard();
  ~ScopedTestBoard();
  ScopedTestBoard(const ScopedTestBoard&) = delete;
  ScopedTestBoard& operator=(const ScopedTestBoard&) = delete;
  SimBoard& board() { return *board_; }
  BoardState& state() { return board_->state(); }

 private:
  std::unique_ptr<StateStore> store_;
  std::unique_ptr<SimBoard> board_;
  std::unique_ptr<Platform> previous_;
};

}  // namespace kel2::sim
