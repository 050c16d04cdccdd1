/*
 * Prints a failed command's error in three pieces, prefix, message and newline, then returns
 * false.
 */
#include "programs/dsp56dbg/script_error.h"

#include <cstdarg>

#include "board/platform.h"

namespace kel2::dsp56dbg {

int ScriptLine = 0;

bool fail(const char* fmt, ...) {
  con_eprintf("dsp56dbg: line %d: ", ScriptLine);
  va_list ap;
  va_start(ap, fmt);
  con_veprintf(fmt, ap);
  va_end(ap);
  con_eprintf("\n");
  return false;
}

}  // namespace kel2::dsp56dbg
