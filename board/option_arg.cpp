/*
 * Classifies an argument by its text, asking the file system only about a single leading slash.
 */
#include "board/option_arg.h"

#include <sys/stat.h>

#include <cstring>

namespace kel2 {

bool is_option_arg(const char* arg) {
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  if (std::strchr(arg + 1, '/')) return false;
  struct stat st;
  return ::stat(arg, &st) != 0;
}

}  // namespace kel2
