// Work that must be done before the program ends, whichever way it ends.
//
// The platform ends a program from inside itself as well as at the end of
// main: the key script's idle guard, an exhausted key script, a backend
// failure.  None of these unwinds the program's stack, so a buffer or an
// output file held there would be lost.  An ExitHook registers a step (write
// out a buffer, close and rename an output file) that prog_exit runs before
// the process ends; the hook removes itself when it goes out of scope, so on
// a normal end only what is still alive runs.  Hooks run newest first: a
// buffer registered after its file is written out before the file closes.
//
//   ExitHook keep([&] { buffer.flush(); });
#pragma once

#include <functional>

namespace kel2 {

class ExitHook {
 public:
  explicit ExitHook(std::function<void()> step);
  ~ExitHook();
  ExitHook(const ExitHook&) = delete;
  ExitHook& operator=(const ExitHook&) = delete;

 private:
  std::function<void()> step_;
  friend void run_exit_hooks();
};

// Runs every live hook once, newest first, and forgets them (prog_exit).
void run_exit_hooks();

}  // namespace kel2
