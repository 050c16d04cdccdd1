// A platform that writes one trace line per operation and passes it on.
#pragma once

#include <cstdio>
#include <memory>

#include "board/platform.h"

namespace kel2 {

// Wraps `inner`; appends trace lines to `out` (owned, flushed at shutdown).
// With `timed` (KEL2_TRACE_TIME=1) each line starts with the backend's clock
// when the operation starts, in seconds with six decimals and a space:
// "0.100016 out 0x160 0x00"; without it the lines are as above.
std::unique_ptr<Platform> make_tracing_platform(std::unique_ptr<Platform> inner, std::FILE* out,
                                                bool timed = false);

}  // namespace kel2
