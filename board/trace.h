// A platform that writes one trace line per operation and passes it on.
#pragma once

#include <cstdio>
#include <memory>

#include "board/platform.h"

namespace kel2 {

// Wraps `inner`; appends trace lines to `out` (owned, flushed at shutdown).
std::unique_ptr<Platform> make_tracing_platform(std::unique_ptr<Platform> inner, std::FILE* out);

}  // namespace kel2
