// Platform operations for what DOS gave LURK beside the ports: running
// another program, finding a file along the PATH, the printer stream PRN
// and the console's text mode.
//
// Programs run from an argument vector, never through a shell, so what a
// user types can never become shell syntax.  PRN is the file named by
// KEL2_PRN, opened for appending (the nearest host equivalent of a DOS
// printer device).  The 43/50-line mode has no host equivalent: switching
// to it clears a terminal screen, restoring does nothing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kel2 {

// Runs argv[0] (searched along PATH when it holds no '/') with the console
// flushed first and waits for it.  Returns its exit status, or -1 when no
// such program could be started.
int run_argv(const std::vector<std::string>& argv);

// The path of `name` in the current directory, else in the first PATH
// directory that holds it, the name compared without regard to case;
// empty when none does.
std::string find_on_path(std::string_view name);

// The printer stream, or nullptr when there is none (KEL2_PRN unset or not
// openable); the caller closes it with std::fclose.
std::FILE* prn_open();

// 43/50-line text mode: on a terminal, clear the screen; restore: nothing.
void con_textmode_high();
void con_textmode_restore();

}  // namespace kel2
