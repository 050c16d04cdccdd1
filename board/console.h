// What line input found besides lines: whether standard input failed.
#pragma once

#include <cstddef>

namespace kel2 {

// The longest line line_input takes; a longer one counts as a failed read.
inline constexpr std::size_t kLineInputMax = 1 << 20;

// True once a read of standard input by line_input failed with an error
// (standard input a directory, an I/O error, a line longer than
// kLineInputMax characters), as opposed to ending.
// line_input has then said so on standard error ("<program>: cannot read
// standard input: <reason>") and gives false from then on without reading
// again; a program that reads lines ends with a failure code when it is set.
bool line_input_failed();

}  // namespace kel2
