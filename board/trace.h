// A platform that writes one trace line per operation and passes it on.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "board/platform.h"

namespace kel2 {

// Wraps `inner`; appends trace lines to `out` (owned, flushed at shutdown).
// With `timed` (KEL2_TRACE_TIME=1) each line starts with the backend's clock
// when the operation starts, in seconds with six decimals and a space:
// "0.100016 out 0x160 0x00"; without it the lines are as above.
std::unique_ptr<Platform> make_tracing_platform(std::unique_ptr<Platform> inner, std::FILE* out,
                                                bool timed = false);

// Opens the trace file KEL2_TRACE names, for appending: lines are gathered
// in a buffer of kTraceBuffer bytes and written when it is full, at a delay
// of a millisecond or more, before a key is read, when the program idles or
// stays resident, and at its end; each write holds whole lines only, so the
// lines of two programs tracing to one file never tear (a trace written one
// write per line made the system calls cost more than the programs' work).
// A program killed by a signal that cannot be caught loses the lines still
// in its buffer.  A name that exists and is neither a regular file nor a character
// device (a named pipe nobody reads would block the program) is refused:
// nullptr with `error` set.  The first write that fails is reported once on
// stderr ("KEL2_TRACE: cannot write FILE: REASON"); lines that cannot be
// written are dropped.
inline constexpr std::size_t kTraceBuffer = 16 * 1024;
std::FILE* open_trace_file(const std::string& path, std::string& error);

}  // namespace kel2
