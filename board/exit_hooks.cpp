#include "board/exit_hooks.h"

#include <algorithm>
#include <vector>

namespace kel2 {
namespace {

// The program's live hooks, oldest first.  Programs are single-threaded.
std::vector<ExitHook*>& hooks() {
  static std::vector<ExitHook*> list;
  return list;
}

}  // namespace

ExitHook::ExitHook(std::function<void()> step) : step_(std::move(step)) { hooks().push_back(this); }

ExitHook::~ExitHook() {
  auto& h = hooks();
  h.erase(std::remove(h.begin(), h.end(), this), h.end());
}

void run_exit_hooks() {
  // A step may end hooks of its own (an output file's commit); take each
  // from the list before running it.
  auto& h = hooks();
  while (!h.empty()) {
    ExitHook* last = h.back();
    h.pop_back();
    if (last->step_) last->step_();
  }
}

}  // namespace kel2
